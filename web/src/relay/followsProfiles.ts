// The profiles of the user's follows, a page of 500 at a time: cached
// summaries where fresh, one batched kind-0 query for the rest, asked once
// more for what is still unresolved.
import type { NostrEvent } from '@nostrify/types';
import {
  getProfileSummaries,
  pubkeysNeedingRefresh,
  putProfileSummary,
} from '../storage/profileSummaries';
import type { ProfileSummary } from '../storage/profileSummaries';
import type { RelayGroup } from './pool';
import { newestEvent } from './relayListEntries';

export const FOLLOWS_PAGE_SIZE = 500;
export const FOLLOWS_FETCH_TIMEOUT_MS = 6_000;
export const FOLLOWS_RETRY_TIMEOUT_MS = 8_000;

export interface FollowProfile {
  pubkey: string;
  name: string;
  picture?: string;
}

/** Asks for the kind 0 of `keys` once; answers the summaries stored from the newest event of each author. */
async function fetchSummaries(pool: Pick<RelayGroup, 'query'>, keys: readonly string[], timeoutMs: number) {
  const found = new Map<string, ProfileSummary>();
  if (!keys.length) return found;
  let events: NostrEvent[];
  try {
    events = await pool.query([{ kinds: [0], authors: [...keys], limit: keys.length }], {
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch {
    return found;
  }
  const wanted = new Set(keys);
  const byAuthor = new Map<string, NostrEvent[]>();
  for (const ev of events) {
    if (ev.kind !== 0 || !wanted.has(ev.pubkey)) continue;
    byAuthor.set(ev.pubkey, [...(byAuthor.get(ev.pubkey) ?? []), ev]);
  }
  for (const [pubkey, list] of byAuthor) {
    const newest = newestEvent(list);
    const summary = newest ? putProfileSummary(newest) : null;
    if (summary) found.set(pubkey, summary);
  }
  return found;
}

/** Fetches the summaries of `stale`, asking once more for those still unresolved. */
async function fetchStale(pool: Pick<RelayGroup, 'query'>, stale: readonly string[]): Promise<Map<string, ProfileSummary>> {
  const fetched = await fetchSummaries(pool, stale, FOLLOWS_FETCH_TIMEOUT_MS);
  const unresolved = stale.filter((pk) => !fetched.has(pk));
  if (unresolved.length) {
    console.log('[follows-data] Retrying', unresolved.length, 'unresolved profiles');
    for (const [pk, s] of await fetchSummaries(pool, unresolved, FOLLOWS_RETRY_TIMEOUT_MS)) fetched.set(pk, s);
  }
  return fetched;
}

/** Fetches the summaries that need refreshing among `keys` (missing or older than 30 days). */
export async function refreshProfileSummaries(
  pool: Pick<RelayGroup, 'query'>,
  keys: readonly string[],
): Promise<Map<string, ProfileSummary>> {
  return fetchStale(pool, await pubkeysNeedingRefresh(keys));
}

/** One page of the follows' profiles, in the order of `follows`, from `offset`. */
export async function fetchFollowsProfiles(
  pool: Pick<RelayGroup, 'query'>,
  follows: readonly string[],
  offset: number,
  fallbackName: (pubkey: string) => string,
): Promise<FollowProfile[]> {
  const keys = follows.slice(offset, offset + FOLLOWS_PAGE_SIZE);
  console.log('[follows-data] Fetching profiles for', keys.length, 'authors using outbox model');
  const cached = await getProfileSummaries(keys);
  const stale = await pubkeysNeedingRefresh(keys);
  console.log('[follows-data] Cache hit:', keys.length - stale.length);
  console.log('[follows-data] Need refresh:', stale.length);
  const fetched = await fetchStale(pool, stale);
  return keys.map((pubkey) => {
    const s = fetched.get(pubkey) ?? cached.get(pubkey);
    return s ? { pubkey, name: s.name, ...(s.picture ? { picture: s.picture } : {}) } : { pubkey, name: fallbackName(pubkey) };
  });
}
