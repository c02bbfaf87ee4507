// One provider for the page's saved, pinned and dismissed notes: the
// dismissal state, the bookmark list, the categories and the pin list, each
// kept in one page-wide object that components read through hooks.
import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { ReactNode } from 'react';
import { toast } from '../ui/notices';
import { addCloseFlushTask } from '../desktop';
import { useNostr } from '../relay';
import type { ProviderUser } from '../relay';
import {
  STORAGE_KEYS,
  addStorageListener,
  clearStoredTombstones,
  getStoredTombstones,
  idbGetSync,
  idbIsReady,
  idbReady,
  idbSetSync,
  idbSettled,
  useStoredValue,
} from '../storage';
import { BookmarkList, PUBLISH_ERROR_FALLBACK, PUBLISH_ERROR_TITLE } from './bookmarks';
import { CategoryStore } from './categories';
import { DismissalState } from './dismissal';
import type { ListStore } from './dismissal';
import { bookmarkIo, categoryIo, pinIo } from './io';
import { BOOKMARKS_MIGRATED_KEY, LIST_KEYS, parseIdList } from './lists';
import { PinStore } from './pins';

export const BOOKMARK_SYNC_EVENT = 'sorvaline:bookmark-sync';
export const BOOKMARK_PUBLISH_ERROR_EVENT = 'sorvaline:bookmark-publish-error';

export interface BookmarkSyncDetail {
  noteId: string;
  action: 'add' | 'remove';
}

const localLists: ListStore = {
  read: (key) => parseIdList(idbGetSync(key)),
  write: (key, ids) => {
    try {
      idbSetSync(key, JSON.stringify(ids));
    } catch {
      // the page keeps its in-memory lists
    }
  },
};

const sessionLists: ListStore = {
  read: (key) => {
    try {
      return parseIdList(sessionStorage.getItem(key));
    } catch {
      return [];
    }
  },
  write: (key, ids) => {
    try {
      sessionStorage.setItem(key, JSON.stringify(ids));
    } catch {
      // the session store may be full or unavailable
    }
  },
};

function clearRemovalRecords(ids: readonly string[]): void {
  clearStoredTombstones(STORAGE_KEYS.COLLAPSED_NOTES, ids);
  clearStoredTombstones(STORAGE_KEYS.BOOKMARK_IDS, ids);
}

function removalRecords(): Record<string, number> {
  const map = getStoredTombstones();
  const out: Record<string, number> = { ...(map[STORAGE_KEYS.COLLAPSED_NOTES] ?? {}) };
  for (const [id, t] of Object.entries(map[STORAGE_KEYS.BOOKMARK_IDS] ?? {})) out[id] = Math.max(out[id] ?? 0, t);
  return out;
}

const timers = {
  setTimer: (fn: () => void, ms: number): unknown => setTimeout(fn, ms),
  clearTimer: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

function readFlag(key: string): boolean {
  return idbGetSync(key) === 'true' || idbGetSync(key) === '"true"';
}

function readJson<T>(key: string, fallback: T): T {
  const text = idbGetSync(key);
  if (!text) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export interface SavedContextValue {
  dismissals: DismissalState;
  bookmarks: BookmarkList;
  categories: CategoryStore;
  pins: PinStore;
  /** The signed-in user, or null. */
  user: ProviderUser | null;
}

const SavedContext = createContext<SavedContextValue | null>(null);

let repaired = false;

/** Builds the page's lists; `userRef` answers the current user whenever a list needs relays. */
export function createSavedLists(
  getUser: () => ProviderUser | null,
  getPool: () => Parameters<typeof bookmarkIo>[0],
): Omit<SavedContextValue, 'user'> {
  const dismissals = new DismissalState({
    now: Date.now,
    local: localLists,
    session: sessionLists,
    bookmarkSync: (noteId, action) => {
      window.dispatchEvent(new CustomEvent<BookmarkSyncDetail>(BOOKMARK_SYNC_EVENT, { detail: { noteId, action } }));
    },
    clearRemovalRecords,
    log: (m) => console.log(m),
    storageReady: idbIsReady,
    ...timers,
  });
  const bookmarks = new BookmarkList({
    io: () => {
      const u = getUser();
      return u ? bookmarkIo(getPool(), u) : null;
    },
    now: Date.now,
    readLocal: () => localLists.read(LIST_KEYS.bookmarks),
    writeLocal: (ids) => localLists.write(LIST_KEYS.bookmarks, ids),
    readLegacy: () => localLists.read(LIST_KEYS.saved),
    removalRecords,
    clearRemovalRecords,
    isPublic: () => readFlag(STORAGE_KEYS.PUBLIC_BOOKMARKS),
    setPublic: (value) => idbSetSync(STORAGE_KEYS.PUBLIC_BOOKMARKS, value ? 'true' : 'false'),
    migrated: () => readFlag(BOOKMARKS_MIGRATED_KEY),
    setMigrated: () => idbSetSync(BOOKMARKS_MIGRATED_KEY, 'true'),
    log: (m) => console.warn(m),
    onPublishError: (message) => {
      window.dispatchEvent(new CustomEvent(BOOKMARK_PUBLISH_ERROR_EVENT, { detail: { message } }));
    },
    storageReady: idbIsReady,
    ...timers,
  });
  const categories = new CategoryStore({
    io: () => {
      const u = getUser();
      return u ? categoryIo(getPool(), u) : null;
    },
    now: Date.now,
    deleted: () => readJson<string[]>(STORAGE_KEYS.DELETED_BOOKMARK_SETS, []).filter((d) => typeof d === 'string'),
    setDeleted: (ds) => idbSetSync(STORAGE_KEYS.DELETED_BOOKMARK_SETS, JSON.stringify(ds)),
    publicMarks: () => readJson<Record<string, boolean>>(STORAGE_KEYS.PUBLIC_BOOKMARK_SETS, {}),
    setPublicMark: (d, value) => {
      const marks = readJson<Record<string, boolean>>(STORAGE_KEYS.PUBLIC_BOOKMARK_SETS, {});
      idbSetSync(STORAGE_KEYS.PUBLIC_BOOKMARK_SETS, JSON.stringify({ ...marks, [d]: value }));
    },
    log: (m) => console.warn(m),
    notify: (n) => toast(n),
  });
  const pins = new PinStore({
    io: () => {
      const u = getUser();
      return u ? pinIo(getPool(), u) : null;
    },
    now: Date.now,
    writeLocal: (ids) => localLists.write(LIST_KEYS.pinned, ids),
    log: (m) => console.warn(m),
    ...timers,
  });
  return { dismissals, bookmarks, categories, pins };
}

export function SavedProvider({ children }: { children?: ReactNode }) {
  const { pool, user } = useNostr();
  const userRef = useRef(user);
  userRef.current = user;
  const poolRef = useRef(pool);
  poolRef.current = pool;
  const [lists] = useState(() => createSavedLists(() => userRef.current, () => poolRef.current));
  const { dismissals, bookmarks, categories, pins } = lists;
  const categoriesOn = useCategoriesEnabled();

  // Stored lists: read once storage is ready (repaired once per page), and again when changed elsewhere.
  useEffect(() => {
    let alive = true;
    void idbReady.then(() => {
      if (!alive) return;
      dismissals.reload();
      if (!repaired) {
        repaired = true;
        dismissals.repair();
      }
      bookmarks.syncFromStore();
    });
    const watched = new Set<string>([LIST_KEYS.saved, LIST_KEYS.dismissed, LIST_KEYS.roots]);
    const stop = addStorageListener((key) => {
      if (watched.has(key)) queueMicrotask(() => dismissals.reload());
      else if (key === LIST_KEYS.bookmarks) queueMicrotask(() => bookmarks.syncFromStore());
    });
    return () => {
      alive = false;
      stop();
    };
  }, [dismissals, bookmarks]);

  // Saves and unsaves reach the bookmark list; its publish failures reach the user.
  useEffect(() => {
    const onSync = (e: Event) => {
      const d = (e as CustomEvent<BookmarkSyncDetail>).detail;
      if (!d || typeof d.noteId !== 'string') return;
      if (d.action === 'add') bookmarks.add(d.noteId);
      else if (d.action === 'remove') bookmarks.remove(d.noteId);
    };
    const onError = (e: Event) => {
      const message = (e as CustomEvent<{ message?: string }>).detail?.message;
      toast({ title: PUBLISH_ERROR_TITLE, description: message || PUBLISH_ERROR_FALLBACK, variant: 'destructive' });
    };
    window.addEventListener(BOOKMARK_SYNC_EVENT, onSync);
    window.addEventListener(BOOKMARK_PUBLISH_ERROR_EVENT, onError);
    return () => {
      window.removeEventListener(BOOKMARK_SYNC_EVENT, onSync);
      window.removeEventListener(BOOKMARK_PUBLISH_ERROR_EVENT, onError);
    };
  }, [bookmarks]);

  // Pending saved dismissals commit when the page is hidden, unloaded or the desktop window closes.
  useEffect(() => {
    const commit = () => dismissals.commitPending(true);
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') commit();
    };
    window.addEventListener('pagehide', commit);
    window.addEventListener('beforeunload', commit);
    document.addEventListener('visibilitychange', onVisibility);
    const removeTask = addCloseFlushTask(async () => {
      commit();
      await idbSettled();
    });
    return () => {
      window.removeEventListener('pagehide', commit);
      window.removeEventListener('beforeunload', commit);
      document.removeEventListener('visibilitychange', onVisibility);
      removeTask();
      dismissals.dispose();
    };
  }, [dismissals]);

  // The relay lists of the signed-in user.
  const pubkey = user?.pubkey ?? null;
  // The reads wait a turn after storage is ready, so the relay layer has loaded the user's relays first.
  useEffect(() => {
    if (!pubkey) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void idbReady.then(() => {
      timer = setTimeout(() => {
        void bookmarks.refresh(true);
        void pins.load(true);
      }, 0);
    });
    return () => clearTimeout(timer);
  }, [pubkey, bookmarks, pins]);
  useEffect(() => {
    if (!pubkey || !categoriesOn) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void idbReady.then(() => {
      timer = setTimeout(() => void categories.load().catch(() => undefined), 0);
    });
    return () => clearTimeout(timer);
  }, [pubkey, categoriesOn, categories]);

  useEffect(
    () => () => {
      bookmarks.dispose();
      pins.dispose();
    },
    [bookmarks, pins],
  );

  const value = useMemo(() => ({ ...lists, user }), [lists, user]);
  return <SavedContext.Provider value={value}>{children}</SavedContext.Provider>;
}

export function useSavedLists(): SavedContextValue {
  const ctx = useContext(SavedContext);
  if (!ctx) throw new Error('useSavedLists must be used inside SavedProvider');
  return ctx;
}

/** The lists when a provider is mounted, else null (components shown outside it). */
export function useOptionalSavedLists(): SavedContextValue | null {
  return useContext(SavedContext);
}

/** Re-renders when the dismissal state changes; answers its version. */
export function useDismissalVersion(state: DismissalState | undefined): number {
  return useSyncExternalStore(
    (l) => (state ? state.subscribe(l) : () => {}),
    () => state?.version ?? 0,
  );
}

/** A card's own state, recomputed only when the dismissal state changes. */
export function useNoteDismissState(id: string) {
  const ctx = useOptionalSavedLists();
  const state = ctx?.dismissals;
  useDismissalVersion(state);
  return state ? state.snapshot(id) : null;
}

function useStoreVersion(store: { subscribe(l: () => void): () => void } | undefined): number {
  const counter = useRef(0);
  return useSyncExternalStore(
    (l) =>
      store
        ? store.subscribe(() => {
            counter.current += 1;
            l();
          })
        : () => {},
    () => counter.current,
  );
}

export function useBookmarks(): BookmarkList {
  const { bookmarks } = useSavedLists();
  useStoreVersion(bookmarks);
  return bookmarks;
}

export function useCategories(): CategoryStore {
  const { categories } = useSavedLists();
  useStoreVersion(categories);
  return categories;
}

export function usePins(): PinStore {
  const { pins } = useSavedLists();
  useStoreVersion(pins);
  return pins;
}

export function useCategoriesEnabled(): boolean {
  const [value] = useStoredValue<boolean | string>(STORAGE_KEYS.CATEGORIES_ENABLED, false);
  return value === true || value === 'true';
}
