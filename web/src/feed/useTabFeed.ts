// The hook behind a paging tab: one pager per source for the page's life,
// the held notes, load more, load newer and the status text.
import type { NostrEvent } from '@nostrify/types';
import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { checkFeedModel, deleteCoverage, getCustomFeedNotesFromMemory, loadCoverage, mergeCustomFeedNotes, saveCoverage } from '../storage/caches';
import type { CoverageRecord } from '../storage/caches';
import { MAX_FEED_CACHE_NOTES } from './constants';
import { PagingController } from './controller';
import type { LoadOutcome } from './controller';
import { readCoverage } from './coverage';
import type { Coverage } from './coverage';
import { capNotes, mergeNotes } from './merge';
import { createPageQuery } from './pageQuery';
import { RangePager } from './pager';
import type { PagerContext } from './pager';
import type { PageSpec } from './filters';

export interface FeedSource {
  tab: string;
  cacheKey: unknown[];
  spec: PageSpec;
  sig: string;
  windowSeconds: number;
  boardId?: string;
}

interface Held {
  cacheKey: unknown[];
  pager: RangePager;
  notes: readonly NostrEvent[];
  coverage: Coverage | null;
  ready: Promise<void> | null;
}

const held = new Map<string, Held>();
const controller = new PagingController();
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((l) => l());

function entry(src: FeedSource, pageSize: number): Held {
  const key = `${src.tab}|${JSON.stringify(src.cacheKey)}|${src.sig}`;
  let h = held.get(key);
  if (!h) {
    const query = createPageQuery(src.spec);
    const seeded = src.boardId ? getCustomFeedNotesFromMemory(src.boardId) : [];
    h = {
      cacheKey: src.cacheKey,
      pager: new RangePager({
        query,
        windowSeconds: src.windowSeconds,
        pageSize,
        scopeSig: src.sig,
        loadStored: async () => readCoverage(await loadCoverage(src.cacheKey)),
      }),
      notes: mergeNotes([], seeded),
      coverage: null,
      ready: null,
    };
    held.set(key, h);
  }
  return h;
}

function contextFor(src: FeedSource, h: Held, isVisible?: (e: NostrEvent) => boolean): PagerContext {
  return {
    getEvents: () => h.notes,
    mergeEvents: (evs) => {
      const next = capNotes(mergeNotes(h.notes, evs), MAX_FEED_CACHE_NOTES);
      if (next !== h.notes) {
        h.notes = next;
        notify();
      }
    },
    persistEvents: src.boardId ? (evs) => mergeCustomFeedNotes(src.boardId!, evs) : undefined,
    isVisible,
    onCoverage: (c) => {
      h.coverage = c;
      saveCoverage(src.cacheKey, c as unknown as CoverageRecord);
      notify();
    },
    log: (line) => console.log(line),
  };
}

export interface TabFeed {
  notes: readonly NostrEvent[];
  newer: readonly NostrEvent[];
  coverage: Coverage | null;
  loading: boolean;
  loadingMore: boolean;
  loadingNewer: boolean;
  message: string | null;
  retry: boolean;
  hasMore: boolean;
  scrollTargetId: string | null;
  loadMore(n: number): Promise<void>;
  loadNewer(manual: boolean): Promise<void>;
  clearScrollTarget(): void;
}

export function useTabFeed(src: FeedSource | null, pageSize: number, isVisible?: (e: NostrEvent) => boolean): TabFeed {
  const [, setTick] = useState(0);
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [retry, setRetry] = useState(false);
  const [target, setTarget] = useState<string | null>(null);
  const visRef = useRef(isVisible);
  visRef.current = isVisible;
  const srcRef = useRef(src);
  srcRef.current = src;

  useEffect(() => {
    // Notes arriving re-render the board as a transition: hundreds of new
    // cards render in slices the page can answer input between.
    const l = () => startTransition(() => setTick((t) => t + 1));
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  }, []);

  const key = src ? `${src.tab}|${JSON.stringify(src.cacheKey)}|${src.sig}` : '';
  useEffect(() => {
    controller.setActiveTab(src?.tab ?? '');
    setMessage(null);
    setRetry(false);
    if (!src) return;
    const h = entry(src, pageSize);
    if (!h.ready) {
      setLoading(true);
      h.ready = checkFeedModel()
        .then(() => h.pager.refreshWindow(contextFor(src, h, (e) => visRef.current?.(e) ?? true)))
        .then((c) => {
          h.coverage = c;
        })
        .catch(() => {})
        .finally(() => {
          if (srcRef.current?.tab === src.tab) setLoading(false);
          notify();
        });
    } else {
      void h.ready.then(() => setLoading(false));
    }
    // The source is named by its key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, pageSize]);

  const apply = useCallback((out: LoadOutcome) => {
    if (out.stale) return;
    setMessage(out.message);
    setRetry(!!out.retry);
    if (out.scrollTargetId) setTarget(out.scrollTargetId);
  }, []);

  const loadMore = useCallback(
    async (n: number) => {
      const s = srcRef.current;
      const h = s ? entry(s, pageSize) : null;
      const out = await controller.loadMoreByCount(
        s && h ? { tab: s.tab, key: s.sig, pager: h.pager, ctx: contextFor(s, h, (e) => visRef.current?.(e) ?? true) } : null,
        n,
        (t) => setMessage(t),
      );
      apply(out);
      notify();
    },
    [apply, pageSize],
  );

  const loadNewer = useCallback(
    async (manual: boolean) => {
      const s = srcRef.current;
      const h = s ? entry(s, pageSize) : null;
      if (!s || !h) return;
      notify();
      const out = await controller.loadNewer({ tab: s.tab, key: s.sig, pager: h.pager, ctx: contextFor(s, h) }, manual, Math.max(25, pageSize));
      apply(out);
      notify();
    },
    [apply, pageSize],
  );

  const h = src ? held.get(key) : undefined;
  return {
    notes: h?.notes ?? [],
    newer: src ? controller.newerNotes(src.tab) : [],
    coverage: h?.coverage ?? h?.pager.getCoverage() ?? null,
    loading,
    loadingMore: controller.isLoadingMore,
    loadingNewer: controller.isLoadingNewer,
    message,
    retry,
    hasMore: src ? controller.hasMore.get(src.tab) ?? true : false,
    scrollTargetId: target,
    loadMore,
    loadNewer,
    clearScrollTarget: () => setTarget(null),
  };
}

/** Forgets every pager and list and the stored coverage of their sources (the clear-fetched-notes action). */
export function resetPagination(): void {
  for (const h of held.values()) void deleteCoverage(h.cacheKey).catch(() => {});
  held.clear();
  controller.reset();
  notify();
}
