// The profile (kind 0) lookup of one author: the profile cache first, then
// several relays at once; the newest answer wins.
import type { NostrEvent, NostrFilter, NostrMetadata } from '@nostrify/types';
import { noteProfileNames } from '../storage';
import { getCachedProfile, putCachedProfile } from '../storage/caches';
import { PROFILE_CACHE_MAX_AGE_MS } from '../storage/cacheConfig';
import { newestEvent } from './relayListEntries';
import type { RelayPool } from './pool';
import { DEFAULT_RELAYS, PROFILE_RELAYS } from './relaySets';
import { createLimiter } from './limiter';
import { relayKey } from './relayUrl';

export const PROFILE_LOOKUPS_AT_ONCE = 12;
export const PROFILE_LOOKUP_TIMEOUT_MS = 4_000;
/** After the first answer, newer versions from slower relays are awaited this long. */
export const PROFILE_SETTLE_MS = 300;

export interface AuthorProfile {
  metadata?: NostrMetadata;
  event?: NostrEvent;
}

// ---- at most 12 lookups at once, the rest in arrival order ----
const withLookupSlot = createLimiter(PROFILE_LOOKUPS_AT_ONCE);

// ---- default relays that answered a backup query are asked last ----
const backupRelays = new Set<string>();

export function noteBackupRelayAnswered(url: string): void {
  backupRelays.add(relayKey(url));
}

/** Two of the default relays, those busy with backup queries last. */
export function profileDefaultRelays(): string[] {
  const keys = DEFAULT_RELAYS.map(relayKey);
  return [...keys.filter((k) => !backupRelays.has(k)), ...keys.filter((k) => backupRelays.has(k))].slice(0, 2);
}

export function parseProfileMetadata(content: string): NostrMetadata | null {
  try {
    const parsed: unknown = JSON.parse(content);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as NostrMetadata) : null;
  } catch {
    return null;
  }
}

/** What the sources gave: the newest kind 0 seen, and whether any source answered in time. */
interface RelayAnswer {
  event: NostrEvent | undefined;
  answered: boolean;
}

/** Asks every source at once; answers the newest kind 0 seen by 300 ms after the first. */
async function askRelays(pool: RelayPool, pubkey: string, signal?: AbortSignal): Promise<RelayAnswer> {
  const filter: NostrFilter = { kinds: [0], authors: [pubkey], limit: 1 };
  const bound = AbortSignal.timeout(PROFILE_LOOKUP_TIMEOUT_MS);
  const qsignal = signal ? AbortSignal.any([bound, signal]) : bound;
  const sources = [pool, ...[...PROFILE_RELAYS, ...profileDefaultRelays()].map((u) => pool.relay(u))];
  const found: NostrEvent[] = [];
  let answered = false;
  return new Promise<RelayAnswer>((resolve) => {
    let settled = false;
    let pending = sources.length;
    let grace: ReturnType<typeof setTimeout> | null = null;
    const finish = () => {
      if (settled) return;
      settled = true;
      if (grace) clearTimeout(grace);
      qsignal.removeEventListener('abort', finish);
      resolve({ event: newestEvent(found), answered });
    };
    qsignal.addEventListener('abort', finish, { once: true });
    for (const source of sources) {
      source
        .query([filter], { signal: qsignal })
        .then((events) => {
          // A read cut by the time limit is no answer, only what it brought.
          if (!qsignal.aborted) answered = true;
          const mine = events.filter((e) => e.kind === 0 && e.pubkey === pubkey);
          if (mine.length) {
            found.push(...mine);
            grace ??= setTimeout(finish, PROFILE_SETTLE_MS);
          }
        })
        .catch(() => {})
        .finally(() => {
          if (--pending === 0) finish();
        });
    }
  });
}

/** The lookup found no profile because no relay answered in time (the query's retries then run). */
export const PROFILE_LOOKUP_FAILED = 'No relay answered the profile lookup';

/**
 * The lookup behind the author query: the cache (48 hours), else the relays.
 * Relays that answer without a profile give an empty answer; when none
 * answers at all the lookup fails, so that it is retried. A fetched profile
 * older than the one cached gives way to the cached one.
 */
export async function fetchAuthorProfile(pool: RelayPool, pubkey: string, signal?: AbortSignal): Promise<AuthorProfile> {
  const cached = await getCachedProfile(pubkey, PROFILE_CACHE_MAX_AGE_MS);
  if (cached?.metadata) {
    noteProfileNames(pubkey, [cached.metadata.display_name, cached.metadata.name]);
    return { metadata: cached.metadata, event: cached.event };
  }
  const { event, answered } = await withLookupSlot(() => askRelays(pool, pubkey, signal));
  if (!event) {
    signal?.throwIfAborted();
    if (!answered) throw new Error(PROFILE_LOOKUP_FAILED);
    return {};
  }
  const parsed = parseProfileMetadata(event.content);
  if (!parsed) {
    console.warn('[useAuthor] Metadata parse failed for', pubkey.slice(0, 8));
    return { event };
  }
  let held = { metadata: parsed, event };
  try {
    held = await putCachedProfile(pubkey, parsed, event);
  } catch (err) {
    console.warn('[useAuthor] Cache write failed:', err);
  }
  noteProfileNames(pubkey, [held.metadata.display_name, held.metadata.name]);
  return { metadata: held.metadata, event: held.event };
}

/** Query-cache timings of the author query. */
export const AUTHOR_QUERY_OPTIONS = {
  staleTime: (q: { state: { data?: AuthorProfile } }) => (q.state.data?.metadata ? 3_600_000 : 120_000),
  gcTime: 1_800_000,
  retry: 3,
  retryDelay: (n: number) => Math.min(1_000 * 2 ** n, 8_000),
} as const;
