// The backup's network ends: reading backup events from relays (each over a
// fresh connection, or through the desktop's native reader), sending events,
// and the relay sets backup traffic uses.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { isVessa, nativeRelayQuery } from '../bridge';
import { DEFAULT_RELAYS, NO_AUTH_OPTIONS, getWriteRelays, isValidRelayUrl, normalizeRelayUrl, openRelay } from '../relay';
import { STORAGE_KEYS, idbGetSync } from '../storage';

export interface RelayIo {
  /** One read from one relay, within `timeoutMs`. */
  read(url: string, filter: NostrFilter, timeoutMs: number, signal?: AbortSignal): Promise<NostrEvent[]>;
  /** Sends an event to one relay; rejects when it is refused. */
  send(url: string, event: NostrEvent, timeoutMs: number): Promise<void>;
}

// Fresh connections that never reconnect: a relay that is down fails at once
// instead of being retried until the time limit.
const ONE_SHOT = { ...NO_AUTH_OPTIONS, backoff: false as const };

/** The page's own sockets (fresh each time, closed afterwards); on the desktop, reads go through the native side. */
export const pageRelayIo: RelayIo = {
  async read(url, filter, timeoutMs, signal) {
    if (isVessa) return nativeRelayQuery([url], filter as Parameters<typeof nativeRelayQuery>[1], timeoutMs, signal);
    const conn = openRelay(url, ONE_SHOT);
    try {
      return await conn.query([filter], { timeoutMs, ...(signal ? { signal } : {}) });
    } finally {
      conn.close().catch(() => undefined);
    }
  },
  async send(url, event, timeoutMs) {
    const conn = openRelay(url, ONE_SHOT);
    try {
      await conn.event(event, { signal: AbortSignal.timeout(timeoutMs) });
    } finally {
      conn.close().catch(() => undefined);
    }
  },
};

const withSlash = (url: string): string => (url.endsWith('/') ? url : `${url}/`);
const key = (url: string): string => url.replace(/\/+$/, '');

function safeNormalize(url: string): string | null {
  try {
    const n = normalizeRelayUrl(url);
    return isValidRelayUrl(n) ? n : null;
  } catch {
    return null;
  }
}

/** Write relays of the app configuration and of the user's published list, each ending in "/". */
export function primaryRelays(pubkey: string): string[] {
  const out: string[] = [];
  const add = (u: string) => {
    const n = safeNormalize(u);
    if (n && !out.some((o) => key(o) === key(n))) out.push(withSlash(n));
  };
  try {
    const config = JSON.parse(idbGetSync(STORAGE_KEYS.APP_CONFIG) ?? 'null') as {
      relayMetadata?: { relays?: Array<{ url?: unknown; write?: unknown }> };
    } | null;
    for (const r of config?.relayMetadata?.relays ?? []) if (typeof r.url === 'string' && r.write !== false) add(r.url);
  } catch {
    // no configuration
  }
  for (const u of getWriteRelays(pubkey)) add(u);
  return out;
}

/** The default relays not already primary. */
export function fallbackRelays(primary: readonly string[]): string[] {
  const have = new Set(primary.map(key));
  return DEFAULT_RELAYS.filter((u) => !have.has(key(u))).map(withSlash);
}

export function blockedRelays(): Set<string> {
  try {
    const v = JSON.parse(idbGetSync(STORAGE_KEYS.BLOCKED_RELAYS) ?? '[]') as unknown;
    return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string').map(key) : []);
  } catch {
    return new Set();
  }
}

export const relayKey = key;
