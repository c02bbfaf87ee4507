// The page's dismissal state: notes saved for later, notes dismissed for
// good, the session's soft dismissals (blank placeholders until the user
// consolidates) with their undo window, and dismissals made from the Saved
// tab that commit after the undo window or when the page goes away.
import {
  DISMISSED_CAP,
  LIST_KEYS,
  SAVED_CAP,
  SESSION_SAVED_CAP,
  SOFT_DISMISSED_CAP,
  THREAD_ROOTS_CAP,
  appendCapped,
  repairLists,
  without,
} from './lists';

export const UNDO_WINDOW_MS = 20_000;
/** When cards re-read their state to drop the undo affordance. */
export const UNDO_REFRESH_MS = 20_100;
/** When pending saved dismissals are checked after a dismissal. */
export const PENDING_CHECK_MS = 20_250;
export const UNDO_RECORD_LIMIT = 1_000;
export const SNAPSHOT_LIMIT = 4_000;

export type BookmarkAction = 'add' | 'remove';

export interface ListStore {
  read(key: string): string[];
  write(key: string, ids: readonly string[]): void;
}

export interface DismissalDeps {
  now(): number;
  /** The page's key-value lists (saved, dismissed, thread roots). */
  local: ListStore;
  /** The session lists (soft dismissals, saved this session). */
  session: ListStore;
  /** Tells the bookmark list of a save or unsave. */
  bookmarkSync(noteId: string, action: BookmarkAction): void;
  /** Forgets the removal records of ids saved again. */
  clearRemovalRecords(ids: readonly string[]): void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  log?(message: string): void;
  /**
   * Whether the stored lists can be read yet (page storage loads at start-up).
   * Until then, changes stay in memory and join the stored lists when they arrive.
   */
  storageReady?(): boolean;
}

type LocalList = 'saved' | 'dismissed' | 'roots';

/** Ids added to and removed from one stored list before it was read. */
interface EarlyChanges {
  added: Set<string>;
  removed: Set<string>;
}

export interface NoteDismissSnapshot {
  saved: boolean;
  savedThisSession: boolean;
  softDismissed: boolean;
  dismissed: boolean;
  pendingSaved: boolean;
  canUndo: boolean;
  batchTrigger: boolean;
}

export interface ConsolidateResult {
  /** Soft dismissals moved to the dismissed list. */
  dismissed: number;
  /** Session saves whose blanks close. */
  saved: number;
}

interface Group {
  ids: string[];
  at: number;
}

export class DismissalState {
  private saved: readonly string[] = [];
  private dismissed: readonly string[] = [];
  private roots: readonly string[] = [];
  private soft: readonly string[] = [];
  private sessionSaved: readonly string[] = [];
  private savedSet = new Set<string>();
  private dismissedSet = new Set<string>();
  private rootSet = new Set<string>();
  private softSet = new Set<string>();
  private sessionSavedSet = new Set<string>();
  /** Dismissal time per note, for undo. */
  private undo = new Map<string, number>();
  /** Notes dismissed together, under the note that triggered them. */
  private groups = new Map<string, Group>();
  /** Dismissals from the Saved tab still inside their undo window, and whether they are committed. */
  private fromSaved = new Map<string, { at: number; committed: boolean }>();
  private pendingTimer: unknown = null;
  private pendingAt = 0;
  private refreshTimer: unknown = null;
  private snapshots = new Map<string, NoteDismissSnapshot>();
  private snapshotVersion = -1;
  private listeners = new Set<() => void>();
  /** Whether the stored lists have been read; before that, changes are kept in `early`. */
  private storedRead = false;
  private early: Record<LocalList, EarlyChanges> = {
    saved: { added: new Set(), removed: new Set() },
    dismissed: { added: new Set(), removed: new Set() },
    roots: { added: new Set(), removed: new Set() },
  };
  version = 0;

  constructor(private readonly deps: DismissalDeps) {
    this.reload();
  }

  // ------------------------------------------------------------------ reading

  /** Reads every list from its store again (another window or a sync changed them). */
  reload(): void {
    const ready = this.deps.storageReady?.() ?? true;
    const pending = !this.storedRead;
    if (ready) this.storedRead = true;
    // Before the first read, changes made so far are applied to what is read;
    // once storage is ready, a list they change is stored with them.
    const read = (list: LocalList, key: string, cap: number): readonly string[] => {
      const stored = this.deps.local.read(key);
      if (!pending) return stored;
      const merged = withEarlyChanges(stored, this.early[list], cap);
      if (ready) {
        if (!sameList(merged, stored)) this.deps.local.write(key, merged);
        this.early[list] = { added: new Set(), removed: new Set() };
      }
      return merged;
    };
    this.setSaved(read('saved', LIST_KEYS.saved, SAVED_CAP), false);
    this.setDismissed(read('dismissed', LIST_KEYS.dismissed, DISMISSED_CAP), false);
    this.setRoots(read('roots', LIST_KEYS.roots, THREAD_ROOTS_CAP), false);
    this.setSoft(this.deps.session.read(LIST_KEYS.soft), false);
    this.setSessionSaved(this.deps.session.read(LIST_KEYS.sessionSaved), false);
    this.bump();
  }

  /** The start-up repair: saved notes leave the dismissed list; every list is trimmed to its cap once. */
  repair(): number {
    const r = repairLists({ saved: this.saved, dismissed: this.dismissed, roots: this.roots });
    if (r.restored > 0) this.deps.log?.(`[collapsedNotes] restoring ${r.restored} saved notes that consolidate had dismissed`);
    if (r.changed.saved) this.setSaved(r.saved, true);
    if (r.changed.dismissed) this.setDismissed(r.dismissed, true);
    if (r.changed.roots) this.setRoots(r.roots, true);
    if (r.changed.saved || r.changed.dismissed || r.changed.roots) this.bump();
    return r.restored;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  isCollapsed = (id: string): boolean => this.savedSet.has(id);
  isCollapsedThisSession = (id: string): boolean => this.sessionSavedSet.has(id);
  isDismissed = (id: string): boolean => this.dismissedSet.has(id);
  isSoftDismissed = (id: string): boolean => this.softSet.has(id);
  isPendingSavedDismissal = (id: string): boolean => {
    const entry = this.fromSaved.get(id);
    return entry !== undefined && !entry.committed;
  };
  isDismissedThreadRoot = (id: string): boolean => this.rootSet.has(id);
  canUndoDismiss = (id: string): boolean => {
    const at = this.undo.get(id);
    return at !== undefined && this.deps.now() - at < UNDO_WINDOW_MS;
  };
  isBatchTrigger = (id: string): boolean => this.groups.has(id) && this.canUndoDismiss(id);

  get savedIds(): readonly string[] {
    return this.saved;
  }
  get dismissedIds(): readonly string[] {
    return this.dismissed;
  }
  get threadRootIds(): readonly string[] {
    return this.roots;
  }
  get softDismissedIds(): readonly string[] {
    return this.soft;
  }
  get sessionSavedIds(): readonly string[] {
    return this.sessionSaved;
  }
  get pendingSavedIds(): string[] {
    return [...this.fromSaved].filter(([, e]) => !e.committed).map(([id]) => id);
  }
  /** The sets the board's assembly reads. */
  get sets(): { saved: ReadonlySet<string>; dismissed: ReadonlySet<string>; roots: ReadonlySet<string>; soft: ReadonlySet<string>; sessionSaved: ReadonlySet<string> } {
    return { saved: this.savedSet, dismissed: this.dismissedSet, roots: this.rootSet, soft: this.softSet, sessionSaved: this.sessionSavedSet };
  }

  /** A note's state, recomputed only when the state changed (at most 4,000 notes are kept). */
  snapshot(id: string): NoteDismissSnapshot {
    if (this.snapshotVersion !== this.version) {
      this.snapshots.clear();
      this.snapshotVersion = this.version;
    }
    const held = this.snapshots.get(id);
    if (held) return held;
    const snap: NoteDismissSnapshot = {
      saved: this.isCollapsed(id),
      savedThisSession: this.isCollapsedThisSession(id),
      softDismissed: this.isSoftDismissed(id),
      dismissed: this.isDismissed(id),
      pendingSaved: this.isPendingSavedDismissal(id),
      canUndo: this.canUndoDismiss(id),
      batchTrigger: this.isBatchTrigger(id),
    };
    if (this.snapshots.size >= SNAPSHOT_LIMIT) {
      const oldest = this.snapshots.keys().next().value;
      if (oldest !== undefined) this.snapshots.delete(oldest);
    }
    this.snapshots.set(id, snap);
    return snap;
  }

  // ------------------------------------------------------------------ saving

  toggleCollapsed = (id: string): void => {
    if (this.savedSet.has(id)) this.expand(id);
    else this.collapse(id);
  };

  collapse = (id: string): void => {
    this.save([id]);
    this.bump();
  };

  expand = (id: string): void => {
    if (!this.savedSet.has(id) && !this.sessionSavedSet.has(id)) return;
    this.setSaved(without(this.saved, [id]), true);
    this.setSessionSaved(without(this.sessionSaved, [id]), true);
    this.deps.bookmarkSync(id, 'remove');
    this.bump();
  };

  private save(ids: readonly string[]): void {
    this.setSaved(appendCapped(this.saved, ids, SAVED_CAP), true);
    this.setSessionSaved(appendCapped(this.sessionSaved, ids, SESSION_SAVED_CAP), true);
    this.deps.clearRemovalRecords(ids);
    for (const id of ids) this.deps.bookmarkSync(id, 'add');
  }

  // ------------------------------------------------------------------ dismissing

  dismiss = (id: string): void => {
    this.dismissMultiple([id]);
  };

  dismissMultiple = (ids: readonly string[], trigger?: string): void => {
    const list = [...new Set(ids)];
    if (!list.length) return;
    const now = this.deps.now();
    this.setSaved(without(this.saved, list), true);
    this.setSoft(appendCapped(this.soft, list, SOFT_DISMISSED_CAP), true);
    for (const id of list) {
      this.undo.delete(id);
      this.undo.set(id, now);
    }
    this.pruneUndo(now);
    if (trigger !== undefined && list.length > 1) {
      this.groups.delete(trigger);
      this.groups.set(trigger, { ids: list, at: now });
    }
    this.scheduleRefresh();
    this.bump();
  };

  dismissFromSaved = (id: string): void => {
    this.dismissMultiple([id]);
    this.deps.bookmarkSync(id, 'remove');
    this.fromSaved.delete(id);
    this.fromSaved.set(id, { at: this.deps.now(), committed: false });
    this.schedulePendingCheck(PENDING_CHECK_MS);
    this.bump();
  };

  undoDismiss = (id: string): boolean => {
    if (!this.canUndoDismiss(id)) return false;
    const group = this.groups.get(id);
    const ids = group ? group.ids : [id];
    this.groups.delete(id);
    for (const n of ids) this.undo.delete(n);
    this.setSoft(without(this.soft, ids), true);
    this.setRoots(without(this.roots, ids), true);
    const resave = ids.filter((n) => this.fromSaved.has(n));
    if (resave.length) {
      for (const n of resave) this.fromSaved.delete(n);
      this.setDismissed(without(this.dismissed, resave), true);
      this.save(resave);
    }
    this.bump();
    return true;
  };

  /** Every soft dismissal becomes permanent; the session's saved marks are cleared. */
  consolidate = (): ConsolidateResult => {
    const result = { dismissed: this.soft.length, saved: this.sessionSaved.length };
    if (this.soft.length) this.setDismissed(appendCapped(this.dismissed, this.soft, DISMISSED_CAP), true);
    this.setSoft([], true);
    this.setSessionSaved([], true);
    this.undo.clear();
    this.groups.clear();
    this.fromSaved.clear();
    this.clearPendingTimer();
    this.bump();
    return result;
  };

  dismissThreadRoots = (ids: readonly string[]): void => {
    this.setRoots(appendCapped(this.roots, ids, THREAD_ROOTS_CAP), true);
    this.bump();
  };

  dismissAllCollapsed = (): void => {
    const ids = [...this.saved];
    if (!ids.length) return;
    this.setSoft(appendCapped(this.soft, ids, SOFT_DISMISSED_CAP), true);
    this.setSaved([], true);
    for (const id of ids) this.deps.bookmarkSync(id, 'remove');
    this.bump();
  };

  clearAll = (): void => {
    const ids = [...this.saved];
    this.setSaved([], true);
    this.setSessionSaved([], true);
    for (const id of ids) this.deps.bookmarkSync(id, 'remove');
    this.bump();
  };

  clearDismissed = (): void => {
    this.setDismissed([], true);
    this.setRoots([], true);
    this.setSoft([], true);
    this.undo.clear();
    this.groups.clear();
    this.bump();
  };

  undismissMany = (ids: readonly string[]): void => {
    this.setDismissed(without(this.dismissed, ids), true);
    this.setSoft(without(this.soft, ids), true);
    this.bump();
  };

  // ------------------------------------------------------------------ pending saved dismissals

  /** Commits the pending saved dismissals whose undo window has passed; with `all`, every one. */
  commitPending = (all = false): number => {
    const now = this.deps.now();
    const due: string[] = [];
    for (const [id, e] of this.fromSaved) {
      if (e.committed) continue;
      if (all || now - e.at >= UNDO_WINDOW_MS) {
        e.committed = true;
        due.push(id);
      }
    }
    if (due.length) {
      this.setDismissed(appendCapped(this.dismissed, due, DISMISSED_CAP), true);
      this.bump();
    }
    for (const [id, e] of this.fromSaved) if (now - e.at >= UNDO_WINDOW_MS) this.fromSaved.delete(id);
    const waiting = [...this.fromSaved.values()].filter((e) => !e.committed);
    if (all) this.clearPendingTimer();
    else if (waiting.length) {
      const next = Math.min(...waiting.map((e) => e.at)) + UNDO_WINDOW_MS - now;
      this.schedulePendingCheck(Math.max(next, 0) + (PENDING_CHECK_MS - UNDO_WINDOW_MS));
    }
    return due.length;
  };

  /** Stops the timers (the provider unmounts). */
  dispose(): void {
    this.clearPendingTimer();
    if (this.refreshTimer !== null) this.deps.clearTimer(this.refreshTimer);
    this.refreshTimer = null;
  }

  // ------------------------------------------------------------------ internals

  /** Checks the pending saved dismissals after `ms`, unless a check already comes sooner. */
  private schedulePendingCheck(ms: number): void {
    const at = this.deps.now() + ms;
    if (this.pendingTimer !== null && this.pendingAt <= at) return;
    this.clearPendingTimer();
    this.pendingAt = at;
    this.pendingTimer = this.deps.setTimer(() => {
      this.pendingTimer = null;
      this.commitPending(false);
    }, ms);
  }

  private clearPendingTimer(): void {
    if (this.pendingTimer !== null) this.deps.clearTimer(this.pendingTimer);
    this.pendingTimer = null;
  }

  private scheduleRefresh(): void {
    if (this.refreshTimer !== null) this.deps.clearTimer(this.refreshTimer);
    this.refreshTimer = this.deps.setTimer(() => {
      this.refreshTimer = null;
      this.pruneUndo(this.deps.now());
      this.bump();
    }, UNDO_REFRESH_MS);
  }

  private pruneUndo(now: number): void {
    for (const [trigger, g] of this.groups) if (now - g.at >= UNDO_WINDOW_MS) this.groups.delete(trigger);
    if (this.undo.size <= UNDO_RECORD_LIMIT) return;
    for (const [id, at] of this.undo) if (now - at >= UNDO_WINDOW_MS) this.undo.delete(id);
    while (this.undo.size > UNDO_RECORD_LIMIT) {
      const oldest = this.undo.keys().next().value;
      if (oldest === undefined) break;
      this.undo.delete(oldest);
    }
  }

  private bump(): void {
    this.version += 1;
    for (const l of [...this.listeners]) l();
  }

  private setSaved(ids: readonly string[], write: boolean): void {
    if (write && ids === this.saved) return;
    if (write && !this.storedRead) {
      noteEarly(this.early.saved, this.saved, ids);
      write = false;
    }
    this.saved = ids;
    this.savedSet = new Set(ids);
    if (write) this.deps.local.write(LIST_KEYS.saved, ids);
  }
  private setDismissed(ids: readonly string[], write: boolean): void {
    if (write && ids === this.dismissed) return;
    if (write && !this.storedRead) {
      noteEarly(this.early.dismissed, this.dismissed, ids);
      write = false;
    }
    this.dismissed = ids;
    this.dismissedSet = new Set(ids);
    if (write) this.deps.local.write(LIST_KEYS.dismissed, ids);
  }
  private setRoots(ids: readonly string[], write: boolean): void {
    if (write && ids === this.roots) return;
    if (write && !this.storedRead) {
      noteEarly(this.early.roots, this.roots, ids);
      write = false;
    }
    this.roots = ids;
    this.rootSet = new Set(ids);
    if (write) this.deps.local.write(LIST_KEYS.roots, ids);
  }
  private setSoft(ids: readonly string[], write: boolean): void {
    if (write && ids === this.soft) return;
    this.soft = ids;
    this.softSet = new Set(ids);
    if (write) this.deps.session.write(LIST_KEYS.soft, ids);
  }
  private setSessionSaved(ids: readonly string[], write: boolean): void {
    if (write && ids === this.sessionSaved) return;
    this.sessionSaved = ids;
    this.sessionSavedSet = new Set(ids);
    if (write) this.deps.session.write(LIST_KEYS.sessionSaved, ids);
  }
}

/** Records the difference between two versions of a list made before the stored list was read. */
function noteEarly(e: EarlyChanges, before: readonly string[], after: readonly string[]): void {
  const was = new Set(before);
  const now = new Set(after);
  for (const id of now) {
    if (was.has(id)) continue;
    e.added.add(id);
    e.removed.delete(id);
  }
  for (const id of was) {
    if (now.has(id)) continue;
    e.removed.add(id);
    e.added.delete(id);
  }
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

/** The stored list with the early changes applied: removals dropped, additions appended (capped). */
function withEarlyChanges(stored: readonly string[], e: EarlyChanges, cap: number): readonly string[] {
  if (!e.added.size && !e.removed.size) return stored;
  return appendCapped(without(stored, e.removed), [...e.added], cap);
}
