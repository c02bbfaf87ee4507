// Bulk profile loading shared with the feeds: the profile cache first, then
// kind 0 from the pool and the profile relays in batches of 100.
import type { NostrEvent } from 'nostr-tools';
import { currentQueryEpoch } from '../bridge';
import { PROFILE_RELAYS, type RelayPool } from '../relay';
import { parseProfileMetadata } from '../relay/profileLookup';
import { getCachedProfiles, putCachedProfile } from '../storage';

export const PREFETCH_MAX_KEYS = 1_000;
export const PREFETCH_BATCH = 100;
export const PREFETCH_TIMEOUT_MS = 8_000;

const inFlight = new Set<string>();

function newestByAuthor(events: readonly NostrEvent[], into: Map<string, NostrEvent>): void {
  for (const e of events) {
    if (e.kind !== 0) continue;
    const had = into.get(e.pubkey);
    if (!had || e.created_at > had.created_at) into.set(e.pubkey, e);
  }
}

/**
 * Loads the profiles of up to 1,000 keys; answers how many were found on the
 * network. With an epoch, reads still waiting for a slot when it passes are dropped.
 */
export async function prefetchAuthors(pool: RelayPool, keys: readonly string[], signal?: AbortSignal, epoch?: number): Promise<number> {
  const wanted = [...new Set(keys)].filter((k) => /^[0-9a-f]{64}$/.test(k) && !inFlight.has(k)).slice(0, PREFETCH_MAX_KEYS);
  if (!wanted.length) return 0;
  for (const k of wanted) inFlight.add(k);
  try {
    const cached = await getCachedProfiles(wanted);
    const missing = wanted.filter((k) => !cached.has(k));
    if (!missing.length) {
      console.log(`[bulkAuthors] All ${wanted.length} profiles found in cache`);
      return 0;
    }
    console.log(`[bulkAuthors] Fetching ${missing.length} profiles from network...`);
    const found = new Map<string, NostrEvent>();
    const ask = async (authors: string[], withPool: boolean) => {
      const limit = AbortSignal.timeout(PREFETCH_TIMEOUT_MS);
      const s = signal ? AbortSignal.any([signal, limit]) : limit;
      const filters = [{ kinds: [0], authors, limit: authors.length }];
      const asks = [
        ...(withPool ? [pool.query(filters, { signal: s, epoch })] : []),
        ...PROFILE_RELAYS.map((url) => pool.relay(url).query(filters, { signal: s, epoch })),
      ];
      for (const r of await Promise.allSettled(asks)) if (r.status === 'fulfilled') newestByAuthor(r.value, found);
    };
    const dropped = () => epoch !== undefined && epoch !== currentQueryEpoch();
    for (let i = 0; i < missing.length; i += PREFETCH_BATCH) {
      if (signal?.aborted || dropped()) break;
      await ask(missing.slice(i, i + PREFETCH_BATCH), true);
    }
    const still = missing.filter((k) => !found.has(k));
    if (found.size > 0 && still.length > 0 && !signal?.aborted && !dropped()) {
      for (let i = 0; i < still.length; i += PREFETCH_BATCH) await ask(still.slice(i, i + PREFETCH_BATCH), false);
    }
    for (const e of found.values()) {
      const metadata = parseProfileMetadata(e.content);
      if (metadata) await putCachedProfile(e.pubkey, metadata, e);
    }
    console.log(`[bulkAuthors] Fetched ${found.size} of ${missing.length} profiles from network`);
    return found.size;
  } finally {
    for (const k of wanted) inFlight.delete(k);
  }
}
