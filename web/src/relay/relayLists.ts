// Relay lists read from the network: other people's (for the outbox cache)
// and the user's own.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { getWriteRelays, setReadRelays, setWriteRelays } from './relayCache';
import { newestEvent, parseRelayListEntries } from './relayListEntries';
import type { RelayGroup, RelayPool } from './pool';
import { PROFILE_RELAYS } from './relaySets';
import { isValidRelayUrl } from './relayUrl';
import { readRelayMetadata, readUserRelays, writeRelayMetadata } from './userRelays';

const POOL_TIMEOUT_MS = 5_000;
const PROFILE_RELAY_TIMEOUT_MS = 4_000;
const MAX_CACHED_RELAYS = 20;
const OWN_LIST_DELAYS_MS = [2_000, 4_000, 6_000];

function timeoutSignal(ms: number, signal?: AbortSignal): AbortSignal {
  const t = AbortSignal.timeout(ms);
  return signal ? AbortSignal.any([t, signal]) : t;
}

async function ask(group: Pick<RelayGroup, 'query'>, filter: NostrFilter, ms: number, signal?: AbortSignal) {
  return group.query([filter], { signal: timeoutSignal(ms, signal) });
}

/**
 * The newest kind 10002 of one author: the pool first, then the profile
 * lookup relays together (the newest of their answers).
 */
export async function fetchLatestRelayList(
  pool: RelayPool,
  pubkey: string,
  signal?: AbortSignal,
): Promise<NostrEvent | undefined> {
  const filter: NostrFilter = { kinds: [10002], authors: [pubkey], limit: 1 };
  const first = (await ask(pool, filter, POOL_TIMEOUT_MS, signal)).filter((e) => e.pubkey === pubkey && e.kind === 10002);
  if (first.length) return newestEvent(first);
  const answers = await Promise.all(
    PROFILE_RELAYS.map((url) => ask(pool.relay(url), filter, PROFILE_RELAY_TIMEOUT_MS, signal).catch(() => [])),
  );
  return newestEvent(answers.flat().filter((e) => e.pubkey === pubkey && e.kind === 10002));
}

/** Write and read lists of a relay list event, each cut to its first 20. */
export function relayListLists(event: Pick<NostrEvent, 'tags'>): { write: string[]; read: string[] } {
  const entries = parseRelayListEntries(event.tags.filter((t) => typeof t[1] === 'string' && t[1].length <= 256));
  return {
    write: entries.filter((e) => e.write).map((e) => e.url).slice(0, MAX_CACHED_RELAYS),
    read: entries.filter((e) => e.read).map((e) => e.url).slice(0, MAX_CACHED_RELAYS),
  };
}

function storeLists(pubkey: string, event: Pick<NostrEvent, 'tags'>): string[] {
  const { write, read } = relayListLists(event);
  if (write.length) setWriteRelays(pubkey, write);
  if (read.length) setReadRelays(pubkey, read);
  return [...write, ...read.filter((u) => !write.includes(u))];
}

/** A person's relays: the cached write list, else their newest relay list from the network. */
export async function fetchRelaysForPubkey(pool: RelayPool, pubkey: string, signal?: AbortSignal): Promise<string[]> {
  const cached = getWriteRelays(pubkey);
  if (cached.length) return cached;
  try {
    const event = await fetchLatestRelayList(pool, pubkey, signal);
    return event ? storeLists(pubkey, event) : [];
  } catch {
    return [];
  }
}

/** Fills the cache for every key without a cached write list; always answers an empty list. */
export async function fetchRelaysForMultiple(pool: RelayPool, pubkeys: readonly string[]): Promise<string[]> {
  const missing = [...new Set(pubkeys)].filter((pk) => getWriteRelays(pk).length === 0);
  if (!missing.length) return [];
  try {
    const events = await pool.query([{ kinds: [10002], authors: missing, limit: missing.length }], {
      signal: AbortSignal.timeout(POOL_TIMEOUT_MS),
    });
    const wanted = new Set(missing);
    const newest = new Map<string, NostrEvent>();
    for (const ev of events) {
      if (ev.kind !== 10002 || !wanted.has(ev.pubkey)) continue;
      const best = newestEvent([...(newest.has(ev.pubkey) ? [newest.get(ev.pubkey) as NostrEvent] : []), ev]);
      if (best) newest.set(ev.pubkey, best);
    }
    for (const [pk, ev] of newest) storeLists(pk, ev);
  } catch {
    // failures leave the cache as it was
  }
  return [];
}

/** Sets the user's own cache entries from the stored list, so routing and AUTH use the current list. */
export function refreshOwnRelayCache(pubkey: string): void {
  const { read, write } = readUserRelays();
  const validWrite = write.filter((u) => isValidRelayUrl(u));
  const validRead = read.filter((u) => isValidRelayUrl(u));
  if (validWrite.length) setWriteRelays(pubkey, validWrite);
  if (validRead.length) setReadRelays(pubkey, validRead);
}

const sleep = (ms: number, signal?: AbortSignal) =>
  new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ms);
    signal?.addEventListener(
      'abort',
      () => {
        clearTimeout(timer);
        resolve();
      },
      { once: true },
    );
  });

/**
 * Reads the user's newest relay list (up to four attempts) and stores it when
 * it is newer than the stored one. Answers whether the stored list changed.
 */
export async function syncOwnRelayList(pool: RelayPool, pubkey: string, signal?: AbortSignal): Promise<boolean> {
  let changed = false;
  for (let attempt = 0; attempt < 4 && !signal?.aborted; attempt++) {
    if (attempt > 0) await sleep(OWN_LIST_DELAYS_MS[attempt - 1] as number, signal);
    if (signal?.aborted) break;
    let event: NostrEvent | undefined;
    try {
      event = await fetchLatestRelayList(pool, pubkey, signal);
    } catch {
      event = undefined;
    }
    if (!event) continue;
    if (event.created_at <= readRelayMetadata().updatedAt) break;
    const entries = parseRelayListEntries(event.tags);
    if (entries.length) {
      writeRelayMetadata({ relays: entries, updatedAt: event.created_at });
      changed = true;
      break;
    }
  }
  refreshOwnRelayCache(pubkey);
  return changed;
}
