// The board view: tab row, header, status bar and the columns of the active tab.
// Long file: the rest is one component, BoardView, whose hooks and handlers all
// share the active tab's state (the tab, its feed, its assembly, its dialogs);
// cut apart, that state would only travel between files. The grid, its columns
// and the loading and empty states are in BoardGrid.tsx.
import type { NostrEvent } from '@nostrify/types';
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { advanceQueryEpoch, errorText } from '../bridge';
import { pageSizes, useAutofetch, useBoardBackground, useNewerLoader, useOwnNotes, useTabFeed, viewWindow } from '../feed';
import { NotificationTabBadge, NotificationsPane, isNotificationTab, notificationTabs, refreshNotificationCount, refreshNotificationList } from '../notifications';
import { kickUnresolvedSweep, useKnownNotes } from '../threads';
import { PinToBoardDialog, pinToBoard, togglePinWithNotice, useAutoConsolidate, useBoardDismissals, usePinnedNotes, usePins } from '../saved';
import { useNostr } from '../relay';
import { toast } from '../ui/notices';
import { ZapDialog } from '../zaps';
import { OnboardingPreferences } from '../settings';
import { openCompose } from '../compose';
import { STORAGE_KEYS, idbReady, useDeviceStoredValue, useStoredValue } from '../storage';
import { Button } from '../ui/input';
import { ProfileCard, openProfileEditor } from '../profile';
import { useFollows, useMutes } from '../social';
import { DiscoverView, SearchTabButtons, SearchTabView, hiddenWhileOnboarding, useDiscoverTabs, useOnboarding, useSearchTabs } from '../discover';
import type { SearchDisplay } from '../discover';
import { clearCustomFeedCache } from '../storage';
import { BoardEditor, RemoveDialog, removeBoardText } from './BoardEditor';
import { BoardHeader } from './BoardHeader';
import { FeedStats } from './FeedStats';
import { FilterPanel } from './FilterPanel';
import { JumpButtons } from './JumpButtons';
import { SinglePersonPrompt } from './SinglePersonPrompt';
import { StatusBar } from './StatusBar';
import { TabBar } from './TabBar';
import type { TabEntry } from './TabBar';
import { useResizeRestore, useScrollPositions } from './useBoardScroll';
import { meLoadingText } from './viewText';
import type { FeedStatsInput } from './viewText';
import { assembleBoard, assembleTab } from './assembly';
import { displayFiltered } from './displayFilter';
import { BoardCardActionsContext } from './BoardCard';
import type { BoardCardActions } from './BoardCard';
import { clampColumns, isMobileLayout } from './columns';
import { EmptyState, Grid, LoadingGrid } from './BoardGrid';
import type { CardContext } from './BoardGrid';
import { FILTER_KEYS, hiddenKeys, readFilterSettings } from './filterSettings';
import type { FilterSettings } from './filterSettings';
import { useProfileBoardEvents } from './profileEvents';
import { useBoardExtras, useSingleFeed } from './useBoardExtras';
import { SavedTab } from './SavedTab';
import { effectiveScope, readBoards } from './record';
import type { Board } from './record';
import { tabSource } from './tabSource';
import { boardTabKey, initialTab, openHashtagBoard, parseTabKey, readDragPayload, relayTabLabel, reorder, rssTabLabel, shortNpub } from './tabs';
import { useFriendsMigration, useStoredTabAdoption } from './useTabStart';
import { filterTabType, makeDismissedTest, makeVisibilityTest } from './visibility';
import type { TabKind } from './visibility';

export { ColumnBoundary } from './BoardGrid';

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

function hasSessionTab(): boolean {
  try {
    return sessionStorage.getItem(STORAGE_KEYS.ACTIVE_TAB) !== null || sessionStorage.getItem('sorvaline:new-user') !== null;
  } catch {
    return false;
  }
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

export interface BoardViewProps {
  hashtag?: string | null;
  /** Counts the requests to open `hashtag`: the same tag asked for again opens its board again. */
  hashtagRequest?: number;
  /** Seconds until the next automatic fetch (the autofetch timer supplies it); null hides the countdown. */
  autofetchCountdown?: number | null;
  /** Consolidates blank placeholders (the dismissal feature supplies it). */
  onConsolidate?: () => void;
  /** Keeps the status bar visible (a backup is saving or being checked). */
  statusBarBusy?: boolean;
}

type RemoveRequest = { type: 'board'; id: string } | { type: 'relay'; url: string } | { type: 'rss'; url: string };

export function BoardView({ hashtag, hashtagRequest = 0, autofetchCountdown = null, onConsolidate, statusBarBusy }: BoardViewProps) {
  const { user, publish } = useNostr();
  const queryClient = useQueryClient();
  const pubkey = user?.pubkey ?? null;
  const follows = useFollows();
  const [zapNote, setZapNote] = useState<NostrEvent | null>(null);
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const deleteNote = useCallback(
    (note: NostrEvent) => {
      publish({ kind: 5, content: '', tags: [['e', note.id], ['k', String(note.kind)]] }).then(
        () => toast({ title: 'Deletion requested', duration: 4_000 }),
        (e: unknown) => toast({ title: 'Could not send the deletion request', description: errorText(e), variant: 'destructive' }),
      );
    },
    [publish],
  );
  const [rawBoards, setRawBoards] = useStoredValue<unknown>(STORAGE_KEYS.CUSTOM_FEEDS, [], JOIN_STORED);
  const boards = useMemo(() => readBoards(rawBoards), [rawBoards]);
  const [rawRelayTabs, setRelayTabs] = useStoredValue<unknown>(STORAGE_KEYS.BROWSE_RELAYS, [], JOIN_STORED);
  const [rawRssTabs, setRssTabs] = useStoredValue<unknown>(STORAGE_KEYS.RSS_FEEDS, [], JOIN_STORED);
  const relayTabs = useMemo(() => stringList(rawRelayTabs).filter((u) => /^wss?:\/\//.test(u)), [rawRelayTabs]);
  const rssTabs = useMemo(() => stringList(rawRssTabs), [rawRssTabs]);
  const [rawTabFilters, setTabFilters] = useStoredValue<Record<string, unknown>>(STORAGE_KEYS.TAB_FILTERS, {}, JOIN_STORED);
  const [multiplier] = useDeviceStoredValue<number>(STORAGE_KEYS.FEED_LIMIT_MULTIPLIER, 1);
  // Kept per device class (a phone and a desktop differ), read with the plain key as the stand-in.
  const [defaultColumns] = useDeviceStoredValue<number>(STORAGE_KEYS.DEFAULT_COLUMN_COUNT, 3);
  const [globalAutofetch] = useDeviceStoredValue<boolean>(STORAGE_KEYS.AUTOFETCH, false);
  const [globalAutofetchSmall] = useDeviceStoredValue<boolean>(STORAGE_KEYS.AUTOFETCH_SMALL, false);
  const [globalLoadAll] = useDeviceStoredValue<boolean>(STORAGE_KEYS.LOAD_ALL_MEDIA, false);
  const [globalLoadAllSmall] = useDeviceStoredValue<boolean>(STORAGE_KEYS.LOAD_ALL_MEDIA_SMALL, false);
  const [globalConsolidate] = useDeviceStoredValue<boolean>(STORAGE_KEYS.AUTO_CONSOLIDATE, false);
  const [globalScrollTop] = useDeviceStoredValue<boolean>(STORAGE_KEYS.AUTO_SCROLL_TOP, false);
  const [autofetchSeconds] = useStoredValue<number>(STORAGE_KEYS.AUTOFETCH_INTERVAL_SECS, 120);
  const [showFeedStats] = useStoredValue<boolean>(STORAGE_KEYS.SHOW_FEED_STATS, true);
  const [collapseReactions] = useStoredValue<boolean>(STORAGE_KEYS.COLLAPSE_REACTIONS, true);
  const [tab, setTab] = useState(readSessionTab);
  const [storedTab, setStoredTab] = useStoredValue<string>(STORAGE_KEYS.ACTIVE_TAB, 'me');
  const [hadSessionValue] = useState(hasSessionTab);
  /** Set once the user (or a link) chose a tab: a stored tab arriving later does not replace it. */
  const chosen = useRef(false);
  const mobile = useMobileLayout();
  const [allowance, setAllowance] = useState(0);
  // Asking for more ("+25", "+100", the auto-fill) lifts the render cap until the tab changes.
  const [revealAll, setRevealAll] = useState(false);
  const [editor, setEditor] = useState<{ open: boolean; id?: string }>({ open: false });
  const [removing, setRemoving] = useState<RemoveRequest | null>(null);
  const [storageReady, setStorageReady] = useState(false);
  useEffect(() => {
    let live = true;
    void idbReady.then(() => live && setStorageReady(true));
    return () => {
      live = false;
    };
  }, []);

  // The tab last asked for: while its render is pending, `tab` still names the
  // one before, and a click on that one must switch back rather than reload it.
  const shownTab = useRef(tab);
  const show = useCallback((key: string) => {
    // A new tab: reads the left tab still has waiting in the limiter are dropped.
    if (key !== shownTab.current) advanceQueryEpoch();
    shownTab.current = key;
    try {
      sessionStorage.setItem(STORAGE_KEYS.ACTIVE_TAB, key);
    } catch {
      // the session store may be unavailable
    }
    startTransition(() => {
      setTab(key);
      setAllowance(0);
      setRevealAll(false);
    });
  }, []);
  const choose = useCallback(
    (key: string) => {
      chosen.current = true;
      setStoredTab(key);
      show(key);
    },
    [setStoredTab, show],
  );

  // A hashtag from the route opens (or makes) its board. The request stands
  // until the user picks a tab: the account's stored boards may arrive after
  // it (at start-up the account's data is moved in), and the board is then
  // made again in the list that arrived.
  // The request waits for page storage, so it finds the stored boards.
  const pendingHashtag = useRef<{ tag: string; noticed: boolean } | null>(null);
  useEffect(() => {
    pendingHashtag.current = hashtag ? { tag: hashtag, noticed: false } : null;
    if (hashtag) chosen.current = true;
  }, [hashtag, hashtagRequest]);
  useEffect(() => {
    const wanted = pendingHashtag.current;
    if (!wanted || !storageReady) return;
    const r = openHashtagBoard(boards, wanted.tag);
    if (!r) {
      pendingHashtag.current = null;
      return;
    }
    if (r.created) setRawBoards((current: unknown) => openHashtagBoard(readBoards(current), wanted.tag)?.boards ?? current);
    if (!wanted.noticed) {
      wanted.noticed = true;
      const tag = r.board.hashtags[0] ?? wanted.tag;
      toast(r.created ? { title: 'Sorvaline created', description: `New sorvaline for #${tag}` } : { title: `Opened #${tag}` });
    }
    const key = boardTabKey(r.board.id);
    if (key !== tab) choose(key);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hashtag, hashtagRequest, boards, storageReady]);
  useStoredTabAdoption({ storageReady, storedTab, chosen, hadSessionValue, tab, open: show });
  const pickTab = useCallback(
    (key: string) => {
      pendingHashtag.current = null;
      choose(key);
    },
    [choose],
  );

  useProfileBoardEvents(boards, setRawBoards, pickTab);
  useFriendsMigration(storageReady, setRawBoards, tab, pickTab);
  useScrollPositions(tab);
  useResizeRestore();

  const ref = parseTabKey(tab);
  const kind = TAB_KIND[ref.type] ?? 'other';
  const board: Board | undefined = ref.type === 'board' ? boards.find((b) => b.id === ref.id) : undefined;
  const settings: FilterSettings = useMemo(
    () => (board ? board.filterSettings ?? {} : readFilterSettings(rawTabFilters[tab])),
    [board, rawTabFilters, tab],
  );
  const tabType = filterTabType(kind as TabKind);
  const columns = mobile ? clampColumns(settings.columnCountSmall, 1) : clampColumns(settings.columnCount, clampColumns(defaultColumns, 3));
  const sizes = pageSizes(mobile, multiplier, columns);
  const { mutedPubkeys } = useMutes();
  const muted = useMemo(() => new Set<string>(mutedPubkeys), [mutedPubkeys]);
  const onboarding = useOnboarding();
  useDiscoverTabs(onboarding, pubkey, tab, pickTab);
  const searchRecord = useSearchTabs().find((r) => ref.type === 'search' && r.id === ref.id);
  // Tabs that draw their own pane in place of the board's header, grid and status bar.
  const ownPane = isNotificationTab(tab) || kind === 'discover' || (kind === 'search' && !!searchRecord);
  const dismissal = useBoardDismissals();
  const pins = usePins();
  const pinned = usePinnedNotes();
  const pinnedIds = pinned.pinnedIds;
  const pinnedSet = useMemo(() => new Set(pinnedIds), [pinnedIds]);
  const [pinNote, setPinNote] = useState<NostrEvent | null>(null);
  const contacts = follows.contacts;
  const source = useMemo(
    () => tabSource({ tab, boards, user: pubkey, contacts: contacts ?? [], muted, limit: sizes.queryLimit, multiplier }),
    [tab, boards, pubkey, contacts, muted, sizes.queryLimit, multiplier],
  );
  // Parents and reaction targets the cards found: replies and reactions are judged by them.
  const known = useKnownNotes();
  const visible = useMemo(
    () =>
      makeVisibilityTest({
        tab: kind as TabKind,
        user: pubkey,
        muted,
        pinned: pinnedSet,
        saved: dismissal.saved,
        dismissals: dismissal.dismissals,
        settings,
        board: board ? { ...board } : undefined,
        lookup: known,
      }),
    [kind, pubkey, muted, pinnedSet, settings, board, dismissal.saved, dismissal.dismissals, known],
  );
  const dismissedTest = useMemo(
    () => makeDismissedTest({ tab: kind as TabKind, pinned: pinnedSet, dismissals: dismissal.dismissals, settings }),
    [kind, pinnedSet, dismissal.dismissals, settings],
  );
  const feed = useTabFeed(source, sizes.pageLimit, visible, dismissedTest);
  const extras = useBoardExtras(board, sizes.pageLimit, multiplier);
  // A standalone RSS tab shows its one feed.
  const singleFeed = useSingleFeed(ref.type === 'rss' ? ref.url : null);
  // "Include my notes": the user's recent notes, with their pinned ones.
  const includeOwn = settings.showOwnNotes === true && kind !== 'me' && kind !== 'discover';
  const fetchedOwn = useOwnNotes(pubkey, includeOwn, source?.windowSeconds ?? 0);
  const ownNotes = useMemo(
    () => (includeOwn ? [...fetchedOwn, ...pinned.pinnedNotes.filter((e) => e.pubkey === pubkey)] : undefined),
    [includeOwn, fetchedOwn, pinned.pinnedNotes, pubkey],
  );

  const now = Math.floor(Date.now() / 1000);
  // Only a board of people has a view window: older notes show by its allowance, which the auto-fill fills.
  const boardWindow = board && /follows$/.test(effectiveScope(board)) ? viewWindow({ kind: 'people-board', people: source?.authorCount ?? 0 }, multiplier) : 0;
  const assembled = useMemo(() => {
    const src = board ? assembleBoard(board, feed.notes, extras.hashtagNotes, extras.rssNotes, console.log) : ref.type === 'rss' ? singleFeed.notes : feed.notes;
    return assembleTab({
      tab: kind as TabKind,
      now,
      source: src,
      newer: feed.newer,
      reveal: feed.coverage?.reveal ?? null,
      viewWindow: board ? 0 : viewWindow(kind === 'me' ? { kind: 'me' } : kind === 'person' ? { kind: 'person' } : { kind: 'other' }, multiplier),
      user: pubkey,
      muted,
      pinned: pinnedSet,
      pinnedNotes: kind === 'me' ? pinned.pinnedNotes : undefined,
      ownNotes,
      boardLoading: !!board && feed.loading,
      settings,
      dismissals: dismissal.dismissals,
      saved: dismissal.saved,
      savedSession: dismissal.savedSession,
      board,
      collapseReactions: collapseReactions !== false,
      singlePersonBoard: !!board && board.pubkeys.length === 1 && effectiveScope(board) === 'some-follows',
      boardAllowance: allowance,
      windowStart: feed.windowStart,
      known,
      boardWindow,
    });
    // `now` moves with the notes; recomputing on every second is not needed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [board, feed.notes, extras.hashtagNotes, extras.rssNotes, feed.newer, feed.coverage, feed.windowStart, known, kind, pubkey, muted, pinnedSet, pinned.pinnedNotes, ownNotes, feed.loading, settings, allowance, multiplier, boardWindow, source, dismissal, collapseReactions, singleFeed.notes]);
  const feedLoadMore = feed.loadMore;
  const revealMore = useCallback(
    (n: number) => {
      setRevealAll(true);
      void feedLoadMore(n);
    },
    [feedLoadMore],
  );
  const assembly = useBoardBackground(assembled, { pageLimit: sizes.pageLimit, allowance: boardWindow > 0 ? allowance : 0, loading: feed.loading || feed.loadingMore, hasMore: feed.hasMore, loadMore: revealMore });

  const autoScrollTop = settings.autoScrollTop ?? globalScrollTop;
  const autoConsolidate = settings.autoConsolidate ?? globalConsolidate;
  const orderedIds = useMemo(() => assembly.notes.map((n) => n.id), [assembly.notes]);
  const consolidate = useCallback(() => void dismissal.consolidate(orderedIds, assembly.blanks), [dismissal, orderedIds, assembly.blanks]);
  useAutoConsolidate(autoConsolidate === true, orderedIds[0], orderedIds, assembly.blanks, dismissal.consolidate);
  const cardActions = useMemo<BoardCardActions>(
    () => ({
      pinned: pinnedSet,
      onPin: (note) => void togglePinWithNotice(pins, note.id),
      onPinToBoard: (note) => setPinNote(note),
      onDismiss: (note) => dismissal.dismiss(note.id),
      // The thread's recorded reactions, zaps and reposts go with it.
      onDismissThread: (note) =>
        dismissal.dismissThread(note, assembly.notes, (id) => {
          const g = assembly.engagement.get(id);
          return g ? [...g.reactions, ...g.zaps, ...g.reposts] : [];
        }),
    }),
    [pinnedSet, pins, dismissal, assembly.notes, assembly.engagement],
  );
  const autofetchTimer = useAutofetch({ settings, mobile, tab, busy: feed.loadingMore || feed.loadingNewer, loadNewer: () => void newer(false), onSecondTick: () => void refreshNotificationCount(queryClient) });
  const newer = useNewerLoader({ tab, autoScrollTop, autofetchOn: autofetchTimer.on, scrollTargetId: feed.scrollTargetId, clearScrollTarget: feed.clearScrollTarget, loadNewer: feed.loadNewer });
  const loadNewer = useCallback(() => void newer(true), [newer]);

  // New fresh notes: with scroll-to-top on, the page goes smoothly to the top
  // (after the automatic consolidation when that is on too).
  const newestFresh = feed.newer[0]?.id;
  useEffect(() => {
    if (!newestFresh || !autoScrollTop) return;
    const t = setTimeout(() => window.scrollTo({ top: 0, behavior: 'smooth' }), autoConsolidate ? 300 : 150);
    return () => clearTimeout(t);
    // Only a change of the newest fresh note starts it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [newestFresh]);
  const loadMore = useCallback(
    (n: number) => {
      setAllowance((a) => a + n);
      setRevealAll(true);
      void extras.loadMore(n);
      void feed.loadMore(n);
    },
    [feed, extras],
  );
  const onSentinel = useCallback(() => {
    if (!feed.loadingMore && feed.hasMore && assembly.notes.length > 0) void feed.loadMore(sizes.pageLimit);
  }, [feed, assembly.notes.length, sizes.pageLimit]);

  /** Writes a change of the active tab's settings: into the board record, else under the tab filters. */
  const updateSettings = useCallback(
    (next: FilterSettings) => {
      if (board) setRawBoards(boards.map((b) => (b.id === board.id ? { ...b, filterSettings: next } : b)));
      else setTabFilters({ ...rawTabFilters, [tab]: next });
    },
    [board, boards, setRawBoards, setTabFilters, rawTabFilters, tab],
  );
  const patch = (p: FilterSettings) => updateSettings({ ...settings, ...p });

  const loadAllMedia = mobile ? settings.loadAllMediaSmall ?? globalLoadAllSmall : settings.loadAllMedia ?? globalLoadAll;
  const autofetch = mobile ? settings.autofetchSmall ?? globalAutofetchSmall : settings.autofetch ?? globalAutofetch;
  const cardCtx = useMemo<CardContext>(
    () => ({
      tab: kind as TabKind,
      user: pubkey,
      hashtags: board?.hashtags ?? [],
      loadAllMedia,
      showDismissed: !!settings.showDismissed,
      onZap: setZapNote,
      onDelete: deleteNote,
    }),
    [kind, pubkey, board?.hashtags, loadAllMedia, settings.showDismissed, deleteNote],
  );

  const setColumns = (n: number) => patch({ [mobile ? 'columnCountSmall' : 'columnCount']: Math.max(1, Math.min(9, n)) });

  const confirmRemove = () => {
    const r = removing;
    setRemoving(null);
    if (!r) return;
    if (r.type === 'board') {
      if (!boards.some((b) => b.id === r.id)) return;
      setRawBoards(boards.filter((b) => b.id !== r.id));
    } else if (r.type === 'relay') {
      setRelayTabs(relayTabs.filter((u) => u !== r.url));
    } else {
      setRssTabs(rssTabs.filter((u) => u !== r.url));
      toast({ title: 'RSS feed removed', duration: 3_000 });
    }
    pickTab('me');
  };

  const tabs: TabEntry[] = [
    { key: 'me', label: 'Me' },
    ...notificationTabs(pubkey).map((t) => ({ ...t, badge: <NotificationTabBadge tab={t.key} active={t.key === tab} /> })),
    ...(pubkey || tab === 'all-follows' ? [{ key: 'all-follows', label: mobile ? 'Follows' : 'All Follows' }] : []),
    ...(pubkey ? [{ key: 'discover', label: 'Discover' }] : []),
    ...(pubkey || tab === 'saved' ? [{ key: 'saved', label: `Saved ${dismissal.saved.size}` }] : []),
    ...boards.map((b, i) => ({ key: boardTabKey(b.id), label: b.title || 'Untitled', group: 'sorvalines' as const, index: i, boardId: b.id })),
    ...relayTabs.map((u, i) => ({ key: u, label: relayTabLabel(u), group: 'relays' as const, index: i })),
    ...rssTabs.map((u, i) => ({ key: `rss:${u}`, label: rssTabLabel(u), group: 'rss' as const, index: i })),
    ...(ref.type === 'person' ? [{ key: tab, label: shortNpub(ref.pubkey) }] : []),
  ].filter((t) => !onboarding.active || !hiddenWhileOnboarding(t.key));
  const dropOn = (t: TabEntry, payload: string) => {
    const p = readDragPayload(payload);
    if (!p || p.group !== t.group || t.index === undefined) return;
    if (p.group === 'sorvalines') {
      const next = reorder(boards, p.index, t.index);
      if (next !== boards) setRawBoards(next);
    } else if (p.group === 'relays') {
      const next = reorder(relayTabs, p.index, t.index);
      if (next !== relayTabs) setRelayTabs(next);
    } else {
      const next = reorder(rssTabs, p.index, t.index);
      if (next !== rssTabs) setRssTabs(next);
    }
  };

  const everyKeyHidden = hiddenKeys(settings, tabType).length >= FILTER_KEYS.length;
  const panel = (
    <FilterPanel
      settings={settings}
      tabType={tabType}
      board={kind === 'board'}
      ownNotes={kind !== 'me' && kind !== 'discover'}
      pinSwitches={kind === 'me'}
      counts={assembly.categoryCounts}
      hashtagChips={assembly.hashtagChips}
      onChange={updateSettings}
    />
  );
  // Search results are not assembled as a board tab: the display filter of the
  // tab's settings runs over them, with its panel under the search controls.
  const searchDisplay = useCallback<SearchDisplay>(
    (notes) => {
      const r = displayFiltered(notes, settings, 'search');
      return {
        shown: r.shown,
        panel: <FilterPanel settings={settings} tabType="search" counts={r.categoryCounts} hashtagChips={r.hashtagChips} onChange={updateSettings} />,
      };
    },
    [settings, updateSettings],
  );
  const coverageState: FeedStatsInput['coverage'] = !feed.coverage
    ? 'none'
    : feed.coverage.floor <= now - (source?.windowSeconds ?? 0) && !feed.coverage.pendingOlder && !feed.coverage.pendingNewer
      ? 'complete'
      : 'partial';
  const times = useMemo(() => {
    let newest: number | null = null;
    let oldest: number | null = null;
    const authors = new Set<string>();
    for (const n of feed.notes) {
      if (newest === null || n.created_at > newest) newest = n.created_at;
      if (oldest === null || n.created_at < oldest) oldest = n.created_at;
      authors.add(n.pubkey);
    }
    return { newest, oldest, authors: authors.size };
  }, [feed.notes]);
  const loadingText = kind === 'me' && assembly.notes.length === 0 && (feed.loading || pinned.resolving)
    ? meLoadingText({ pinStatus: pinned.pinnedNotesStatus, resolvingPins: pinned.resolving, notesLoading: feed.loading, showUnpinned: settings.showUnpinned !== false })
    : (feed.loading || singleFeed.loading) && assembly.notes.length === 0
    ? source && source.authorCount > 0
      ? `Loading notes (${Math.ceil(source.windowSeconds / 3600)} hours back from ${source.authorCount} npubs)...`
      : 'Loading...'
    : null;

  return (
    <section
      className="mx-auto flex w-full max-w-screen-2xl flex-col gap-3 px-3 py-3 sm:px-4"
      data-board-view=""
      data-board={board ? board.title : ''}
      data-mobile={mobile ? 'true' : 'false'}
    >
      <TabBar
        tabs={tabs}
        active={tab}
        mobile={mobile}
        onChoose={(key) => (key !== shownTab.current ? pickTab(key) : isNotificationTab(key) ? void refreshNotificationList(queryClient) : (loadNewer(), kickUnresolvedSweep(true)))}
        onDrop={dropOn}
        onNewBoard={() => setEditor({ open: true })}
        onEditBoard={(id) => setEditor({ open: true, id })}
        onRemoveBoard={(id) => setRemoving({ type: 'board', id })}
        boardsLoading={!storageReady}
        trailing={<SearchTabButtons tab={tab} onPick={pickTab} />}
      />
      {ownPane ? null : kind === 'me' && pubkey ? (
        <ProfileCard pubkey={pubkey} filterPanel={panel} onEditProfile={openProfileEditor} />
      ) : (
        <>
          <BoardHeader
            kind={kind}
            tab={tab}
            board={board}
            contacts={contacts?.length ?? 0}
            collapsed={!!settings.infoCollapsed}
            onCollapse={(v) => patch({ infoCollapsed: v })}
            filteredAway={assembly.filteredAway}
            rssLoading={extras.rssLoading}
            progress={kind === 'follows' && feed.loading ? 'Loading...' : null}
            loadingMore={feed.loadingMore}
            onEdit={() => board && setEditor({ open: true, id: board.id })}
            onRemove={() => setRemoving(board ? { type: 'board', id: board.id } : { type: 'relay', url: tab })}
            onOlderHours={() => void feed.loadMore(sizes.pageLimit)}
          />
          {board && (
            <SinglePersonPrompt
              board={board}
              onEdit={() => setEditor({ open: true, id: board.id })}
              onOpenPerson={() => {
                const person = board.pubkeys[0]!;
                setRawBoards(boards.filter((b) => b.id !== board.id));
                pickTab(person);
              }}
            />
          )}
          {kind === 'follows' && showFeedStats && (
            <FeedStats
              cached={feed.notes.length}
              visible={assembly.stats.visible}
              coverage={coverageState}
              building={feed.loading}
              active={times.authors}
              selected={source?.authorCount}
              follows={contacts?.length}
              newest={times.newest}
              oldest={times.oldest}
              floor={feed.coverage?.floor ?? null}
            />
          )}
          {panel}
        </>
      )}
      {board && settings.showDismissed && (
        <div className="flex items-center gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-1.5 text-xs">
          Showing dismissed notes on this sorvaline for recovery.
          <Button size="sm" variant="outline" className="ml-auto" onClick={() => patch({ showDismissed: false })}>
            Hide dismissed
          </Button>
        </div>
      )}
      {feed.loadingNewer && <p className="text-center text-xs text-muted">Loading newer notes…</p>}
      {kind === 'discover' ? (
        <DiscoverView onboarding={onboarding} onOpenTab={pickTab} columns={columns} onOnboardingFinished={() => setPreferencesOpen(true)} />
      ) : kind === 'search' && searchRecord ? (
        <SearchTabView record={searchRecord} columns={columns} display={searchDisplay} />
      ) : isNotificationTab(tab) ? (
        <NotificationsPane key={tab} tab={tab} columns={columns} onColumns={setColumns} />
      ) : kind === 'saved' ? (
        <SavedTab columns={columns} />
      ) : loadingText ? (
        <LoadingGrid columns={columns} text={loadingText} />
      ) : assembly.notes.length === 0 ? (
        <EmptyState kind={kind} assembly={assembly} everyKeyHidden={everyKeyHidden} settings={settings} />
      ) : (
        <BoardCardActionsContext.Provider value={cardActions}>
          <Grid assembly={assembly} columns={columns} tab={tab} revealAll={revealAll} onMore={onSentinel} ctx={cardCtx} />
        </BoardCardActionsContext.Provider>
      )}
      {feed.loadingMore && <p className="text-center text-xs text-muted">Loading more notes…</p>}
      {!ownPane && <StatusBar
        stats={assembly.stats}
        cached={feed.notes.length}
        loadingText={feed.loading || feed.loadingMore || feed.loadingNewer ? (loadingText ?? (feed.loadingNewer ? 'Loading newer notes…' : feed.loadingMore ? 'Loading more notes…' : 'Loading...')) : null}
        message={feed.message}
        retry={feed.retry}
        onRetry={() => loadMore(25)}
        pagingDisabled={kind === 'saved' || kind === 'search'}
        onMore={loadMore}
        onNewer={loadNewer}
        autofetch={autofetch}
        autofetchSeconds={autofetchSeconds}
        autofetchCountdown={autofetchCountdown ?? autofetchTimer.secondsLeft}
        onAutofetch={(v) => patch(mobile ? { autofetchSmall: v } : { autofetch: v })}
        autoConsolidate={autoConsolidate}
        onAutoConsolidate={(v) => patch({ autoConsolidate: v })}
        autoScrollTop={autoScrollTop}
        onAutoScrollTop={(v) => patch({ autoScrollTop: v })}
        loadAllMedia={loadAllMedia}
        onLoadAllMedia={(v) => patch(mobile ? { loadAllMediaSmall: v } : { loadAllMedia: v })}
        blanks={assembly.blanks.size}
        onConsolidate={onConsolidate ?? consolidate}
        columns={columns}
        onColumns={setColumns}
        forceVisible={statusBarBusy}
      />}
      <JumpButtons singleColumn={columns === 1} />
      <ZapDialog open={zapNote !== null} onOpenChange={(o) => !o && setZapNote(null)} note={zapNote} />
      <OnboardingPreferences open={preferencesOpen} setOpen={setPreferencesOpen} onDone={() => setPreferencesOpen(false)} />
      <PinToBoardDialog
        note={pinNote}
        pinned={pinNote ? pinnedSet.has(pinNote.id) : false}
        onClose={() => setPinNote(null)}
        pin={(n, repin) => void pinToBoard(pins, n, repin)}
        compose={(n, published) => openCompose({ quotedEvent: n, onPublished: () => published() })}
      />
      {editor.open && (
        <BoardEditor
          open
          board={editor.id ? boards.find((b) => b.id === editor.id) : undefined}
          boards={boards}
          onClose={() => setEditor({ open: false })}
          onSave={(next, saved, created) => {
            setRawBoards(next);
            if (!created) clearCustomFeedCache(saved.id);
            if (created) pickTab(boardTabKey(saved.id));
          }}
        />
      )}
      <RemoveDialog
        open={removing !== null}
        title={removing?.type === 'board' ? 'Remove sorvaline?' : removing?.type === 'relay' ? 'Remove relay?' : 'Remove RSS feed?'}
        text={
          removing?.type === 'board'
            ? removeBoardText(boards.find((b) => b.id === removing.id))
            : removing
              ? `"${removing.type === 'relay' ? relayTabLabel(removing.url) : rssTabLabel(removing.url)}" will be removed from your tabs.`
              : ''
        }
        onCancel={() => setRemoving(null)}
        onConfirm={confirmRemove}
      />
    </section>
  );
}

/** Board and tab lists: a change made while page storage loads joins the stored list. */
const JOIN_STORED = { joinStored: true } as const;

const stringList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
