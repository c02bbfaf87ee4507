// The pin list (kind 10001): the notes pinned to the user's profile, in
// order, with their relay hints. A toggle changes one id of a confirmed read
// made in the last 15 s (reading first otherwise), shows the change at once,
// and takes it back when no relay accepts the new list.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import type { LatestListProbe } from '../relay';
import { SignerMismatchError, signAsUser } from '../relay';
import { nextCreatedAt } from './listEvents';
import { CONFIRMED_FRESH_MS, READ_FRESH_MS } from './bookmarks';
import { errorText } from '../bridge';

export const PIN_KIND = 10001;
export const PIN_READ_TIMEOUT_MS = 8_000;
export const PIN_PUBLISH_TIMEOUT_MS = 8_000;
export const PIN_READ_RETRIES = 3;
export const RESOLVE_POOL_TIMEOUT_MS = 10_000;
export const RESOLVE_RELAY_TIMEOUT_MS = 5_000;

export const PIN_UNCONFIRMED = 'Could not confirm your pin list; please try again';
export const PIN_SAVE_FAILED_TITLE = 'Could not save your pin list';
export const PIN_SAVE_FAILED_DESCRIPTION = 'No relay accepted it — nothing changed. Try again.';

export type PinStatus = 'loading' | 'no-list' | 'none' | 'found';

export interface PinList {
  ids: string[];
  hints: Record<string, string>;
  content: string;
  createdAt: number;
}

/** Delay before retry `attempt` (0-based) of a failed read. */
export function pinRetryDelay(attempt: number): number {
  return Math.min(2_000 * 2 ** attempt, 15_000);
}

export function parsePinList(event: Pick<NostrEvent, 'tags' | 'content' | 'created_at'>): PinList {
  const ids: string[] = [];
  const hints: Record<string, string> = {};
  for (const t of event.tags) {
    if (t[0] !== 'e' || typeof t[1] !== 'string' || !/^[0-9a-f]{64}$/.test(t[1]) || ids.includes(t[1])) continue;
    ids.push(t[1]);
    if (typeof t[2] === 'string' && t[2] !== '') hints[t[1]] = t[2];
  }
  return { ids, hints, content: event.content, createdAt: event.created_at };
}

export function pinListTags(list: Pick<PinList, 'ids' | 'hints'>): string[][] {
  return list.ids.map((id) => (list.hints[id] ? ['e', id, list.hints[id]!] : ['e', id]));
}

/** The list with `id` added at the end or removed. */
export function togglePinned(list: PinList, id: string, hint?: string): PinList {
  if (list.ids.includes(id)) {
    const hints = { ...list.hints };
    delete hints[id];
    return { ...list, ids: list.ids.filter((x) => x !== id), hints };
  }
  return { ...list, ids: [...list.ids, id], hints: hint ? { ...list.hints, [id]: hint } : list.hints };
}

export interface PinIo {
  pubkey: string;
  signer: NostrSigner;
  /** Confirmed read of the newest kind 10001 over the write relays; `relays` is how many were asked. */
  read(): Promise<LatestListProbe & { relays: number }>;
  send(event: NostrEvent): Promise<void>;
}

export interface PinDeps {
  io(): PinIo | null;
  now(): number;
  writeLocal(ids: readonly string[]): void;
  log(message: string): void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export type ToggleResult =
  | { ok: true; pinned: boolean }
  | { ok: false; title: string; description?: string };

const EMPTY: PinList = { ids: [], hints: {}, content: '', createdAt: 0 };

export class PinStore {
  status: PinStatus = 'loading';
  private list: PinList = EMPTY;
  private confirmedAt: number | null = null;
  private lastCreatedAt = 0;
  private attempts = 0;
  private retry: unknown = null;
  private reading: Promise<boolean> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private listeners = new Set<() => void>();

  constructor(private readonly deps: PinDeps) {}

  get pinnedIds(): readonly string[] {
    return this.list.ids;
  }
  get hints(): Readonly<Record<string, string>> {
    return this.list.hints;
  }
  isPinned = (id: string): boolean => this.list.ids.includes(id);

  subscribe(l: () => void): () => void {
    this.listeners.add(l);
    return () => {
      this.listeners.delete(l);
    };
  }
  private emit(): void {
    for (const l of [...this.listeners]) l();
  }
  private set(list: PinList): void {
    this.list = list;
    this.deps.writeLocal(list.ids);
    this.emit();
  }

  /** Reads the list (reusing a read of the last 5 minutes unless `force`); failed reads are retried 3 times. */
  load(force = false): Promise<boolean> {
    if (!force && this.confirmedAt !== null && this.deps.now() - this.confirmedAt < READ_FRESH_MS) return Promise.resolve(true);
    this.reading ??= this.readOnce().finally(() => {
      this.reading = null;
    });
    return this.reading;
  }

  private async readOnce(): Promise<boolean> {
    const io = this.deps.io();
    if (!io) return false;
    const probe = await io.read();
    if (probe.status === 'unconfirmed') {
      this.deps.log(`[pinnedNotes] All ${probe.relays} relays failed — pin list unconfirmed`);
      if (this.attempts < PIN_READ_RETRIES && this.retry === null) {
        const ms = pinRetryDelay(this.attempts);
        this.attempts += 1;
        this.retry = this.deps.setTimer(() => {
          this.retry = null;
          void this.load(true);
        }, ms);
      }
      return false;
    }
    this.attempts = 0;
    this.confirmedAt = this.deps.now();
    if (probe.status === 'found') {
      const list = parsePinList(probe.event);
      this.lastCreatedAt = Math.max(this.lastCreatedAt, list.createdAt);
      this.status = list.ids.length ? 'found' : 'none';
      this.set(list);
    } else {
      this.status = 'no-list';
      this.set(EMPTY);
    }
    return true;
  }

  /** Pins or unpins one note; changes are serialised. */
  togglePin(id: string, hint?: string): Promise<ToggleResult> {
    const run = this.queue.then(() => this.toggleOnce(id, hint));
    this.queue = run.catch(() => undefined);
    return run;
  }

  private async toggleOnce(id: string, hint?: string): Promise<ToggleResult> {
    const io = this.deps.io();
    if (!io) return { ok: false, title: PIN_UNCONFIRMED };
    if (this.confirmedAt === null || this.deps.now() - this.confirmedAt >= CONFIRMED_FRESH_MS) {
      if (!(await this.load(true))) return { ok: false, title: PIN_UNCONFIRMED };
    }
    const before = this.list;
    const beforeStatus = this.status;
    const next = togglePinned(before, id, hint);
    const pinned = next.ids.includes(id);
    this.status = next.ids.length ? 'found' : beforeStatus === 'no-list' ? 'no-list' : 'none';
    this.set(next);
    const createdAt = nextCreatedAt(this.deps.now() / 1000, this.lastCreatedAt);
    try {
      const signed = await signAsUser(io, { kind: PIN_KIND, tags: pinListTags(next), content: next.content, created_at: createdAt });
      await io.send(signed);
      this.lastCreatedAt = createdAt;
      this.confirmedAt = this.deps.now();
      this.list = { ...next, createdAt };
      return { ok: true, pinned };
    } catch (err) {
      this.deps.log(`[pinnedNotes] No relay accepted the pin list: ${errorText(err)}`);
      this.status = beforeStatus;
      this.set(before);
      return { ok: false, title: PIN_SAVE_FAILED_TITLE, description: err instanceof SignerMismatchError ? err.message : PIN_SAVE_FAILED_DESCRIPTION };
    }
  }

  dispose(): void {
    if (this.retry !== null) this.deps.clearTimer(this.retry);
    this.retry = null;
  }
}

// ---------------------------------------------------------------- resolving pinned notes

export interface ResolveSources {
  /** The pool, within 10,000 ms. */
  pool(ids: string[]): Promise<NostrEvent[]>;
  /** One relay, within 5,000 ms. */
  relay(url: string, ids: string[]): Promise<NostrEvent[]>;
  writeRelays: readonly string[];
}

/** The pinned notes in pin order: the pool, then each hint relay (in parallel), then each write relay in turn. */
export async function resolvePinned(ids: readonly string[], hints: Readonly<Record<string, string>>, src: ResolveSources): Promise<NostrEvent[]> {
  const found = new Map<string, NostrEvent>();
  const take = (events: readonly NostrEvent[]) => {
    for (const e of events) if (ids.includes(e.id) && !found.has(e.id)) found.set(e.id, e);
  };
  const missing = () => ids.filter((id) => !found.has(id));
  if (ids.length) take(await src.pool([...ids]).catch(() => []));
  const byHint = new Map<string, string[]>();
  for (const id of missing()) {
    const h = hints[id];
    if (h) byHint.set(h, [...(byHint.get(h) ?? []), id]);
  }
  await Promise.all([...byHint].map(async ([url, list]) => take(await src.relay(url, list).catch(() => []))));
  for (const url of src.writeRelays) {
    const m = missing();
    if (!m.length) break;
    take(await src.relay(url, m).catch(() => []));
  }
  return ids.map((id) => found.get(id)).filter((e): e is NostrEvent => e !== undefined);
}
