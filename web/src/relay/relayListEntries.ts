// Reading and writing kind 10002 relay lists (NIP-65). One reading rule for
// every list: "r" tags are normalised and checked against the relay URL rule,
// and a missing or unknown marker means read and write.
import type { NostrEvent } from '@nostrify/types';
import { isValidRelayUrl, normalizeRelayUrl } from './relayUrl';
import type { RelayListEntry } from './userRelays';

/** The newest event (ties to the smaller id), or undefined. */
export function newestEvent<T extends Pick<NostrEvent, 'created_at' | 'id'>>(events: readonly T[]): T | undefined {
  let best: T | undefined;
  for (const ev of events) {
    if (!best || ev.created_at > best.created_at || (ev.created_at === best.created_at && ev.id < best.id)) best = ev;
  }
  return best;
}

/** Entries of the "r" tags of a kind 10002, merged per URL in order of first appearance. */
export function parseRelayListEntries(tags: readonly (readonly string[])[]): RelayListEntry[] {
  const byUrl = new Map<string, RelayListEntry>();
  for (const tag of tags) {
    if (tag[0] !== 'r' || typeof tag[1] !== 'string' || tag[1] === '') continue;
    const url = normalizeRelayUrl(tag[1]);
    if (!isValidRelayUrl(url)) continue;
    const marker = tag[2];
    const read = marker !== 'write';
    const write = marker !== 'read';
    const known = byUrl.get(url);
    if (known) {
      known.read ||= read;
      known.write ||= write;
    } else {
      byUrl.set(url, { url, read, write });
    }
  }
  return [...byUrl.values()];
}

/** "r" tags of entries: no marker for both, "read" or "write" for one, none for neither. */
export function relayListTags(entries: readonly RelayListEntry[]): string[][] {
  const tags: string[][] = [];
  for (const e of entries) {
    if (e.read && e.write) tags.push(['r', e.url]);
    else if (e.read) tags.push(['r', e.url, 'read']);
    else if (e.write) tags.push(['r', e.url, 'write']);
  }
  return tags;
}

/** The current list with the desired entries set over it and the removals taken out. */
export function mergeRelayList(
  current: readonly RelayListEntry[],
  desired: readonly RelayListEntry[],
  removals: readonly string[] = [],
): RelayListEntry[] {
  const byUrl = new Map<string, RelayListEntry>();
  for (const e of current) {
    const url = normalizeRelayUrl(e.url);
    byUrl.set(url, { url, read: e.read, write: e.write });
  }
  for (const e of desired) {
    const url = normalizeRelayUrl(e.url);
    if (!isValidRelayUrl(url)) continue;
    byUrl.set(url, { url, read: e.read, write: e.write });
  }
  for (const r of removals) byUrl.delete(normalizeRelayUrl(r));
  return [...byUrl.values()].filter((e) => e.read || e.write);
}
