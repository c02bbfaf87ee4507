// Small helpers shared by the relay tests.
import { APP_CONFIG_KEY, relayStore } from '../../src/relay/store';
import type { RelayListEntry } from '../../src/relay/userRelays';

export const hex = (n: number, prefix = 'a'): string => `${prefix}${n.toString(16).padStart(63, '0')}`.slice(0, 64);

export function setUserRelays(entries: RelayListEntry[], updatedAt = 0, extra: Record<string, unknown> = {}): void {
  relayStore().set(APP_CONFIG_KEY, JSON.stringify({ theme: 'light', ...extra, relayMetadata: { relays: entries, updatedAt } }));
}

export const rw = (url: string, read = true, write = true): RelayListEntry => ({ url, read, write });
