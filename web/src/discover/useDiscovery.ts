// The discovery hook: one run at a time per page, results kept per user,
// the first run shortly after Discover opens, later ones on request.
import type { NostrEvent } from '@nostrify/types';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { avatarProber, imageProber } from '../cards';
import { DEFAULT_RELAYS, readUserRelays, useNostr } from '../relay';
import { putCachedProfile } from '../storage/caches';
import { DISCOVER_RESET_EVENT, FIRST_RUN_DELAY_MS, SEED_KEYS, SHOWN_STEP } from './constants';
import type { DiscoverLabel } from './engagements';
import { emptyDiscoverState, onboardingSuggestions, poolRead, runDiscovery, SeedPool } from './run';
import type { DiscoverState, RunOutcome } from './run';

const states = new Map<string, DiscoverState>();
const stateOf = (user: string) => {
  let s = states.get(user);
  if (!s) states.set(user, (s = emptyDiscoverState()));
  return s;
};

let seeds: readonly string[] = SEED_KEYS;
let seedPool: SeedPool | null = null;
/** The seed accounts' keys; tests give their own (the built-in accounts cannot be signed for). */
export function setDiscoverSeedsForTests(keys: readonly string[] | null): void {
  seeds = keys ?? SEED_KEYS;
  seedPool = null;
  states.clear();
}
function sharedPool(): SeedPool {
  return (seedPool ??= new SeedPool(seeds, DEFAULT_RELAYS.slice(0, 3)));
}

/** The relays of a run: the user's read and write relays and the default relays. */
function runRelays(): string[] {
  const { read, write } = readUserRelays();
  return [...new Set([...read, ...write, ...DEFAULT_RELAYS])];
}

export interface Discovery {
  discoveredNotes: NostrEvent[];
  isLoading: boolean;
  lastUpdated: number | null;
  engagementMap: ReadonlyMap<string, { label: DiscoverLabel; count: number }>;
  refresh(): Promise<number>;
  findMore(): Promise<number>;
  loadMore(): void;
  hasMoreDiscover: boolean;
  totalDiscoverCount: number;
  progress: string;
  /** Counts the clearings of the fetched notes: a list kept from earlier runs starts over when it changes. */
  resets: number;
}

let running = false;

export function useDiscovery(contacts: readonly string[] | undefined, enabled: boolean, seedMode: boolean): Discovery {
  const { pool, user } = useNostr();
  const pubkey = user?.pubkey ?? null;
  const [ranked, setRanked] = useState<NostrEvent[]>([]);
  const [shownCount, setShownCount] = useState(SHOWN_STEP);
  const [isLoading, setLoading] = useState(false);
  const [progress, setProgress] = useState('');
  const [lastUpdated, setLastUpdated] = useState<number | null>(null);
  const [resets, setResets] = useState(0);
  const abort = useRef<AbortController | null>(null);
  const live = useRef({ contacts, seedMode, pubkey });
  live.current = { contacts, seedMode, pubkey };

  const run = useCallback(
    async (adding: boolean, force = false): Promise<number> => {
      const { contacts: c, seedMode: seed, pubkey: pk } = live.current;
      if (!pk || c === undefined || running) return 0;
      running = true;
      const ctrl = new AbortController();
      abort.current = ctrl;
      setLoading(true);
      try {
        const out: RunOutcome = await runDiscovery(
          stateOf(pk),
          { user: pk, contacts: c, seedMode: seed, adding, force, relays: runRelays() },
          { read: poolRead(pool), pool: sharedPool(), progress: (t) => !ctrl.signal.aborted && setProgress(t), signal: ctrl.signal },
        );
        if (ctrl.signal.aborted) return 0;
        setRanked(out.ranked);
        setShownCount(out.shown.length);
        setProgress(out.progress);
        setLastUpdated(Date.now());
        return out.newAuthors;
      } catch (err) {
        if (!ctrl.signal.aborted) console.error('Discovery error:', err);
        return 0;
      } finally {
        running = false;
        if (abort.current === ctrl) {
          abort.current = null;
          setLoading(false);
        }
      }
    },
    [pool],
  );

  // A change of user aborts a running run and starts from that user's results.
  useEffect(() => {
    setRanked([]);
    setShownCount(SHOWN_STEP);
    setProgress('');
    return () => {
      abort.current?.abort();
      abort.current = null;
      running = false;
    };
  }, [pubkey]);

  // Clearing the fetched notes empties the list and loads it again from scratch.
  const canRun = useRef(false);
  canRun.current = enabled;
  useEffect(() => {
    const onReset = () => {
      abort.current?.abort();
      abort.current = null;
      running = false;
      if (pubkey) states.delete(pubkey);
      setRanked([]);
      setShownCount(SHOWN_STEP);
      setProgress('');
      setResets((n) => n + 1);
      if (canRun.current) void run(false, true);
    };
    window.addEventListener(DISCOVER_RESET_EVENT, onReset);
    return () => window.removeEventListener(DISCOVER_RESET_EVENT, onReset);
  }, [pubkey, run]);

  const contactsKnown = contacts !== undefined;
  useEffect(() => {
    if (!enabled || !pubkey || !contactsKnown) return;
    const t = setTimeout(() => void run(false), FIRST_RUN_DELAY_MS);
    return () => clearTimeout(t);
  }, [enabled, pubkey, contactsKnown, run]);

  const engagementMap = useMemo(() => {
    const s = pubkey ? states.get(pubkey) : undefined;
    const m = new Map<string, { label: DiscoverLabel; count: number }>();
    if (s) for (const e of ranked) m.set(e.id, { label: s.labels.get(e.id) ?? 'recommend', count: s.counts.get(e.id) ?? 0 });
    return m;
  }, [ranked, pubkey]);

  return {
    discoveredNotes: useMemo(() => ranked.slice(0, shownCount), [ranked, shownCount]),
    isLoading,
    lastUpdated,
    engagementMap,
    refresh: useCallback(() => run(false, true), [run]),
    findMore: useCallback(() => run(true), [run]),
    loadMore: useCallback(() => setShownCount((n) => n + SHOWN_STEP), []),
    hasMoreDiscover: ranked.length > shownCount,
    totalDiscoverCount: ranked.length,
    progress,
    resets,
  };
}

/** A picture's size as far as the media probes already know it; nothing is fetched. */
function knownPictureSize(url: string): number | null {
  for (const prober of [avatarProber, imageProber]) {
    const a = prober.answers.get(url);
    if (a && a !== 'unknown' && a.size !== null) return a.size;
  }
  return null;
}

function storeProfile(e: NostrEvent): void {
  try {
    const meta: unknown = JSON.parse(e.content);
    if (meta && typeof meta === 'object') void putCachedProfile(e.pubkey, meta as Record<string, string>, e).catch(() => undefined);
  } catch {
    // unreadable profiles are not cached
  }
}

export function useOnboardingSuggestions(
  contacts: readonly string[] | undefined,
  enabled: boolean,
  user: string | null,
): { notes: NostrEvent[]; isLoading: boolean } {
  const { pool } = useNostr();
  const q = useQuery({
    queryKey: ['onboard-discover', user, contacts?.length ?? -1],
    enabled: enabled && !!user && contacts !== undefined,
    staleTime: 5 * 60_000,
    queryFn: () =>
      onboardingSuggestions({
        read: poolRead(pool),
        relays: DEFAULT_RELAYS.slice(0, 3),
        seeds,
        contacts: contacts ?? [],
        user,
        pictureSize: knownPictureSize,
        storeProfile,
      }).catch((err: unknown) => {
        console.error('[onboard-discover]', err);
        return [] as NostrEvent[];
      }),
  });
  return { notes: q.data ?? [], isLoading: q.isLoading };
}
