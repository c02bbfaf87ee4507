// Bookmark categories (kind 30003, one event per category `d`). A change of
// one category is applied at once, serialised with the other changes of that
// category, published over a confirmed read of its newest version, and taken
// back when no relay accepts it. A deletion is a kind-5 request naming the
// category's address.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import type { LatestListProbe } from '../relay';
import { signAsUser } from '../relay';
import { listParts, nextCreatedAt, parseListEvent } from './listEvents';
import type { ParsedList } from './listEvents';
import { CONFIRMED_FRESH_MS, LOG_DEFERRED } from './bookmarks';
import { errorText } from '../bridge';

export const CATEGORY_KIND = 30003;
export const CATEGORY_READ_TIMEOUT_MS = 6_000;
export const SLUG_MAX = 40;

export const UNREADABLE_SET = 'This set has private entries this signer cannot decrypt; refusing to overwrite it.';
export const DELETE_FAILED_TITLE = 'Could not delete category';
export const SET_PUBLISH_FAILED = 'Could not save this category to relays';
export const SET_DEFERRED_DESCRIPTION =
  'Your relays did not confirm the newest version of this category — nothing was published. It is sent again once they answer.';

/** The category id for a name: lower case, runs of other characters as "-", at most 40, then "-" and 4 base-36 characters. */
export function categorySlug(name: string, random: () => number = Math.random): string {
  let base = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, SLUG_MAX);
  if (base === '') base = 'set';
  let suffix = '';
  for (let i = 0; i < 4; i++) suffix += Math.floor(random() * 36).toString(36);
  return `${base}-${suffix}`;
}

export function categoryTitle(name: string): string {
  return name.trim() || 'Untitled';
}

export interface Category {
  d: string;
  title: string;
  description: string;
  itemIds: string[];
  public: boolean;
  hasTitle: boolean;
  createdAt: number;
  foreignPublicTags: string[][];
  foreignPrivateTags: string[][];
  privateSectionUnreadable: boolean;
}

const MANAGED_PUBLIC = new Set(['d', 'title', 'description']);

export function dTagOf(e: Pick<NostrEvent, 'tags'>): string {
  return e.tags.find((t) => t[0] === 'd')?.[1] ?? '';
}

export async function parseCategory(
  event: NostrEvent,
  decrypt: ((text: string) => Promise<string>) | undefined,
  markedPublic = false,
): Promise<Category> {
  const list: ParsedList = await parseListEvent(event, decrypt, MANAGED_PUBLIC);
  const title = event.tags.find((t) => t[0] === 'title')?.[1];
  return {
    d: dTagOf(event),
    title: title?.trim() || 'Untitled',
    description: event.tags.find((t) => t[0] === 'description')?.[1] ?? '',
    itemIds: list.ids,
    public: list.hasPublicTags || markedPublic,
    hasTitle: title !== undefined,
    createdAt: event.created_at,
    foreignPublicTags: list.foreignPublicTags,
    foreignPrivateTags: list.foreignPrivateTags,
    privateSectionUnreadable: list.privateSectionUnreadable,
  };
}

export async function buildCategory(
  c: Category,
  encrypt: (text: string) => Promise<string>,
  createdAt: number,
): Promise<{ kind: number; tags: string[][]; content: string; created_at: number }> {
  const parts = listParts(c.itemIds, c, c.public);
  const head: string[][] = [['d', c.d], ['title', c.title]];
  if (c.description) head.push(['description', c.description]);
  return { kind: CATEGORY_KIND, tags: [...head, ...parts.tags], content: await encrypt(JSON.stringify(parts.privateTags)), created_at: createdAt };
}

/** Newest version per `d` (equal times: the smaller id), without deleted ones, sorted by title. */
export async function categoriesFromEvents(
  events: readonly NostrEvent[],
  pubkey: string,
  decrypt: ((text: string) => Promise<string>) | undefined,
  deleted: ReadonlySet<string>,
  publicMarks: Readonly<Record<string, boolean>>,
): Promise<Category[]> {
  const newest = new Map<string, NostrEvent>();
  for (const e of events) {
    if (e.kind !== CATEGORY_KIND || e.pubkey !== pubkey) continue;
    const d = dTagOf(e);
    if (!d || deleted.has(d)) continue;
    const held = newest.get(d);
    if (!held || e.created_at > held.created_at || (e.created_at === held.created_at && e.id < held.id)) newest.set(d, e);
  }
  const out = await Promise.all([...newest.values()].map((e) => parseCategory(e, decrypt, publicMarks[dTagOf(e)] === true)));
  return out.sort((a, b) => a.title.localeCompare(b.title) || a.d.localeCompare(b.d));
}

export function deletionTemplate(pubkey: string, d: string): { kind: number; tags: string[][]; content: string } {
  return { kind: 5, tags: [['a', `${CATEGORY_KIND}:${pubkey}:${d}`], ['k', String(CATEGORY_KIND)]], content: '' };
}

// ---------------------------------------------------------------- the page's categories

export interface CategoryIo {
  pubkey: string;
  signer: NostrSigner;
  /** Every kind-30003 event of the user (write and default relays). */
  readAll(): Promise<NostrEvent[]>;
  /** The confirmed read of one category's newest version. */
  readOne(d: string): Promise<LatestListProbe>;
  send(event: NostrEvent): Promise<void>;
}

export interface CategoryDeps {
  io(): CategoryIo | null;
  now(): number;
  deleted(): string[];
  setDeleted(ds: string[]): void;
  publicMarks(): Record<string, boolean>;
  setPublicMark(d: string, value: boolean): void;
  log(message: string): void;
  notify(notice: { title: string; description?: string; variant?: 'default' | 'destructive' }): void;
  random?: () => number;
}

export type SetChange = { ok: true } | { ok: false; reason: string; deferred?: boolean };

type Mutate = (c: Category) => Category;

export class CategoryStore {
  private list: Category[] = [];
  /** When each category was last read or published (ms). */
  private confirmedAt = new Map<string, number>();
  private lastCreatedAt = new Map<string, number>();
  /** Ids taken out of a category in this session: a merge never brings them back. */
  private removedIds = new Map<string, Set<string>>();
  private queues = new Map<string, Promise<unknown>>();
  /** Categories whose change waits for a confirmed read. */
  private waiting = new Set<string>();
  private listeners = new Set<() => void>();
  /** A counter of local changes, and the change count at which each category last changed here. */
  private seq = 0;
  private touched = new Map<string, number>();
  private inFlight = new Map<string, number>();
  loaded = false;

  constructor(private readonly deps: CategoryDeps) {}

  get sets(): readonly Category[] {
    return this.list;
  }
  subscribe(l: () => void): () => void {
    this.listeners.add(l);
    return () => {
      this.listeners.delete(l);
    };
  }
  private emit(): void {
    for (const l of [...this.listeners]) l();
  }
  private put(c: Category): void {
    this.seq += 1;
    this.touched.set(c.d, this.seq);
    const i = this.list.findIndex((x) => x.d === c.d);
    const next = [...this.list];
    if (i >= 0) next[i] = c;
    else next.push(c);
    this.list = next.sort((a, b) => a.title.localeCompare(b.title) || a.d.localeCompare(b.d));
    this.emit();
  }

  /** Reads the user's categories; categories waiting for a confirmed read are sent again. */
  async load(): Promise<void> {
    const io = this.deps.io();
    if (!io) return;
    const startSeq = this.seq;
    const events = await io.readAll();
    const nip44 = io.signer.nip44;
    const read = await categoriesFromEvents(
      events,
      io.pubkey,
      nip44 ? (t) => nip44.decrypt(io.pubkey, t) : undefined,
      new Set(this.deps.deleted()),
      this.deps.publicMarks(),
    );
    const byD = new Map(read.map((c) => [c.d, c]));
    // Local changes made while reading, still being published, waiting for publishing, or newer than
    // what was read are kept over what the relays answered.
    for (const held of this.list) {
      const remote = byD.get(held.d);
      if (
        this.waiting.has(held.d) ||
        (this.inFlight.get(held.d) ?? 0) > 0 ||
        (this.touched.get(held.d) ?? 0) > startSeq ||
        (remote !== undefined && held.createdAt > remote.createdAt)
      ) {
        byD.set(held.d, held);
      }
    }
    this.list = [...byD.values()].sort((a, b) => a.title.localeCompare(b.title) || a.d.localeCompare(b.d));
    for (const c of read) this.lastCreatedAt.set(c.d, Math.max(this.lastCreatedAt.get(c.d) ?? 0, c.createdAt));
    this.loaded = true;
    this.emit();
    for (const d of [...this.waiting]) void this.change(d, (c) => c);
  }

  private serial<T>(d: string, work: () => Promise<T>): Promise<T> {
    this.inFlight.set(d, (this.inFlight.get(d) ?? 0) + 1);
    const prev = this.queues.get(d) ?? Promise.resolve();
    const run = prev.then(work, work).finally(() => this.inFlight.set(d, (this.inFlight.get(d) ?? 1) - 1));
    this.queues.set(d, run.catch(() => undefined));
    return run;
  }

  /** Creates a category holding `ids`. */
  createSet(name: string, ids: readonly string[], isPublic: boolean): Promise<SetChange & { d?: string }> {
    const d = categorySlug(name, this.deps.random);
    const c: Category = {
      d,
      title: categoryTitle(name),
      description: '',
      itemIds: [...new Set(ids)],
      public: isPublic,
      hasTitle: true,
      createdAt: 0,
      foreignPublicTags: [],
      foreignPrivateTags: [],
      privateSectionUnreadable: false,
    };
    if (isPublic) this.deps.setPublicMark(d, true);
    this.put(c);
    return this.serial(d, async () => {
      const r = await this.publishOver(d, c, null);
      if (!r.ok && !r.deferred) this.drop(d);
      return { ...r, d };
    });
  }

  toggleInSet(d: string, id: string): Promise<SetChange> {
    return this.change(d, (c) => {
      const has = c.itemIds.includes(id);
      const removed = this.removedIds.get(d) ?? new Set<string>();
      if (has) removed.add(id);
      else removed.delete(id);
      this.removedIds.set(d, removed);
      return { ...c, itemIds: has ? c.itemIds.filter((x) => x !== id) : [...c.itemIds, id] };
    });
  }

  addToSet(d: string, id: string): Promise<SetChange> {
    const c = this.list.find((x) => x.d === d);
    if (c?.itemIds.includes(id)) return Promise.resolve({ ok: true });
    return this.toggleInSet(d, id);
  }

  removeFromSet(d: string, id: string): Promise<SetChange> {
    const c = this.list.find((x) => x.d === d);
    if (!c?.itemIds.includes(id)) return Promise.resolve({ ok: true });
    return this.toggleInSet(d, id);
  }

  setSetPublic(d: string, value: boolean): Promise<SetChange> {
    return this.change(d, (c) => ({ ...c, public: value }), () => this.deps.setPublicMark(d, value));
  }

  republishSets(): Promise<SetChange[]> {
    return Promise.all(this.list.map((c) => this.change(c.d, (x) => x)));
  }

  /** Applies a change at once; publishes it over a confirmed read; takes it back when no relay accepts it. */
  change(d: string, mutate: Mutate, onDone?: () => void): Promise<SetChange> {
    const before = this.list.find((c) => c.d === d);
    if (!before) return Promise.resolve({ ok: false, reason: 'Unknown category' });
    if (before.privateSectionUnreadable) return Promise.resolve({ ok: false, reason: UNREADABLE_SET });
    this.put(mutate(before));
    return this.serial(d, async () => {
      const current = this.list.find((c) => c.d === d);
      if (!current) return { ok: false, reason: 'Unknown category' };
      const r = await this.publishOver(d, current, mutate);
      if (r.ok) onDone?.();
      else if (!r.deferred) {
        this.put(before);
        this.deps.notify({ title: SET_PUBLISH_FAILED, description: r.reason, variant: 'destructive' });
      }
      return r;
    });
  }

  /**
   * Publishes `c`. Unless this page read or published the category in the
   * last 15 s, its newest version is read first (confirmed), and the remote
   * ids not removed here are merged in (`mutate` is applied again over it).
   */
  private async publishOver(d: string, local: Category, mutate: Mutate | null): Promise<SetChange> {
    const io = this.deps.io();
    if (!io) return { ok: false, reason: 'Not signed in' };
    const nip44 = io.signer.nip44;
    if (!nip44) return { ok: false, reason: 'This signer cannot encrypt (NIP-44)' };
    let c = local;
    let extra: string[] = [];
    const fresh = this.confirmedAt.get(d);
    if (mutate !== null && (fresh === undefined || this.deps.now() - fresh >= CONFIRMED_FRESH_MS)) {
      const probe = await io.readOne(d);
      if (probe.status === 'unconfirmed') {
        this.deps.log(LOG_DEFERRED);
        this.waiting.add(d);
        return { ok: false, reason: SET_DEFERRED_DESCRIPTION, deferred: true };
      }
      if (probe.status === 'found') {
        const remote = await parseCategory(probe.event, (t) => nip44.decrypt(io.pubkey, t), this.deps.publicMarks()[d] === true);
        if (remote.privateSectionUnreadable) return { ok: false, reason: UNREADABLE_SET };
        this.lastCreatedAt.set(d, Math.max(this.lastCreatedAt.get(d) ?? 0, remote.createdAt));
        const removed = this.removedIds.get(d) ?? new Set<string>();
        extra = remote.itemIds.filter((id) => !c.itemIds.includes(id) && !removed.has(id));
        c = {
          ...c,
          itemIds: [...c.itemIds, ...extra],
          foreignPublicTags: remote.foreignPublicTags,
          foreignPrivateTags: remote.foreignPrivateTags,
          description: c.description || remote.description,
        };
      }
    }
    this.waiting.delete(d);
    const createdAt = nextCreatedAt(this.deps.now() / 1000, this.lastCreatedAt.get(d) ?? 0);
    try {
      const template = await buildCategory(c, (t) => nip44.encrypt(io.pubkey, t), createdAt);
      const signed = await signAsUser(io, template);
      await io.send(signed);
      this.lastCreatedAt.set(d, createdAt);
      this.confirmedAt.set(d, this.deps.now());
      // Changes applied locally while this one was being sent stay; they are published next.
      const current = this.list.find((x) => x.d === d);
      if (current) {
        this.put({
          ...current,
          itemIds: [...current.itemIds, ...extra.filter((id) => !current.itemIds.includes(id))],
          foreignPublicTags: c.foreignPublicTags,
          foreignPrivateTags: c.foreignPrivateTags,
          description: current.description || c.description,
          createdAt,
        });
      }
      return { ok: true };
    } catch (err) {
      return { ok: false, reason: errorText(err) };
    }
  }

  private drop(d: string): void {
    this.list = this.list.filter((c) => c.d !== d);
    this.emit();
  }

  /** Records the category as deleted, removes it and asks relays to delete it; a failure shows a notice. */
  async deleteSet(d: string): Promise<boolean> {
    const c = this.list.find((x) => x.d === d);
    const deleted = this.deps.deleted();
    if (!deleted.includes(d)) this.deps.setDeleted([...deleted, d]);
    this.drop(d);
    this.waiting.delete(d);
    const io = this.deps.io();
    if (!io) return false;
    try {
      const signed = await signAsUser(io, { ...deletionTemplate(io.pubkey, d), created_at: Math.floor(this.deps.now() / 1000) });
      await io.send(signed);
      return true;
    } catch (err) {
      const reason = errorText(err);
      this.deps.log(`[bookmarkSets] deletion of ${d} failed: ${reason}`);
      this.deps.notify({
        title: DELETE_FAILED_TITLE,
        description: `“${c?.title ?? d}” is removed here, but the deletion request reached no relay: ${reason}`,
        variant: 'destructive',
      });
      return false;
    }
  }
}
