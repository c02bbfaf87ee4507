// The bookmark list (kind 10003): a page-wide copy of the saved ids kept in
// step with the relays. Every publish stands on a confirmed read of the
// newest list (or one made or published in the last 15 s), merges the remote
// ids by the removal records first, and refuses to overwrite what it could
// not read or would silently drop.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import { mergeIds } from '../storage';
import type { LatestListProbe } from '../relay';
import { signAsUser } from '../relay';
import { EMPTY_LIST, listParts, nextCreatedAt, parseListEvent } from './listEvents';
import type { ParsedList } from './listEvents';

export const BOOKMARK_KIND = 10003;
export const PUBLISH_DEBOUNCE_MS = 1_500;
export const MIGRATION_DELAY_MS = 2_000;
/** A read or publish this recent stands in for a new read. */
export const CONFIRMED_FRESH_MS = 15_000;
/** How long a read stays fresh for the page's own use. */
export const READ_FRESH_MS = 5 * 60_000;
export const BOOKMARK_READ_TIMEOUT_MS = 5_000;
export const BOOKMARK_PUBLISH_TIMEOUT_MS = 8_000;
export const RECOVER_READ_TIMEOUT_MS = 6_000;
export const GUARD_MIN_IDS = 10;

export const LOG_SKIPPED_NO_NIP44 = '[bookmarks] Publish skipped — signer does not support NIP-44 encryption';
export const LOG_REFUSED_UNREADABLE =
  '[bookmarks] Publish refused — existing private bookmark section could not be decrypted; refusing to overwrite it';
export const LOG_DEFERRED = '[bookmarks] Publish deferred — bookmark list not confirmed';
export const PUBLISH_ERROR_TITLE = 'Could not save your bookmarks to relays';
export const PUBLISH_ERROR_FALLBACK = 'Your saved list may not sync to other devices.';

export function guardRefusalLog(dropped: number, total: number): string {
  return `[bookmarks] Publish refused — would drop ${dropped} of ${total} remote bookmarks that were never explicitly removed this session; local state may be damaged`;
}

/**
 * How many remote ids a publish would drop without the user having removed
 * them; a refusal when the base holds more than 10 ids and more than half
 * would go that way.
 */
export function guardCheck(
  baseIds: readonly string[],
  nextIds: readonly string[],
  removedThisSession: ReadonlySet<string>,
): { refused: boolean; dropped: number } {
  const next = new Set(nextIds);
  const dropped = baseIds.filter((id) => !next.has(id) && !removedThisSession.has(id)).length;
  return { refused: baseIds.length > GUARD_MIN_IDS && dropped > baseIds.length / 2, dropped };
}

/** The remote ids merged into the local list: ids removed here (recorded or this session) stay out. */
export function mergeRemoteIds(
  local: readonly string[],
  remote: Pick<ParsedList, 'ids' | 'createdAt'>,
  removalRecords: Readonly<Record<string, number>>,
  removedThisSession: ReadonlySet<string>,
): { ids: string[]; changed: boolean } {
  return mergeIds(
    local,
    remote.ids.filter((id) => !removedThisSession.has(id)),
    remote.createdAt,
    removalRecords,
  );
}

export function parseBookmarkList(event: NostrEvent | null, signer: NostrSigner | null, pubkey: string): Promise<ParsedList> {
  const nip44 = signer?.nip44;
  return parseListEvent(event, nip44 ? (text) => nip44.decrypt(pubkey, text) : undefined);
}

/** The unsigned kind-10003 event holding `ids` over the base's other tags. */
export async function buildBookmarkList(
  ids: readonly string[],
  base: Pick<ParsedList, 'foreignPublicTags' | 'foreignPrivateTags'>,
  isPublic: boolean,
  encrypt: (text: string) => Promise<string>,
  createdAt: number,
): Promise<{ kind: number; tags: string[][]; content: string; created_at: number }> {
  const parts = listParts(ids, base, isPublic);
  return { kind: BOOKMARK_KIND, tags: parts.tags, content: await encrypt(JSON.stringify(parts.privateTags)), created_at: createdAt };
}

// ---------------------------------------------------------------- the page-wide copy

export interface BookmarkIo {
  pubkey: string;
  signer: NostrSigner;
  /** The confirmed read of the newest kind 10003. */
  read(): Promise<LatestListProbe>;
  /** Every kind-10003 event of the user on the write relays (recovery). */
  readAll(): Promise<NostrEvent[]>;
  /** Sends to the write relays; rejects when none accepted. */
  send(event: NostrEvent): Promise<void>;
}

export interface BookmarkDeps {
  io(): BookmarkIo | null;
  now(): number;
  readLocal(): string[];
  writeLocal(ids: readonly string[]): void;
  /** The ids of the legacy saved list ("collapsed-notes"). */
  readLegacy(): string[];
  /** Removal records of the saved and bookmark lists (seconds per id). */
  removalRecords(): Record<string, number>;
  clearRemovalRecords(ids: readonly string[]): void;
  isPublic(): boolean;
  setPublic(value: boolean): void;
  migrated(): boolean;
  setMigrated(): void;
  log(message: string): void;
  onPublishError(message: string): void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** Whether the stored list can be read yet; until it is, changes stay in memory (see `syncFromStore`). */
  storageReady?(): boolean;
}

export type PublishOutcome = 'published' | 'deferred' | 'refused' | 'skipped' | 'failed' | 'queued';

export interface RecoverResult {
  recovered: number;
  fromRelays: number;
  tombstoned: number;
  published: boolean;
}

const RETRY_DELAYS_MS = [2_000, 4_000, 8_000, 15_000];

export class BookmarkList {
  private ids: string[] = [];
  private removed = new Set<string>();
  private base: { list: ParsedList; at: number } | null = null;
  private lastCreatedAt = 0;
  private running: Promise<PublishOutcome> | null = null;
  private again: boolean | null = null;
  private timer: unknown = null;
  private retryTimer: unknown = null;
  private retries = 0;
  /** A publish waits for the next confirmed read. */
  private waiting = false;
  private listeners = new Set<() => void>();
  private storeSynced = false;

  constructor(private readonly deps: BookmarkDeps) {
    this.ids = deps.readLocal();
  }

  get bookmarkIds(): readonly string[] {
    return this.ids;
  }
  isBookmarked = (id: string): boolean => this.ids.includes(id);
  /** The last list read or published (null before any). */
  get lastRead(): ParsedList | null {
    return this.base?.list ?? null;
  }
  get waitingForConfirmedRead(): boolean {
    return this.waiting;
  }

  subscribe(l: () => void): () => void {
    this.listeners.add(l);
    return () => {
      this.listeners.delete(l);
    };
  }
  /** Stores the list, unless the stored one has not been read yet (it would be replaced). */
  private store(ids: readonly string[]): void {
    if (!this.storeSynced && this.deps.storageReady?.() === false) return;
    this.deps.writeLocal(ids);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }

  /**
   * Takes the stored list again. The first time (storage just became ready)
   * the ids added in memory before it are kept as well; later, a change made
   * in another window or by a sync is taken as it is.
   */
  syncFromStore(): void {
    const stored = this.deps.readLocal();
    const union = [...stored];
    const have = new Set(stored);
    if (!this.storeSynced) for (const id of this.ids) if (!have.has(id) && !this.removed.has(id)) union.push(id);
    if (this.deps.storageReady?.() !== false) this.storeSynced = true;
    const differs = union.length !== this.ids.length || union.some((id, i) => this.ids[i] !== id);
    this.ids = union;
    if (union.length !== stored.length) this.store(union);
    if (differs) this.changed();
  }

  add = (id: string): void => {
    this.deps.clearRemovalRecords([id]);
    this.removed.delete(id);
    if (!this.ids.includes(id)) {
      this.ids = [...this.ids, id];
      this.store(this.ids);
      this.changed();
    }
    this.schedule();
  };

  remove = (id: string): void => {
    this.removed.add(id);
    if (this.ids.includes(id)) {
      this.ids = this.ids.filter((x) => x !== id);
      this.store(this.ids);
      this.changed();
    }
    this.schedule();
  };

  toggle = (id: string): void => (this.isBookmarked(id) ? this.remove(id) : this.add(id));

  addBookmark = (id: string): void => this.add(id);
  removeBookmark = (id: string): void => this.remove(id);
  toggleBookmark = (id: string): void => this.toggle(id);
  republishBookmarks = (): Promise<PublishOutcome> => this.publish();
  recoverBookmarks = (ignoreTombstones = false): Promise<RecoverResult> => this.recover(ignoreTombstones);

  /** Stores whether the ids are public and republishes them; the choice reverts when nothing was published. */
  setListPublic = async (value: boolean): Promise<boolean> => {
    const before = this.deps.isPublic();
    this.deps.setPublic(value);
    const outcome = await this.publish();
    if (outcome === 'published' || outcome === 'queued') return true;
    this.deps.setPublic(before);
    return false;
  };

  /** Publishes 1,500 ms after the last change (or after `ms`). */
  schedule(ms = PUBLISH_DEBOUNCE_MS): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.publish();
    }, ms);
  }

  /**
   * Reads the newest list; a confirmed read is merged into the local list,
   * runs the one-time migration, and releases a publish that waited for it.
   * A fresh read (5 minutes) is reused unless `force`.
   */
  async refresh(force = false): Promise<'confirmed' | 'unconfirmed' | 'signed-out'> {
    const io = this.deps.io();
    if (!io) return 'signed-out';
    if (!force && this.base && this.deps.now() - this.base.at < READ_FRESH_MS) return 'confirmed';
    const ok = await this.readBase(io);
    if (!ok) return 'unconfirmed';
    if (this.waiting) {
      this.waiting = false;
      this.schedule(0);
    }
    return 'confirmed';
  }

  private async readBase(io: BookmarkIo): Promise<boolean> {
    const probe = await io.read();
    if (probe.status === 'unconfirmed') return false;
    const list = probe.status === 'found' ? await parseBookmarkList(probe.event, io.signer, io.pubkey) : { ...EMPTY_LIST };
    this.base = { list, at: this.deps.now() };
    this.lastCreatedAt = Math.max(this.lastCreatedAt, list.createdAt);
    if (list.ids.length) {
      const merged = mergeRemoteIds(this.ids, list, this.deps.removalRecords(), this.removed);
      if (merged.changed) {
        this.ids = merged.ids;
        this.store(this.ids);
        this.changed();
      }
    } else if (list.found && !this.deps.migrated()) {
      this.deps.setMigrated();
      const legacy = this.deps.readLegacy().filter((id) => !this.ids.includes(id));
      if (legacy.length) {
        this.ids = [...this.ids, ...legacy];
        this.store(this.ids);
        this.changed();
        this.schedule(MIGRATION_DELAY_MS);
      }
    }
    return true;
  }

  /** One publish at a time; a request meanwhile publishes the latest state when the running one ends. */
  publish(trusted = false): Promise<PublishOutcome> {
    if (this.running) {
      this.again = (this.again ?? false) || trusted;
      return Promise.resolve('queued');
    }
    const run = this.publishOnce(trusted).finally(() => {
      this.running = null;
      const next = this.again;
      this.again = null;
      if (next !== null) void this.publish(next);
    });
    this.running = run;
    return run;
  }

  private async publishOnce(trusted: boolean): Promise<PublishOutcome> {
    const io = this.deps.io();
    if (!io) return 'skipped';
    const nip44 = io.signer.nip44;
    if (!nip44) {
      this.deps.log(LOG_SKIPPED_NO_NIP44);
      return 'skipped';
    }
    if (!this.base || this.deps.now() - this.base.at >= CONFIRMED_FRESH_MS) {
      if (!(await this.readBase(io))) {
        this.deps.log(LOG_DEFERRED);
        this.waiting = true;
        this.scheduleRetryRead();
        return 'deferred';
      }
    }
    this.retries = 0;
    const base = this.base!.list;
    if (base.privateSectionUnreadable) {
      this.deps.log(LOG_REFUSED_UNREADABLE);
      return 'refused';
    }
    const next = [...this.ids];
    if (!trusted) {
      const g = guardCheck(base.ids, next, this.removed);
      if (g.refused) {
        this.deps.log(guardRefusalLog(g.dropped, base.ids.length));
        return 'refused';
      }
    }
    const isPublic = this.deps.isPublic();
    const createdAt = nextCreatedAt(this.deps.now() / 1000, this.lastCreatedAt);
    try {
      const template = await buildBookmarkList(next, base, isPublic, (t) => nip44.encrypt(io.pubkey, t), createdAt);
      const signed = await signAsUser(io, template);
      await io.send(signed);
      this.lastCreatedAt = createdAt;
      this.base = {
        list: { ...base, ids: next, publicIds: isPublic ? next : [], found: true, createdAt, hasPublicTags: isPublic && next.length > 0, rawContent: signed.content },
        at: this.deps.now(),
      };
      return 'published';
    } catch (err) {
      const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
      this.deps.onPublishError(message);
      return 'failed';
    }
  }

  private scheduleRetryRead(): void {
    if (this.retryTimer !== null || this.retries >= RETRY_DELAYS_MS.length) return;
    const ms = RETRY_DELAYS_MS[this.retries]!;
    this.retries += 1;
    this.retryTimer = this.deps.setTimer(() => {
      this.retryTimer = null;
      void this.refresh(true);
    }, ms);
  }

  /**
   * Gathers the local ids, the legacy saved ids and the ids of every version
   * on the relays; ids with removal records are dropped (or, with
   * `ignoreTombstones`, kept and their records cleared); the result is stored
   * and published as trusted.
   */
  async recover(ignoreTombstones: boolean): Promise<RecoverResult> {
    const io = this.deps.io();
    const before = new Set(this.ids);
    const fromRelays = new Set<string>();
    if (io) {
      let events: NostrEvent[] = [];
      try {
        events = await io.readAll();
      } catch {
        events = [];
      }
      for (const e of events) {
        if (e.kind !== BOOKMARK_KIND || e.pubkey !== io.pubkey) continue;
        for (const id of (await parseBookmarkList(e, io.signer, io.pubkey)).ids) fromRelays.add(id);
      }
    }
    const candidates = [...new Set([...this.ids, ...this.deps.readLegacy(), ...fromRelays])];
    const records = this.deps.removalRecords();
    const dead = candidates.filter((id) => id in records);
    let result = candidates;
    if (ignoreTombstones) this.deps.clearRemovalRecords(dead);
    else result = candidates.filter((id) => !(id in records));
    for (const id of result) this.removed.delete(id);
    this.ids = result;
    this.store(result);
    this.changed();
    const outcome = io ? await this.publish(true) : 'skipped';
    return {
      recovered: result.filter((id) => !before.has(id)).length,
      fromRelays: fromRelays.size,
      tombstoned: dead.length,
      published: outcome === 'published',
    };
  }

  dispose(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    if (this.retryTimer !== null) this.deps.clearTimer(this.retryTimer);
    this.timer = null;
    this.retryTimer = null;
  }
}
