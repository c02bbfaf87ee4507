// Background work of the board view: which authors to prefetch, the check for
// authors who asked to vanish, the engagement read for the first notes, and
// the auto-fill of a board's allowance of older notes.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { RSS_PUBKEY, embeddedEvent, firstTagValue, reactionTargetId } from '../notes';

// ------------------------------------------------------------------ author prefetch

export const PREFETCH_HEAD = 30;
export const PREFETCH_DELAY_MS = 50;

/** Names the first 30 displayed notes: a change of it starts a prefetch. */
export function prefetchSignature(notes: readonly NostrEvent[]): string {
  let s = '';
  const n = Math.min(PREFETCH_HEAD, notes.length);
  for (let i = 0; i < n; i++) s += notes[i]!.id;
  return s;
}

/** The authors of the displayed notes up to the page limit, each once, without the feed pseudo-author. */
export function prefetchKeys(notes: readonly NostrEvent[], limit: number): string[] {
  const out = new Set<string>();
  const n = Math.min(limit, notes.length);
  for (let i = 0; i < n; i++) {
    const pk = notes[i]!.pubkey;
    if (pk !== RSS_PUBKEY) out.add(pk);
  }
  return [...out];
}

// ------------------------------------------------------------------ vanished authors

export const VANISH_BATCH = 300;
export const VANISH_BUDGET_MS = 6_000;
export const VANISH_REMEMBERED = 5_000;

export type VanishQuery = (filter: NostrFilter, budgetMs: number) => Promise<NostrEvent[]>;

/**
 * Asks relays for the kind-62 requests of authors not checked yet, 300 per
 * query; remembers each author's newest request time for the page's life. A
 * failed batch is forgotten so that it is asked again.
 */
export class VanishChecker {
  /** Checked authors: the newest request time, or 0 for none. */
  private readonly checked = new Map<string, number>();
  private readonly asking = new Set<string>();

  constructor(private readonly query: VanishQuery) {}

  /** Checks the authors not checked yet; answers true when a request was found. */
  async check(authors: Iterable<string>): Promise<boolean> {
    const todo: string[] = [];
    for (const a of authors) {
      if (a === RSS_PUBKEY || this.checked.has(a) || this.asking.has(a) || !/^[0-9a-f]{64}$/.test(a)) continue;
      todo.push(a);
      this.asking.add(a);
    }
    if (!todo.length) return false;
    const batches: string[][] = [];
    for (let i = 0; i < todo.length; i += VANISH_BATCH) batches.push(todo.slice(i, i + VANISH_BATCH));
    const found = await Promise.all(batches.map((b) => this.ask(b)));
    return found.some(Boolean);
  }

  private async ask(batch: string[]): Promise<boolean> {
    try {
      const events = await this.query({ kinds: [62], authors: batch }, VANISH_BUDGET_MS);
      const wanted = new Set(batch);
      const newest = new Map<string, number>();
      for (const e of events) {
        if (e?.kind !== 62 || !wanted.has(e.pubkey)) continue;
        newest.set(e.pubkey, Math.max(newest.get(e.pubkey) ?? 0, e.created_at));
      }
      for (const a of batch) this.remember(a, newest.get(a) ?? 0);
      return newest.size > 0;
    } catch {
      return false;
    } finally {
      for (const a of batch) this.asking.delete(a);
    }
  }

  private remember(author: string, at: number): void {
    this.checked.delete(author);
    this.checked.set(author, at);
    // Only so many authors are remembered as checked; the oldest entries without a request go first.
    if (this.checked.size <= VANISH_REMEMBERED) return;
    for (const [k, v] of this.checked) {
      if (this.checked.size <= VANISH_REMEMBERED) break;
      if (v === 0) this.checked.delete(k);
    }
    for (const k of this.checked.keys()) {
      if (this.checked.size <= VANISH_REMEMBERED) break;
      this.checked.delete(k);
    }
  }

  requestTime(author: string): number {
    return this.checked.get(author) ?? 0;
  }

  get size(): number {
    return this.checked.size;
  }

  /** Authors with a request and no assembled note newer than it. */
  vanished(notes: readonly NostrEvent[]): Set<string> {
    const newestNote = new Map<string, number>();
    for (const e of notes) newestNote.set(e.pubkey, Math.max(newestNote.get(e.pubkey) ?? 0, e.created_at));
    const out = new Set<string>();
    for (const [author, last] of newestNote) {
      const req = this.checked.get(author) ?? 0;
      if (req > 0 && last <= req) out.add(author);
    }
    return out;
  }
}

// ------------------------------------------------------------------ lazy engagement

export const LAZY_ENGAGEMENT_HEAD = 60;
export const LAZY_ENGAGEMENT_LIMIT = 150;
export const LAZY_ENGAGEMENT_BUDGET_MS = 8_000;
export const LAZY_ENGAGEMENT_FRESH_MS = 300_000;
export const LAZY_ENGAGEMENT_KEEP_MS = 120_000;

export interface EngagementLists {
  reactions: NostrEvent[];
  zaps: NostrEvent[];
  reposts: NostrEvent[];
}

/** The ids of the first 60 notes of kind 1 or 30023. */
export function engagementIds(notes: readonly NostrEvent[]): string[] {
  const out: string[] = [];
  for (const e of notes) {
    if (e.kind !== 1 && e.kind !== 30023) continue;
    out.push(e.id);
    if (out.length >= LAZY_ENGAGEMENT_HEAD) break;
  }
  return out;
}

export function engagementFilter(ids: readonly string[]): NostrFilter {
  return { kinds: [7, 9735, 6, 16], '#e': [...ids], limit: LAZY_ENGAGEMENT_LIMIT };
}

function targetOf(e: NostrEvent): string | null {
  if (e.kind === 7) return reactionTargetId(e);
  if (e.kind === 9735) return firstTagValue(e, 'e') ?? null;
  if (e.kind === 6 || e.kind === 16) return embeddedEvent(e)?.id ?? firstTagValue(e, 'e') ?? null;
  return null;
}

/** Groups the answer by target, only for the ids asked about. */
export function groupEngagement(events: readonly NostrEvent[], ids: readonly string[]): Map<string, EngagementLists> {
  const wanted = new Set(ids);
  const out = new Map<string, EngagementLists>();
  for (const e of events) {
    const t = targetOf(e);
    if (!t || !wanted.has(t)) continue;
    let g = out.get(t);
    if (!g) out.set(t, (g = { reactions: [], zaps: [], reposts: [] }));
    const bucket = e.kind === 7 ? g.reactions : e.kind === 9735 ? g.zaps : g.reposts;
    if (!bucket.some((x) => x.id === e.id)) bucket.push(e);
  }
  return out;
}

/**
 * Adds the fetched engagement to the assembled one without duplicates. The
 * base map comes back unchanged (same object) when nothing is added.
 */
export function mergeEngagement<T extends EngagementLists>(
  base: ReadonlyMap<string, T>,
  extra: ReadonlyMap<string, EngagementLists>,
): ReadonlyMap<string, EngagementLists> {
  let out: Map<string, EngagementLists> | null = null;
  for (const [target, add] of extra) {
    const had = (out ?? base).get(target);
    const merged: EngagementLists = had
      ? { reactions: [...had.reactions], zaps: [...had.zaps], reposts: [...had.reposts] }
      : { reactions: [], zaps: [], reposts: [] };
    let changed = false;
    for (const key of ['reactions', 'zaps', 'reposts'] as const) {
      for (const e of add[key]) {
        if (merged[key].some((x) => x.id === e.id)) continue;
        merged[key].push(e);
        changed = true;
      }
    }
    if (!changed) continue;
    out ??= new Map<string, EngagementLists>(base);
    out.set(target, merged);
  }
  return out ?? base;
}

// ------------------------------------------------------------------ auto-fill

export const AUTO_FILL_ROUNDS = 8;
export const AUTO_FILL_MS = 30_000;

export interface AutoFillState {
  allowance: number;
  rounds: number;
  startedAt: number;
  /** Older notes shown when this allowance value began (under the previous allowance). */
  startShown: number;
  stopped: boolean;
}

export type AutoFillStep =
  | { kind: 'idle' }
  | { kind: 'load'; count: number }
  /** Without a message when nothing came: the paging message has already said why. */
  | { kind: 'stop'; message: string | null };

export function onlyAvailableText(n: number): string {
  return `Only ${n} more note${n === 1 ? '' : 's'} available`;
}

/**
 * One decision of the auto-fill: while the allowance exceeds the older notes
 * available and no load runs, ask for the difference, at most 8 rounds and
 * 30 s per allowance value; stopping short with some notes found is said
 * once (with none, the load's own message names the beginning or the failure).
 */
export function autoFillStep(
  state: AutoFillState | null,
  input: { allowance: number; olderAvailable: number; loading: boolean; hasMore: boolean; now: number },
): { state: AutoFillState | null; step: AutoFillStep } {
  let s = state;
  if (!s || s.allowance !== input.allowance) {
    const before = Math.min(s?.allowance ?? 0, input.olderAvailable);
    s = { allowance: input.allowance, rounds: 0, startedAt: input.now, startShown: before, stopped: false };
  }
  const missing = input.allowance - input.olderAvailable;
  if (input.allowance <= 0 || missing <= 0 || s.stopped) return { state: s, step: { kind: 'idle' } };
  if (input.loading) return { state: s, step: { kind: 'idle' } };
  if (s.rounds >= AUTO_FILL_ROUNDS || input.now - s.startedAt >= AUTO_FILL_MS || !input.hasMore) {
    const gained = Math.max(0, Math.min(input.olderAvailable, input.allowance) - s.startShown);
    return { state: { ...s, stopped: true }, step: { kind: 'stop', message: gained > 0 ? onlyAvailableText(gained) : null } };
  }
  return { state: { ...s, rounds: s.rounds + 1 }, step: { kind: 'load', count: missing } };
}
