// The backup's network ends: reading backup events from relays (each over a
// fresh connection, or through the desktop's native reader), sending events,
// and the relay sets backup traffic uses.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { isVessa, vessaRelayQuery } from '../bridge';
import {
  DEFAULT_RELAYS,
  NO_AUTH_OPTIONS,
  getWriteRelays,
  isValidRelayUrl,
  normalizeRelayUrl,
  openRelay,
  parseRelayListEntries,
  setWriteRelays,
} from '../relay';
import { isOwnEvent } from './format';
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

/**
 * One desktop read through the native side. A relay that could not be reached
 * (no answer, an error, or neither events nor end of stored events) rejects,
 * so it does not count as having answered.
 */
async function nativeRead(url: string, filter: NostrFilter, timeoutMs: number, signal?: AbortSignal): Promise<NostrEvent[]> {
  signal?.throwIfAborted();
  const query = vessaRelayQuery(url, filter as Parameters<typeof vessaRelayQuery>[1], timeoutMs);
  const aborted = new Promise<never>((_, reject) => signal?.addEventListener('abort', () => reject(new Error('aborted')), { once: true }));
  const answer = await Promise.race([query, aborted]);
  const events = Array.isArray(answer?.events) ? (answer.events as NostrEvent[]) : [];
  if (!answer || (typeof answer.error === 'string' && answer.error !== '' && events.length === 0) || (answer.complete !== true && events.length === 0)) {
    throw new Error(`${url} did not answer`);
  }
  return events;
}

/** The page's own sockets (fresh each time, closed afterwards); on the desktop, reads go through the native side. */
export const pageRelayIo: RelayIo = {
  async read(url, filter, timeoutMs, signal) {
    if (isVessa) return nativeRead(url, filter, timeoutMs, signal);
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

export const RELAY_LIST_LOOKUP_MS = 6_000;
const RELAY_LIST_ENOUGH = 3;

/**
 * For a user whose write relays are not known: asks the default relays one at
 * a time for the user's kind 10002 until three have returned it, and keeps the
 * newest one's write relays as the user's. Answers how many were found.
 */
export async function findWriteRelays(pubkey: string, io: RelayIo, defaults: readonly string[] = DEFAULT_RELAYS): Promise<number> {
  const found: NostrEvent[] = [];
  let returned = 0;
  for (const url of defaults) {
    if (returned >= RELAY_LIST_ENOUGH) break;
    try {
      const events = (await io.read(url, { kinds: [10002], authors: [pubkey], limit: 1 }, RELAY_LIST_LOOKUP_MS)).filter((e) =>
        isOwnEvent(e, pubkey, 10002),
      );
      if (events.length > 0) returned += 1;
      found.push(...events);
    } catch {
      // the next relay
    }
  }
  const newest = found.reduce<NostrEvent | null>((a, e) => (!a || e.created_at > a.created_at ? e : a), null);
  if (!newest) return 0;
  const secure = newest.tags.filter((t) => t[0] === 'r' && /^wss:\/\//i.test(t[1] ?? ''));
  const write = parseRelayListEntries(secure)
    .filter((e) => e.write)
    .map((e) => e.url);
  setWriteRelays(pubkey, write);
  return write.length;
}
