// The hook behind a paging tab: one pager per source for the page's life,
// the held notes, load more, load newer and the status text.
import type { NostrEvent } from '@nostrify/types';
import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { currentQueryEpoch, StaleEpochError } from '../bridge';
import type { QueryPriority } from '../bridge';
import {
  checkFeedModel,
  deleteCoverage,
  getCacheMetadata,
  getCustomFeedNotes,
  getCustomFeedNotesFromMemory,
  getNotesFromMemory,
  isCacheLoaded,
  isCustomFeedCacheLoaded,
  loadCoverage,
  loadNotesFromCache,
  mergeCustomFeedNotes,
  mergeNotesToCache,
  saveCoverage,
  saveNotesToCache,
  setCacheMetadata,
  setCustomFeedMetadata,
} from '../storage/caches';
import type { CoverageRecord } from '../storage/caches';
import { FEED_INITIAL_BUDGET_MS, FEED_RANGE_LIMIT, MAX_FEED_CACHE_NOTES } from './constants';
import { PagingController } from './controller';
import type { LoadOutcome } from './controller';
import { readCoverage } from './coverage';
import type { Coverage } from './coverage';
import { capNotes, mergeNotes } from './merge';
import { createPageQuery } from './pageQuery';
import { RangePager } from './pager';
import type { PagerContext, PagerRead } from './pager';
import { makeSpec } from './filters';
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
  /** Authors the follows feed asks for. */
  authors: readonly string[];
  /** Carried over from the follows feed of the previous follow list: only these authors are new. */
  added: readonly string[] | null;
}

const held = new Map<string, Held>();
/** The newest pager of each tab. */
const newestOfTab = new Map<string, Held>();

export const FOLLOWS_FAILED_TEXT = '[notesCache] follows fetch returned nothing — relays unreachable?';
const FOLLOWS_RETRIES = 2;

const isFollows = (src: FeedSource) => src.cacheKey[0] === 'follow-notes-cache';
const controller = new PagingController();
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((l) => l());

function entry(src: FeedSource, pageSize: number): Held {
  const key = `${src.tab}|${JSON.stringify(src.cacheKey)}|${src.sig}`;
  let h = held.get(key);
  if (!h) {
    const query = createPageQuery(src.spec);
    const authors = src.spec.authors ?? [];
    // A change of the follow list keeps what the follows feed holds: the notes
    // of authors still followed and the coverage, under the new signature.
    const previous = isFollows(src) ? newestOfTab.get(src.tab) : undefined;
    const carried = previous && previous.notes.length ? previous : undefined;
    const following = new Set(authors);
    const oldCoverage = carried ? (carried.coverage ?? carried.pager.getCoverage()) : null;
    const seeded = carried
      ? carried.notes.filter((e) => following.has(e.pubkey))
      : src.boardId
        ? getCustomFeedNotesFromMemory(src.boardId)
        : [];
    h = {
      cacheKey: src.cacheKey,
      pager: new RangePager({
        query,
        windowSeconds: src.windowSeconds,
        pageSize,
        scopeSig: src.sig,
        loadStored: async () => readCoverage(await loadCoverage(src.cacheKey)),
        ...(oldCoverage ? { coverage: { ...oldCoverage, scopeSig: src.sig } } : {}),
      }),
      notes: mergeNotes([], seeded),
      coverage: null,
      ready: null,
      authors,
      added: carried ? authors.filter((a) => !carried.authors.includes(a)) : null,
    };
    held.set(key, h);
  }
  newestOfTab.set(src.tab, h);
  return h;
}

/** Notes kept from an earlier session: the notes database for the follows feed, the board's note page for a board. */
async function seed(src: FeedSource, h: Held, ctx: PagerContext): Promise<void> {
  if (h.notes.length) return;
  if (isFollows(src)) {
    if (!isCacheLoaded()) await loadNotesFromCache();
    const authors = new Set(h.authors);
    const stored = getNotesFromMemory().filter((e) => authors.has(e.pubkey));
    console.log(`[notesCache] Initializing with ${stored.length} cached notes`);
    ctx.mergeEvents(stored);
  } else if (src.boardId && isCustomFeedCacheLoaded()) {
    const inMemory = getCustomFeedNotesFromMemory(src.boardId);
    ctx.mergeEvents(inMemory.length ? inMemory : await getCustomFeedNotes(src.boardId));
  }
}

/** The authors added to the follow list: their notes of the window, fetched once. */
async function fetchAdded(src: FeedSource, added: readonly string[], ctx: PagerContext): Promise<void> {
  if (!added.length) return;
  const now = Math.floor(Date.now() / 1000);
  const query = createPageQuery(makeSpec({ ...src.spec, authors: [...added] }));
  try {
    const answer = await query(Math.max(0, now - src.windowSeconds), now, { limit: FEED_RANGE_LIMIT, budgetMs: FEED_INITIAL_BUDGET_MS });
    ctx.mergeEvents(answer.events);
    await ctx.persistEvents?.(answer.events);
  } catch {
    // the next load newer or older reads them
  }
}

/** The first load of a pager: stored notes at once, then the recent window from relays. */
async function start(src: FeedSource, h: Held, ctx: PagerContext, read: PagerRead): Promise<Coverage | null> {
  await checkFeedModel();
  if (h.added) {
    // The added authors' notes kept from an earlier session, then their window from relays.
    if (h.added.length) {
      const added = new Set(h.added);
      ctx.mergeEvents(getNotesFromMemory().filter((e) => added.has(e.pubkey)));
    }
    await fetchAdded(src, h.added, ctx);
    return h.pager.getCoverage() ?? h.pager.refreshWindow(ctx, read);
  }
  await seed(src, h, ctx);
  if (!isFollows(src)) {
    const c = await h.pager.refreshWindow(ctx, read);
    if (src.boardId) setCustomFeedMetadata(src.boardId, { lastSync: Date.now(), pubkeyCount: h.authors.length });
    return c;
  }
  for (let attempt = 0; ; attempt++) {
    const c = await h.pager.refreshWindow(ctx, read);
    if (h.notes.length === 0 && (await getCacheMetadata()).lastSync !== 0) {
      console.warn(FOLLOWS_FAILED_TEXT);
      if (attempt >= FOLLOWS_RETRIES) return c;
      await new Promise((r) => setTimeout(r, 2_000 * (attempt + 1)));
      continue;
    }
    const since = Math.max(0, Math.floor(Date.now() / 1000) - src.windowSeconds);
    await saveNotesToCache(h.notes.filter((e) => e.created_at >= since));
    await setCacheMetadata({ lastSync: Date.now(), authorCount: h.authors.length });
    return c;
  }
}

function contextFor(src: FeedSource, h: Held, isVisible?: (e: NostrEvent) => boolean, isDismissed?: (e: NostrEvent) => boolean): PagerContext {
  return {
    getEvents: () => h.notes,
    mergeEvents: (evs) => {
      const next = capNotes(mergeNotes(h.notes, evs), MAX_FEED_CACHE_NOTES);
      if (next !== h.notes) {
        h.notes = next;
        notify();
      }
    },
    persistEvents: src.boardId
      ? (evs) => mergeCustomFeedNotes(src.boardId!, evs)
      : isFollows(src)
        ? (evs) => mergeNotesToCache(evs)
        : undefined,
    isVisible,
    isDismissed,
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
  /** Where the source's last window read began (s), null before one. */
  windowStart: number | null;
  loading: boolean;
  loadingMore: boolean;
  loadingNewer: boolean;
  message: string | null;
  retry: boolean;
  hasMore: boolean;
  scrollTargetId: string | null;
  /** Loads n older notes; an action of the user reads at "high" (the default). */
  loadMore(n: number, priority?: QueryPriority): Promise<void>;
  /** A manual load reads at "high", an automatic one at "normal". */
  loadNewer(manual: boolean): Promise<void>;
  clearScrollTarget(): void;
}

export function useTabFeed(
  src: FeedSource | null,
  pageSize: number,
  isVisible?: (e: NostrEvent) => boolean,
  isDismissed?: (e: NostrEvent) => boolean,
): TabFeed {
  const [, setTick] = useState(0);
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [retry, setRetry] = useState(false);
  const [target, setTarget] = useState<string | null>(null);
  const visRef = useRef(isVisible);
  visRef.current = isVisible;
  const dismissedRef = useRef(isDismissed);
  dismissedRef.current = isDismissed;
  const visibleNow = useCallback((e: NostrEvent) => visRef.current?.(e) ?? true, []);
  const dismissedNow = useCallback((e: NostrEvent) => dismissedRef.current?.(e) ?? false, []);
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
    // The reads outlive this view (their cache entry is the page's); once it
    // is gone or shows another source, their end is not its to report.
    let live = true;
    const h = entry(src, pageSize);
    if (!h.ready) {
      setLoading(true);
      // Opening a tab is the user's own read; it belongs to this visit's epoch.
      const read: PagerRead = { priority: 'high', epoch: currentQueryEpoch() };
      const ready = start(src, h, contextFor(src, h, visibleNow, dismissedNow), read)
        .then((c) => {
          h.coverage = c;
        })
        .catch((err: unknown) => {
          // Left before its reads ran: the next visit reads the window again.
          if (err instanceof StaleEpochError && h.ready === ready) h.ready = null;
        })
        .finally(() => {
          if (live && srcRef.current?.tab === src.tab) setLoading(false);
          notify();
        });
      h.ready = ready;
    } else {
      void h.ready.then(() => {
        if (live) setLoading(false);
      });
    }
    return () => {
      live = false;
    };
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
    async (n: number, priority: QueryPriority = 'high') => {
      const s = srcRef.current;
      const h = s ? entry(s, pageSize) : null;
      const read: PagerRead = { priority, epoch: currentQueryEpoch() };
      const out = await controller.loadMoreByCount(
        s && h ? { tab: s.tab, key: s.sig, pager: h.pager, ctx: contextFor(s, h, visibleNow, dismissedNow), read } : null,
        n,
        (t) => setMessage(t),
      );
      apply(out);
      notify();
    },
    [apply, pageSize, visibleNow, dismissedNow],
  );

  const loadNewer = useCallback(
    async (manual: boolean) => {
      const s = srcRef.current;
      const h = s ? entry(s, pageSize) : null;
      if (!s || !h) return;
      notify();
      const read: PagerRead = { priority: manual ? 'high' : 'normal', epoch: currentQueryEpoch() };
      const out = await controller.loadNewer({ tab: s.tab, key: s.sig, pager: h.pager, ctx: contextFor(s, h, visibleNow, dismissedNow), read }, manual, Math.max(25, pageSize));
      apply(out);
      notify();
    },
    [apply, pageSize, visibleNow, dismissedNow],
  );

  const h = src ? held.get(key) : undefined;
  return {
    notes: h?.notes ?? [],
    newer: src ? controller.newerNotes(src.tab) : [],
    coverage: h?.coverage ?? h?.pager.getCoverage() ?? null,
    windowStart: h?.pager.windowStart() ?? null,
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
  newestOfTab.clear();
  controller.reset();
  notify();
}
