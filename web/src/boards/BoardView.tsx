// The board view: tab row, header, status bar and the columns of the active tab.
import type { NostrEvent } from '@nostrify/types';
import { Component, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ErrorInfo, ReactNode } from 'react';
import { NoteContent } from '../cards';
import { DiscoverView, SearchTabButtons, SearchTabView, hiddenWhileOnboarding, useDiscoverTabs, useOnboarding, useSearchTabs } from '../discover';
import { pageSizes, useTabFeed, viewWindow } from '../feed';
import { useNostr } from '../relay';
import { useMutes } from '../social';
import { STORAGE_KEYS, useStoredValue } from '../storage';
import { Button, cn } from '../ui/input';
import { assembleBoard, assembleTab } from './assembly';
import type { Assembly } from './assembly';
import {
  INITIAL_ROWS,
  POINTER_PAUSE_MS,
  SENTINEL_MARGIN_PX,
  dealColumns,
  growForSentinel,
  growForShift,
  headShift,
  isMobileLayout,
  renderCap,
  rowBound,
} from './columns';
import { readFilterSettings } from './filterSettings';
import type { FilterSettings } from './filterSettings';
import { readBoards } from './record';
import type { Board } from './record';
import { tabSource } from './tabSource';
import { boardSummary, boardTabKey, dragPayload, initialTab, openHashtagBoard, parseTabKey, readDragPayload, reorder, shortNpub } from './tabs';
import { NO_DISMISSALS, makeVisibilityTest } from './visibility';
import type { TabKind } from './visibility';

const ANCHOR_MS = 1_200;

export function useMobileLayout(): boolean {
  const read = () => (typeof window === 'undefined' ? false : isMobileLayout(window.innerWidth, window.innerHeight));
  const [mobile, setMobile] = useState(read);
  useEffect(() => {
    const on = () => setMobile(read());
    window.addEventListener('resize', on);
    window.addEventListener('orientationchange', on);
    return () => {
      window.removeEventListener('resize', on);
      window.removeEventListener('orientationchange', on);
    };
  }, []);
  return mobile;
}

export class ColumnBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('[board] column failed:', error, info.componentStack);
  }
  render() {
    if (this.state.failed) {
      return <p className="rounded border border-border p-3 text-sm text-muted">This column encountered an error. Other columns are unaffected.</p>;
    }
    return this.props.children;
  }
}

function relativeTime(ts: number, now: number): string {
  const d = Math.max(0, now - ts);
  if (d < 60) return `${d}s`;
  if (d < 3600) return `${Math.floor(d / 60)}m`;
  if (d < 86_400) return `${Math.floor(d / 3600)}h`;
  return `${Math.floor(d / 86_400)}d`;
}

/** The card until the full note card lands: author, time and text. */
function MinimalCard({ note, blank }: { note: NostrEvent; blank: boolean }) {
  if (blank) return <div data-note-id={note.id} data-blank="" className="h-16 rounded-lg border border-dashed border-border" />;
  return (
    <article data-note-id={note.id} className="rounded-lg border border-border bg-surface p-3 text-sm">
      <header className="mb-1 flex justify-between gap-2 text-xs text-muted">
        <span className="truncate font-medium">{shortNpub(note.pubkey)}</span>
        <time dateTime={new Date(note.created_at * 1000).toISOString()}>{relativeTime(note.created_at, Math.floor(Date.now() / 1000))}</time>
      </header>
      <NoteContent event={note} />
    </article>
  );
}

function Column({ notes, rows, blanks }: { notes: NostrEvent[]; rows: number; blanks: ReadonlySet<string> }) {
  return (
    <div className="flex min-w-0 flex-col gap-3" data-column="">
      {notes.slice(0, rows).map((n) => (
        <MinimalCard key={n.id} note={n} blank={blanks.has(n.id)} />
      ))}
    </div>
  );
}

function Grid({ assembly, columns, tab, onMore }: { assembly: Assembly; columns: number; tab: string; onMore: () => void }) {
  const cols = useMemo(() => dealColumns(assembly.notes, columns), [assembly.notes, columns]);
  const cap = renderCap(columns);
  const [rows, setRows] = useState(INITIAL_ROWS);
  const [paused, setPaused] = useState(false);
  const heads = useRef<(string | undefined)[]>([]);
  const sentinel = useRef<HTMLDivElement | null>(null);
  const bound = rowBound(cols, cap, false);

  useEffect(() => setRows(INITIAL_ROWS), [tab, columns]);
  useLayoutEffect(() => {
    const shift = headShift(heads.current, cols);
    const changed = cols.some((c, i) => c[0]?.id !== heads.current[i]);
    heads.current = cols.map((c) => c[0]?.id);
    if (shift > 0) setRows((r) => growForShift(r, shift, bound));
    if (changed) {
      setPaused(true);
      const t = setTimeout(() => setPaused(false), POINTER_PAUSE_MS);
      return () => clearTimeout(t);
    }
  }, [cols, bound]);
  useEffect(() => {
    const el = sentinel.current;
    if (!el) return;
    const io = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        setRows((r) => {
          const next = growForSentinel(r, bound);
          if (next === r) onMore();
          return next;
        });
      },
      { rootMargin: `0px 0px ${SENTINEL_MARGIN_PX}px 0px` },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [bound, onMore]);

  return (
    <>
      <div
        className={cn('grid gap-3', paused && 'pointer-events-none')}
        style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
        data-rows={rows}
      >
        {cols.map((c, i) => (
          <ColumnBoundary key={i}>
            <Column notes={c} rows={rows} blanks={assembly.blanks} />
          </ColumnBoundary>
        ))}
      </div>
      <div ref={sentinel} data-sentinel="" className="h-px" />
    </>
  );
}

function readSessionTab(): string {
  try {
    return initialTab({ sessionTab: sessionStorage.getItem(STORAGE_KEYS.ACTIVE_TAB), newUser: sessionStorage.getItem('sorvaline:new-user') });
  } catch {
    return 'me';
  }
}

const TAB_KIND: Record<string, TabKind> = {
  me: 'me',
  board: 'board',
  'all-follows': 'follows',
  relay: 'relay',
  person: 'person',
  rss: 'rss',
  discover: 'discover',
  search: 'search',
  saved: 'saved',
  notifications: 'notifications',
  replies: 'replies',
};

/** Keeps the note under the reader still while newer notes arrive above it. */
function anchorTopNote(): () => void {
  if (window.scrollY < 40) return () => {};
  const cards = [...document.querySelectorAll<HTMLElement>('[data-note-id]')];
  const top = cards.find((c) => c.getBoundingClientRect().bottom > 0);
  if (!top) return () => {};
  const id = top.dataset.noteId;
  const start = top.getBoundingClientRect().top;
  const until = performance.now() + ANCHOR_MS;
  let frame = 0;
  const cancel = () => {
    cancelAnimationFrame(frame);
    window.removeEventListener('wheel', cancel);
    window.removeEventListener('touchmove', cancel);
    window.removeEventListener('keydown', cancel);
  };
  const step = () => {
    const el = document.querySelector<HTMLElement>(`[data-note-id="${id}"]`);
    if (el) {
      const moved = el.getBoundingClientRect().top - start;
      if (moved !== 0) window.scrollBy({ top: moved, behavior: 'instant' as ScrollBehavior });
    }
    if (performance.now() < until) frame = requestAnimationFrame(step);
    else cancel();
  };
  window.addEventListener('wheel', cancel, { passive: true });
  window.addEventListener('touchmove', cancel, { passive: true });
  window.addEventListener('keydown', cancel);
  frame = requestAnimationFrame(step);
  return cancel;
}

export function BoardView({ hashtag }: { hashtag?: string | null }) {
  const { user } = useNostr();
  const pubkey = user?.pubkey ?? null;
  const [rawBoards, setRawBoards] = useStoredValue<unknown>(STORAGE_KEYS.CUSTOM_FEEDS, []);
  const boards = useMemo(() => readBoards(rawBoards), [rawBoards]);
  const [rawTabFilters, setTabFilters] = useStoredValue<Record<string, unknown>>(STORAGE_KEYS.TAB_FILTERS, {});
  const [multiplier] = useStoredValue<number>(STORAGE_KEYS.FEED_LIMIT_MULTIPLIER, 1);
  const [defaultColumns] = useStoredValue<number>(STORAGE_KEYS.DEFAULT_COLUMN_COUNT, 3);
  const [tab, setTab] = useState(readSessionTab);
  const [, setStoredTab] = useStoredValue<string>(STORAGE_KEYS.ACTIVE_TAB, 'me');
  const mobile = useMobileLayout();
  const [allowance, setAllowance] = useState(0);

  const choose = useCallback(
    (key: string) => {
      try {
        sessionStorage.setItem(STORAGE_KEYS.ACTIVE_TAB, key);
      } catch {
        // the session store may be unavailable
      }
      setStoredTab(key);
      setTab(key);
      setAllowance(0);
    },
    [setStoredTab],
  );

  // A hashtag from the route opens (or makes) its board. The request stands
  // until the user picks a tab: the account's stored boards may arrive after
  // it (at start-up the account's data is moved in), and the board is then
  // made again in the list that arrived.
  const pendingHashtag = useRef<string | null>(null);
  useEffect(() => {
    pendingHashtag.current = hashtag ?? null;
  }, [hashtag]);
  useEffect(() => {
    const wanted = pendingHashtag.current;
    if (!wanted) return;
    const r = openHashtagBoard(boards, wanted);
    if (!r) {
      pendingHashtag.current = null;
      return;
    }
    if (r.created) setRawBoards(r.boards);
    const key = boardTabKey(r.board.id);
    if (key !== tab) choose(key);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hashtag, boards]);
  const pickTab = useCallback(
    (key: string) => {
      pendingHashtag.current = null;
      choose(key);
    },
    [choose],
  );

  const ref = parseTabKey(tab);
  const kind = TAB_KIND[ref.type] ?? 'other';
  const board: Board | undefined = ref.type === 'board' ? boards.find((b) => b.id === ref.id) : undefined;
  const settings: FilterSettings = board ? board.filterSettings ?? {} : readFilterSettings(rawTabFilters[tab]);
  const columns = mobile ? settings.columnCountSmall ?? 1 : settings.columnCount ?? defaultColumns ?? 3;
  const sizes = pageSizes(mobile, multiplier, columns);
  const { mutedPubkeys } = useMutes();
  const muted = useMemo(() => new Set<string>(mutedPubkeys), [mutedPubkeys]);
  const onboarding = useOnboarding();
  useDiscoverTabs(onboarding, pubkey, tab, pickTab);
  const searchRecord = useSearchTabs().find((r) => ref.type === 'search' && r.id === ref.id);
  const source = useMemo(
    () => tabSource({ tab, boards, user: pubkey, contacts: [], muted, limit: sizes.queryLimit, multiplier }),
    [tab, boards, pubkey, muted, sizes.queryLimit, multiplier],
  );
  const visible = useMemo(
    () =>
      makeVisibilityTest({
        tab: kind as TabKind,
        user: pubkey,
        muted,
        pinned: new Set(),
        saved: new Set(),
        dismissals: NO_DISMISSALS,
        settings,
        board: board ? { ...board } : undefined,
      }),
    [kind, pubkey, muted, settings, board],
  );
  const feed = useTabFeed(source, sizes.pageLimit, visible);

  const now = Math.floor(Date.now() / 1000);
  const assembly = useMemo(() => {
    const src = board ? assembleBoard(board, feed.notes, [], []) : feed.notes;
    return assembleTab({
      tab: kind as TabKind,
      now,
      source: src,
      newer: feed.newer,
      reveal: feed.coverage?.reveal ?? null,
      viewWindow: board ? 0 : viewWindow(kind === 'me' ? { kind: 'me' } : kind === 'person' ? { kind: 'person' } : { kind: 'other' }, multiplier),
      user: pubkey,
      muted,
      pinned: new Set(),
      settings,
      dismissals: NO_DISMISSALS,
      board,
      boardAllowance: allowance,
    });
    // `now` moves with the notes; recomputing on every second is not needed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [board, feed.notes, feed.newer, feed.coverage, kind, pubkey, muted, settings, allowance, multiplier]);

  const loadNewer = useCallback(() => {
    const stop = anchorTopNote();
    void feed.loadNewer(true).finally(() => setTimeout(stop, ANCHOR_MS));
  }, [feed]);
  const loadMore = useCallback(
    (n: number) => {
      setAllowance((a) => a + n);
      void feed.loadMore(n);
    },
    [feed],
  );
  const onSentinel = useCallback(() => {
    if (!feed.loadingMore && feed.hasMore && assembly.notes.length > 0) void feed.loadMore(sizes.pageLimit);
  }, [feed, assembly.notes.length, sizes.pageLimit]);

  const setColumns = (n: number) => {
    const next = Math.max(1, Math.min(9, n));
    const field = mobile ? 'columnCountSmall' : 'columnCount';
    if (board) setRawBoards(boards.map((b) => (b.id === board.id ? { ...b, filterSettings: { ...(b.filterSettings ?? {}), [field]: next } } : b)));
    else setTabFilters({ ...rawTabFilters, [tab]: { ...settings, [field]: next } });
  };

  const tabs: Array<{ key: string; label: string; group?: 'sorvalines'; index?: number }> = [
    { key: 'me', label: 'Me' },
    ...(pubkey || tab === 'all-follows' ? [{ key: 'all-follows', label: mobile ? 'Follows' : 'All Follows' }] : []),
    ...(pubkey ? [{ key: 'discover', label: 'Discover' }] : []),
    ...boards.map((b, i) => ({ key: boardTabKey(b.id), label: b.title || 'Untitled', group: 'sorvalines' as const, index: i })),
  ].filter((t) => !onboarding.active || !hiddenWhileOnboarding(t.key));

  return (
    <section className="mx-auto flex w-full max-w-screen-2xl flex-col gap-3 px-3 py-3 sm:px-4" data-board-view="" data-board={board ? board.title : ''} data-mobile={mobile ? 'true' : 'false'}>
      <nav className={cn('flex gap-1', mobile ? 'flex-wrap' : 'overflow-x-auto')} aria-label="Tabs">
        {tabs.map((t) => (
          <button
            key={t.key}
            type="button"
            data-tab={t.key}
            draggable={!mobile && t.group !== undefined}
            onDragStart={(e) => t.group && e.dataTransfer.setData('text/plain', dragPayload(t.group, t.index!))}
            onDragOver={(e) => t.group && e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              const p = readDragPayload(e.dataTransfer.getData('text/plain'));
              if (!p || p.group !== t.group || t.index === undefined) return;
              const next = reorder(boards, p.index, t.index);
              if (next !== boards) setRawBoards(next);
            }}
            onClick={() => (t.key === tab ? loadNewer() : pickTab(t.key))}
            className={cn('rounded-md px-3 py-1.5 text-sm', t.key === tab ? 'bg-accent text-accent-foreground' : 'hover:bg-surface')}
          >
            {t.label}
          </button>
        ))}
        <SearchTabButtons tab={tab} onPick={pickTab} />
      </nav>
      {kind === 'discover' ? (
        <DiscoverView onboarding={onboarding} onOpenTab={pickTab} columns={columns} />
      ) : kind === 'search' && searchRecord ? (
        <SearchTabView record={searchRecord} columns={columns} />
      ) : (
        <>
      {board && (
        <header className="rounded-lg border border-border p-3">
          <h2 className="text-lg font-semibold">{board.title}</h2>
          <p className="text-sm text-muted" data-summary="">{boardSummary(board, 0)}</p>
        </header>
      )}
      {feed.loadingNewer && <p className="text-sm text-muted">Loading newer notes…</p>}
      {feed.loading && assembly.notes.length === 0 ? (
        <p className="text-sm text-muted" role="status">
          {source && source.authorCount > 0
            ? `Loading notes (${Math.ceil(source.windowSeconds / 3600)} hours back from ${source.authorCount} npubs)...`
            : 'Loading...'}
        </p>
      ) : assembly.notes.length === 0 ? (
        <EmptyState kind={kind} assembly={assembly} hasSource={!!source} />
      ) : (
        <Grid assembly={assembly} columns={columns} tab={tab} onMore={onSentinel} />
      )}
      {feed.loadingMore && <p className="text-sm text-muted">Loading more notes…</p>}
      <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-2 border-t border-border bg-background py-2 text-sm" data-status-bar="">
        <span title="Notes in this feed you can scroll to (not dismissed or filtered)">Visible {assembly.stats.visible}</span>
        <span title="Notes you dismissed (including blank placeholders not yet consolidated)">Dismissed {assembly.stats.dismissed}</span>
        <span title="Notes hidden by the current kind, hashtag, or content filters">Filtered {assembly.stats.filtered}</span>
        <span title="Every note fetched for this board, including dismissed/filtered ones">Cached {feed.notes.length}</span>
        <Button size="sm" variant="outline" title="Load 25 unread notes" onClick={() => loadMore(25)}>
          +25
        </Button>
        <Button size="sm" variant="outline" title="Load 100 unread notes" onClick={() => loadMore(100)}>
          +100
        </Button>
        <Button size="sm" variant="outline" onClick={loadNewer}>
          Load all newer notes
        </Button>
        {feed.retry && (
          <Button size="sm" variant="secondary" onClick={() => loadMore(25)}>
            Retry
          </Button>
        )}
        <span className="flex items-center gap-1">
          <Button size="sm" variant="ghost" aria-label="Fewer columns" onClick={() => setColumns(columns - 1)}>
            -
          </Button>
          <span data-columns={columns}>{columns}</span>
          <Button size="sm" variant="ghost" aria-label="More columns" onClick={() => setColumns(columns + 1)}>
            +
          </Button>
        </span>
        {feed.message && (
          <span role="status" data-feed-message="" className="whitespace-pre-line text-muted">
            {feed.message}
          </span>
        )}
      </footer>
        </>
      )}
    </section>
  );
}

function EmptyState({ kind, assembly }: { kind: string; assembly: Assembly; hasSource: boolean }) {
  let title = 'No notes found yet.';
  let hint = '';
  if (assembly.allDismissed) title = `All ${assembly.stats.total} fetched notes were previously dismissed.`;
  else if (kind === 'board') hint = "Try again, or check this sorvaline's followers and relays.";
  else if (kind === 'follows') hint = 'Check your relays, or follow more people.';
  else if (kind === 'relay') title = 'No notes found on this relay.';
  else if (kind === 'person') hint = "Try again, or check this person's relays.";
  else if (kind === 'me') hint = 'Try again, or check your relays and the filters above.';
  return (
    <div className="rounded-lg border border-dashed border-border p-8 text-center" data-empty="">
      <p className="font-medium">{title}</p>
      {hint && <p className="text-sm text-muted">{hint}</p>}
    </div>
  );
}
