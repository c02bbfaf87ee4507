// The board view's background work around one assembly: author prefetch,
// the vanish check, lazy engagement and the auto-fill of older notes.
import type { NostrEvent } from '@nostrify/types';
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from '../ui/notices';
import { currentQueryEpoch, StaleEpochError } from '../bridge';
import type { QueryPriority } from '../bridge';
import { prefetchAuthors } from './prefetch';
import { useNostr } from '../relay';
import {
  LAZY_ENGAGEMENT_BUDGET_MS,
  LAZY_ENGAGEMENT_FRESH_MS,
  LAZY_ENGAGEMENT_KEEP_MS,
  PREFETCH_DELAY_MS,
  VanishChecker,
  autoFillStep,
  engagementFilter,
  engagementIds,
  groupEngagement,
  mergeEngagement,
  prefetchKeys,
  prefetchSignature,
} from './background';
import type { AutoFillState, EngagementLists } from './background';

interface AssemblyLike {
  notes: NostrEvent[];
  engagement: ReadonlyMap<string, EngagementLists>;
  olderAvailable: number;
}

export interface BackgroundInput {
  pageLimit: number;
  /** The board's allowance of older notes (0 elsewhere). */
  allowance: number;
  loading: boolean;
  hasMore: boolean;
  /** Load-more through the controller (no allowance change); the auto-fill reads at "normal". */
  loadMore(n: number, priority?: QueryPriority): void;
}

export type WithBackground<A> = A & {
  engagement: ReadonlyMap<string, EngagementLists>;
  /** Authors shown as deleted accounts. */
  vanished: ReadonlySet<string>;
  /** The auto-fill is looking for older notes. */
  filling: boolean;
};

let checker: VanishChecker | null = null;

/** A signal that ends with `signal` or after `ms`. */
function withBudget(signal: AbortSignal, ms: number): AbortSignal {
  const c = new AbortController();
  const stop = () => c.abort();
  const t = setTimeout(stop, ms);
  if (signal.aborted) c.abort();
  else signal.addEventListener('abort', stop, { once: true });
  c.signal.addEventListener('abort', () => clearTimeout(t), { once: true });
  return c.signal;
}
const NO_ONE: ReadonlySet<string> = new Set();

export function useBoardBackground<A extends AssemblyLike>(assembly: A, input: BackgroundInput): WithBackground<A> {
  const { pool } = useNostr();

  // Author prefetch, 50 ms after the head of the list changes.
  const sig = prefetchSignature(assembly.notes);
  const notesRef = useRef(assembly.notes);
  notesRef.current = assembly.notes;
  useEffect(() => {
    if (!sig) return;
    const t = setTimeout(() => {
      prefetchAuthors(pool, prefetchKeys(notesRef.current, input.pageLimit), undefined, currentQueryEpoch()).catch((err: unknown) =>
        console.warn('[useBulkAuthorPrefetch] visible prefetch failed:', err),
      );
    }, PREFETCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [sig, pool, input.pageLimit]);

  // The vanish check over the assembled authors.
  checker ??= new VanishChecker((filter, budgetMs) => pool.query([filter], { signal: AbortSignal.timeout(budgetMs) }));
  const [vanishRound, setVanishRound] = useState(0);
  const authorsKey = useMemo(() => {
    const set = new Set<string>();
    for (const e of assembly.notes) set.add(e.pubkey);
    return [...set].sort().join(',');
  }, [assembly.notes]);
  useEffect(() => {
    if (!authorsKey) return;
    let live = true;
    void checker!.check(authorsKey.split(',')).then((found) => {
      if (found && live) setVanishRound((n) => n + 1);
    });
    return () => {
      live = false;
    };
  }, [authorsKey]);
  const vanished = useMemo(
    () => (checker && assembly.notes.length ? checker.vanished(assembly.notes) : NO_ONE),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [assembly.notes, vanishRound],
  );

  // Lazy engagement of the first 60 notes, one query of the current epoch.
  // Its relay reads take their limiter slots themselves: a slot held around
  // them as well would let these reads fill every slot while the reads inside
  // wait for one.
  const ids = useMemo(() => engagementIds(assembly.notes), [assembly.notes]);
  const lazy = useQuery({
    queryKey: ['lazy-engagement', ids.join(',')],
    enabled: ids.length > 0,
    staleTime: LAZY_ENGAGEMENT_FRESH_MS,
    gcTime: LAZY_ENGAGEMENT_KEEP_MS,
    retry: false,
    queryFn: async ({ signal }) => {
      try {
        const epoch = currentQueryEpoch();
        const events = await pool.query([engagementFilter(ids)], { signal: withBudget(signal, LAZY_ENGAGEMENT_BUDGET_MS), epoch });
        // Reads dropped when the tab changed leave the answer short: it is not
        // kept, so the tab reads again when it is shown again.
        if (epoch !== currentQueryEpoch()) throw new StaleEpochError();
        return groupEngagement(events, ids);
      } catch (err) {
        if (err instanceof StaleEpochError) throw err;
        console.warn('[lazyEngagement] query failed:', err);
        return new Map<string, EngagementLists>();
      }
    },
  });
  const engagement = useMemo(
    () => (lazy.data ? mergeEngagement(assembly.engagement, lazy.data) : assembly.engagement),
    [assembly.engagement, lazy.data],
  );

  // Auto-fill of the board's allowance of older notes.
  const fill = useRef<AutoFillState | null>(null);
  const loadMoreRef = useRef(input.loadMore);
  loadMoreRef.current = input.loadMore;
  const [filling, setFilling] = useState(false);
  useEffect(() => {
    const { state, step } = autoFillStep(fill.current, {
      allowance: input.allowance,
      olderAvailable: assembly.olderAvailable,
      loading: input.loading,
      hasMore: input.hasMore,
      now: Date.now(),
    });
    fill.current = state;
    if (step.kind === 'load') {
      setFilling(true);
      loadMoreRef.current(step.count, 'normal');
    } else if (step.kind === 'stop') {
      setFilling(false);
      if (step.message) toast({ title: step.message });
    } else if (!input.loading) {
      setFilling(false);
    }
  }, [input.allowance, assembly.olderAvailable, input.loading, input.hasMore]);

  return useMemo(
    () => ({ ...assembly, engagement, vanished, filling }),
    [assembly, engagement, vanished, filling],
  );
}
