// The profiles of the user's follows, a page of 500 at a time: cached
// summaries where fresh, one batched kind-0 query for the rest, asked once
// more for what is still unresolved. Fetched profiles go into the profile
// cache, which keeps their summaries.
import type { NostrEvent } from '@nostrify/types';
import { nip19 } from 'nostr-tools';
import { putCachedProfile } from '../storage/profileCache';
import { getProfileSummaries, pubkeysNeedingRefresh, summaryFromEvent } from '../storage/profileSummaries';
import type { RelayGroup } from './pool';
import { parseProfileMetadata } from './profileLookup';
import { newestEvent } from './relayListEntries';

export const FOLLOWS_PAGE_SIZE = 500;
export const FOLLOWS_FETCH_TIMEOUT_MS = 6_000;
export const FOLLOWS_RETRY_TIMEOUT_MS = 8_000;

export interface FollowProfile {
  pubkey: string;
  name: string;
  picture?: string;
}

/** The short npub form that names a followed key whose profile does not read. */
export function shortNpub(pubkey: string): string {
  try {
    return `${nip19.npubEncode(pubkey).slice(0, 12)}…`;
  } catch {
    return `${pubkey.slice(0, 8)}…`;
  }
}

/**
 * Asks for the kind 0 of `keys` once and stores the newest of each author in
 * the profile cache; answers the entry of every author that answered (a
 * content that does not read gives the short npub form). A failed query
 * resolves nothing.
 */
async function fetchProfiles(pool: Pick<RelayGroup, 'query'>, keys: readonly string[], timeoutMs: number) {
  const found = new Map<string, FollowProfile>();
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
  await Promise.all(
    [...byAuthor].map(async ([pubkey, list]) => {
      const newest = newestEvent(list);
      const metadata = newest ? parseProfileMetadata(newest.content) : null;
      if (!newest || !metadata) {
        found.set(pubkey, { pubkey, name: shortNpub(pubkey) });
        return;
      }
      // The cache keeps a newer profile it already holds; the entry shows that one.
      const kept = await putCachedProfile(pubkey, metadata, newest);
      const summary = summaryFromEvent(kept.event);
      found.set(pubkey, summary ? entryOf(summary) : { pubkey, name: shortNpub(pubkey) });
    }),
  );
  return found;
}

const entryOf = (s: { pubkey: string; name: string; picture?: string }): FollowProfile =>
  s.picture ? { pubkey: s.pubkey, name: s.name, picture: s.picture } : { pubkey: s.pubkey, name: s.name };

/** Fetches the profiles of `stale`, asking once more for those still unresolved. */
async function fetchStale(pool: Pick<RelayGroup, 'query'>, stale: readonly string[]): Promise<Map<string, FollowProfile>> {
  const fetched = await fetchProfiles(pool, stale, FOLLOWS_FETCH_TIMEOUT_MS);
  const unresolved = stale.filter((pk) => !fetched.has(pk));
  if (unresolved.length) {
    console.log('[follows-data] Retrying', unresolved.length, 'unresolved profiles');
    for (const [pk, s] of await fetchProfiles(pool, unresolved, FOLLOWS_RETRY_TIMEOUT_MS)) fetched.set(pk, s);
  }
  return fetched;
}

/** Fetches the profiles that need refreshing among `keys` (summary missing or older than 30 days). */
export async function refreshProfileSummaries(pool: Pick<RelayGroup, 'query'>, keys: readonly string[]): Promise<void> {
  await fetchStale(pool, await pubkeysNeedingRefresh(keys));
}

/**
 * One page of the follows' profiles, in the order of `follows`, from
 * `offset`: fetched profiles first, else cached summaries, else `fallbackName`.
 */
export async function fetchFollowsProfiles(
  pool: Pick<RelayGroup, 'query'>,
  follows: readonly string[],
  offset: number,
  fallbackName: (pubkey: string) => string,
): Promise<FollowProfile[]> {
  const keys = follows.slice(offset, offset + FOLLOWS_PAGE_SIZE);
  console.log('[follows-data] Fetching profiles for', keys.length, 'authors using outbox model');
  const cached = await getProfileSummaries(keys).catch(() => new Map<string, never>());
  const stale = await pubkeysNeedingRefresh(keys).catch(() => [...keys]);
  console.log('[follows-data] Cache hit:', keys.length - stale.length, '/', keys.length);
  console.log('[follows-data] Need refresh:', stale.length, 'profiles');
  const fetched = await fetchStale(pool, stale);
  return keys.map((pubkey) => {
    const got = fetched.get(pubkey);
    if (got) return got;
    const s = cached.get(pubkey);
    return s ? entryOf(s) : { pubkey, name: fallbackName(pubkey) };
  });
}
