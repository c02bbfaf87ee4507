// The range pager: per source, remembers how far back relays were read,
// fetches a recent window first, pages older notes by count, and fetches
// newer notes from just below the newest one seen. Operations run one at a time.
import type { NostrEvent } from '@nostrify/types';
import { StaleEpochError, withTimeoutSignal } from '../bridge';
import type { QueryPriority } from '../bridge';
import { freshCoverage } from './coverage';
import type { Coverage, TimeRange } from './coverage';
import { atOrAbove, cursorOf, laterCursor, windowStartCursor } from './cursor';
import type { Cursor } from './cursor';
import { FEED_RANGE_LIMIT } from './constants';
import type { PageAnswer, PageQuery } from './query';
import { rangeFetch } from './rangeFetch';

export const PAGE_BUDGET_MS = 4_000;
/** The first read of a window, slot waits included. */
export const WINDOW_BUDGET_MS = Math.max(PAGE_BUDGET_MS, 6_000);
/** The read of the last minutes that follows a window whose newest note is over a minute old. */
export const WINDOW_TOP_UP_BUDGET_MS = 8_000;
/** One load-newer, from the call to its answer, slot waits and every page included. */
export const NEWER_BUDGET_MS = 10_000;
/** Pages a single load-newer fills at most before it records the rest as pending. */
export const MAX_NEWER_PAGES = 10;
const NEWER_OVERLAP = 120;
const MAX_OLDER_ROUNDS = 3;

export interface PagerContext {
  getEvents(): readonly NostrEvent[];
  mergeEvents(events: readonly NostrEvent[]): void;
  persistEvents?(events: readonly NostrEvent[]): void | Promise<unknown>;
  isVisible?(e: NostrEvent): boolean;
  isDismissed?(e: NostrEvent): boolean;
  onCoverage?(c: Coverage): void;
  log?(line: string): void;
}

export interface PagerOptions {
  query: PageQuery;
  windowSeconds: number;
  pageSize: number;
  scopeSig: string;
  rangeLimit?: number;
  loadStored?: () => Promise<Coverage | null> | Coverage | null;
  coverage?: Coverage | null;
  /** Seconds clock. */
  now?: () => number;
  yieldToLoop?: () => Promise<void>;
  /** Scales every relay budget (1: the budgets as written). */
  budgetScale?: number;
  /** Milliseconds clock of the load-newer deadline. */
  clockMs?: () => number;
}

/**
 * How one operation reads: the limiter priority of its relay reads (an action
 * the user started reads at "high") and the query epoch it belongs to (its
 * reads are dropped when the user leaves the tab).
 */
export interface PagerRead {
  priority?: QueryPriority;
  epoch?: number;
}

export interface Selection {
  kept: NostrEvent[];
  examined: number;
  hiddenDismissed: number;
  hiddenFiltered: number;
  scan: Cursor;
  reveal: Cursor | null;
}

/**
 * Walks the held notes (display order) below the scan cursor until `count`
 * are kept or a note older than `floor` comes up.
 */
export function selectNotes(
  notes: readonly NostrEvent[],
  scan: Cursor,
  count: number,
  floor: number,
  isVisible: (e: NostrEvent) => boolean = () => true,
  isDismissed: (e: NostrEvent) => boolean = () => false,
): Selection {
  const out: Selection = { kept: [], examined: 0, hiddenDismissed: 0, hiddenFiltered: 0, scan, reveal: null };
  // Binary search for the first note below the scan cursor.
  let lo = 0;
  let hi = notes.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (atOrAbove(notes[mid]!, scan)) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < notes.length && out.kept.length < count; i++) {
    const e = notes[i]!;
    if (e.created_at < floor) break;
    out.examined++;
    out.scan = cursorOf(e);
    if (isDismissed(e)) out.hiddenDismissed++;
    else if (!isVisible(e)) out.hiddenFiltered++;
    else {
      out.kept.push(e);
      out.reveal = cursorOf(e);
    }
  }
  return out;
}

export interface OlderResult {
  notes: NostrEvent[];
  examined: number;
  hiddenDismissed: number;
  hiddenFiltered: number;
  /** Relays confirmed there is nothing older. */
  exhausted: boolean;
  /** A round came back empty without any relay confirming the end: the user may retry. */
  unconfirmed: boolean;
  unreachable: string[];
  relaysAnswered: number;
  relaysTotal: number;
  fallback?: false;
}

export interface NewerResult {
  notes: NostrEvent[];
  fallback: boolean;
  older?: OlderResult;
  /** A range of newer notes remains to be filled. */
  pending: TimeRange | null;
  /** The load's budget ran out before every range was read. */
  timedOut?: boolean;
}

export class RangePager {
  private coverage: Coverage | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private storedRead = false;
  private lastUnreachable: string[] = [];
  /** The oldest time the last window read asked for (s). */
  private windowFrom: number | null = null;
  /** The running operation's reads, and its deadline (ms) when it has one. */
  private reading: PagerRead & { deadline?: number; late?: boolean } = {};
  private readonly o: Required<Omit<PagerOptions, 'loadStored' | 'coverage'>> & Pick<PagerOptions, 'loadStored'>;

  constructor(options: PagerOptions) {
    this.o = {
      query: options.query,
      windowSeconds: options.windowSeconds,
      pageSize: options.pageSize,
      scopeSig: options.scopeSig,
      rangeLimit: options.rangeLimit ?? FEED_RANGE_LIMIT,
      now: options.now ?? (() => Math.floor(Date.now() / 1000)),
      yieldToLoop: options.yieldToLoop ?? (() => new Promise((r) => setTimeout(r, 0))),
      loadStored: options.loadStored,
      budgetScale: options.budgetScale ?? 1,
      clockMs: options.clockMs ?? Date.now,
    };
    const c = options.coverage;
    if (c && c.scopeSig === options.scopeSig) this.coverage = { ...c, scan: laterCursor(c.scan, c.reveal) };
  }

  private ms(budget: number): number {
    return Math.round(budget * this.o.budgetScale);
  }

  getCoverage(): Coverage | null {
    return this.coverage;
  }

  /**
   * Where the last window read began (now − window at the time of that read),
   * null before one. The notes it read belong to the window even after the
   * clock has moved on.
   */
  windowStart(): number | null {
    return this.windowFrom;
  }

  setCoverage(c: Coverage | null): void {
    this.coverage = c && c.scopeSig === this.o.scopeSig ? c : null;
  }

  private run<T>(op: () => Promise<T>, read: PagerRead = {}, deadline?: number): Promise<T> {
    const step = async () => {
      this.reading = { ...read, deadline };
      try {
        return await op();
      } finally {
        this.reading = {};
      }
    };
    const next = this.chain.then(step, step);
    this.chain = next.catch(() => undefined);
    return next;
  }

  /** The source's query with the running operation's priority, epoch and deadline. */
  private readonly query: PageQuery = (since, until, opts) => {
    const { priority, epoch, deadline } = this.reading;
    if (deadline === undefined) return this.o.query(since, until, { ...opts, priority, epoch });
    const left = deadline - this.o.clockMs();
    if (left <= 0) {
      this.reading.late = true;
      return Promise.reject(new Error('load budget spent'));
    }
    const budgetMs = Math.min(opts.budgetMs ?? left, left);
    return this.o.query(since, until, { ...opts, budgetMs, priority, epoch, signal: withTimeoutSignal(left, opts.signal) }).finally(() => {
      if (this.o.clockMs() >= deadline) this.reading.late = true;
    });
  };

  private accept(c: Coverage | null): Coverage | null {
    if (!c || c.scopeSig !== this.o.scopeSig) return null;
    if (c.reveal.ts < this.o.now() - this.o.windowSeconds) return null;
    return c;
  }

  /**
   * The coverage to work from: the one this pager holds, else the stored one
   * when its signature matches and its reveal time is inside the window.
   */
  private async reread(): Promise<Coverage | null> {
    if (this.coverage && this.coverage.scopeSig === this.o.scopeSig) return this.coverage;
    if (!this.storedRead && this.o.loadStored) {
      this.storedRead = true;
      try {
        const stored = this.accept(await this.o.loadStored());
        if (stored) this.coverage = { ...stored, scan: laterCursor(stored.scan, stored.reveal) };
      } catch {
        // the window is fetched instead
      }
    }
    return this.coverage;
  }

  private commit(c: Coverage, ctx: PagerContext): void {
    this.coverage = c;
    ctx.onCoverage?.(c);
  }

  private async take(events: readonly NostrEvent[], ctx: PagerContext): Promise<void> {
    if (!events.length) return;
    ctx.mergeEvents(events);
    try {
      await ctx.persistEvents?.(events);
    } catch {
      // the feed works from memory
    }
  }

  /** One query; null when it failed. A query dropped with its epoch ends the operation. */
  private async ask(since: number, until: number, limit: number, budgetMs: number): Promise<PageAnswer | null> {
    try {
      return await this.query(since, until, { limit, budgetMs });
    } catch (err) {
      if (err instanceof StaleEpochError) throw err;
      return null;
    }
  }

  initialize(ctx: PagerContext, read?: PagerRead): Promise<Coverage> {
    return this.run(async () => (await this.reread()) ?? this.fetchWindow(ctx), read);
  }

  /** Makes sure a coverage exists (stored or fetched). */
  ensurePersisted(ctx: PagerContext, read?: PagerRead): Promise<Coverage> {
    return this.initialize(ctx, read);
  }

  refreshWindow(ctx: PagerContext, read?: PagerRead): Promise<Coverage> {
    return this.run(async () => {
      await this.reread();
      return this.fetchWindow(ctx);
    }, read);
  }

  private async fetchWindow(ctx: PagerContext): Promise<Coverage> {
    const now = this.o.now();
    const start = Math.max(0, now - this.o.windowSeconds);
    this.windowFrom = start;
    const first = await this.ask(start, now, this.o.rangeLimit, this.ms(WINDOW_BUDGET_MS));
    // An answer counts when something came or every relay that answered said there is nothing.
    const counts = (a: PageAnswer | null): a is PageAnswer => !!a && (a.complete || a.events.length > 0);
    let answer = counts(first) ? first : null;
    let from = start;
    const received: NostrEvent[] = [...(first?.events ?? [])];
    let newest = received.reduce((m, e) => Math.max(m, e.created_at), 0) || null;
    if (newest === null || newest < now - 60) {
      const since = Math.max(start, (newest ?? now - 600) - 5);
      const second = await this.ask(since, now, 200, this.ms(WINDOW_TOP_UP_BUDGET_MS));
      if (second) {
        received.push(...second.events);
        for (const e of second.events) if (newest === null || e.created_at > newest) newest = e.created_at;
      }
      // The first answer failed: the window is what this one read.
      if (!answer && counts(second)) {
        answer = second;
        from = since;
      }
    }
    // Any relay may have cut its answer, saying so or not: the window is read
    // only down to where every relay's answer is whole, and that second itself
    // may hold more.
    const covered = answer?.resumeAt != null ? Math.max(from, answer.resumeAt) : from;
    await this.take(received, ctx);
    const old = this.coverage && this.coverage.scopeSig === this.o.scopeSig ? this.coverage : null;
    // Nothing came and no relay confirmed there is nothing (the queries
    // failed, no relay answered): nothing of the window counts as read. It
    // stays pending, and without an older record paging starts from now.
    const failed = !answer;
    let next: Coverage;
    if (failed) {
      const window = { since: start, until: now };
      next = old
        ? { ...old, ceiling: Math.max(old.ceiling, newest ?? 0), pendingNewer: joinRanges(old.pendingNewer, window) }
        : // Paging reads from now down; what a load newer fills in shows as newer notes.
          { ...freshCoverage(now, newest ?? now, this.o.scopeSig), reveal: windowStartCursor(start), scan: windowStartCursor(start), pendingNewer: window };
    } else if (old && old.floor < covered) {
      // The old record reaches further back. What lies between its newest
      // note and the cut of this answer was read by neither: it is pending.
      const gap = covered > old.ceiling ? { since: old.ceiling, until: covered } : null;
      next = { ...old, ceiling: Math.max(old.ceiling, newest ?? start), pendingNewer: joinRanges(old.pendingNewer, gap) };
    } else {
      // Notes at the cut second show now; the rest of that second, read by
      // the next page, shows beside them.
      next = freshCoverage(covered, newest ?? start, this.o.scopeSig);
      if (old) next.pendingNewer = old.pendingNewer;
    }
    this.commit(next, ctx);
    ctx.log?.(`[pager] window done: events=${received.length} floor=${next.floor} ceiling=${next.ceiling} reveal=${next.reveal.ts}`);
    return next;
  }

  loadOlder(count: number, ctx: PagerContext, read?: PagerRead): Promise<OlderResult> {
    return this.run(() => this.older(count, ctx), read);
  }

  private async older(count: number, ctx: PagerContext): Promise<OlderResult> {
    let cov = (await this.reread()) ?? (await this.fetchWindow(ctx));
    const result: OlderResult = {
      notes: [],
      examined: 0,
      hiddenDismissed: 0,
      hiddenFiltered: 0,
      exhausted: cov.exhausted,
      unconfirmed: false,
      unreachable: this.lastUnreachable,
      relaysAnswered: 0,
      relaysTotal: 0,
    };
    let scan = laterCursor(cov.scan, cov.reveal);
    let reveal = cov.reveal;
    // Everything newer than the floor is read; the floor's own second may
    // hold more, so its notes are shown only once a round has read below it.
    let floor = cov.floor;
    let exhausted = cov.exhausted;
    const pick = () => {
      const below = exhausted ? 0 : floor + 1;
      const sel = selectNotes(ctx.getEvents(), scan, count - result.notes.length, below, ctx.isVisible, ctx.isDismissed);
      result.notes.push(...sel.kept);
      result.examined += sel.examined;
      result.hiddenDismissed += sel.hiddenDismissed;
      result.hiddenFiltered += sel.hiddenFiltered;
      scan = sel.scan;
      if (sel.reveal) reveal = sel.reveal;
    };
    pick();
    for (let round = 0; round < MAX_OLDER_ROUNDS && result.notes.length < count && !exhausted; round++) {
      if (round > 0) await this.o.yieldToLoop();
      // Each round reads from the floor's second down, that second included:
      // a relay may have cut its last answer inside it.
      const until = floor;
      if (until <= 1) {
        exhausted = true;
        floor = 0;
        break;
      }
      const want = Math.max(200, 4 * (count - result.notes.length));
      const answer = await this.ask(0, until, want, this.ms(PAGE_BUDGET_MS));
      if (answer) {
        result.relaysAnswered = Math.max(result.relaysAnswered, answer.relaysAnswered);
        result.relaysTotal = Math.max(result.relaysTotal, answer.relaysTotal);
        result.unreachable = answer.unreachable;
        this.lastUnreachable = answer.unreachable;
      }
      if (!answer || answer.events.length === 0) {
        // Nothing older, said by every relay that answered: the beginning.
        if (answer?.complete) {
          exhausted = true;
          floor = 0;
          break;
        }
        // Nothing came and no relay confirmed the end: not the beginning.
        result.unconfirmed = true;
        if (round === 0) continue;
        break;
      }
      result.unconfirmed = false;
      await this.take(answer.events, ctx);
      const resume = answer.resumeAt ?? until;
      if (resume >= until) {
        // Some relay sent nothing below that second. When an answer was cut
        // there, the second is read wide (a larger limit can only help a cut
        // the relay admits); then paging goes on below it.
        if (answer.saturated && answer.saturatedOldest !== null && answer.saturatedOldest >= until) {
          const wide = await rangeFetch(this.query, until, until, { limit: want, budgetMs: this.ms(PAGE_BUDGET_MS), nowSec: this.o.now });
          await this.take(wide.events, ctx);
        }
        floor = until - 1;
      } else {
        floor = resume;
      }
      pick();
    }
    if (exhausted) pick();
    result.exhausted = exhausted && result.notes.length < count;
    const pendingNewer = cov.pendingNewer && cov.pendingNewer.since > floor && cov.pendingNewer.until <= cov.floor ? null : cov.pendingNewer;
    cov = {
      ...cov,
      floor: Math.min(cov.floor, floor),
      scan,
      reveal: result.notes.length ? reveal : cov.reveal,
      exhausted,
      pendingNewer,
    };
    this.commit(cov, ctx);
    ctx.log?.(
      `[pager] page done: requested=${count} added=${result.notes.length} examined=${result.examined} hidden=${
        result.hiddenDismissed + result.hiddenFiltered
      } cursor=${cov.floor} reveal=${cov.reveal.ts} exhausted=${exhausted}`,
    );
    return result;
  }

  /**
   * Reads the notes newer than the ceiling. The whole load, including its wait
   * behind other operations of this pager and for limiter slots, ends within
   * the newer budget counted from this call; what it could not read stays in
   * `pendingNewer` for the next load.
   */
  loadNewer(manual: boolean, count: number, ctx: PagerContext, read?: PagerRead): Promise<NewerResult> {
    const deadline = this.o.clockMs() + this.ms(NEWER_BUDGET_MS);
    return this.run(async () => {
      const cov = (await this.reread()) ?? (await this.fetchWindow(ctx));
      const now = this.o.now();
      const held = new Set(ctx.getEvents().map((e) => e.id));
      const received: NostrEvent[] = [];
      let pages = 0;
      let pending: TimeRange | null = null;

      // Reads [since, until] page by page downwards, each page from where
      // every relay's answer was whole (a relay may cut without saying so),
      // until a page brings nothing new.
      const seen = new Set(held);
      const fill = async (since: number, until: number): Promise<TimeRange | null> => {
        let top = until;
        for (let page = 0; pages < MAX_NEWER_PAGES; page++) {
          pages++;
          const a = await this.ask(since, top, this.o.rangeLimit, this.ms(NEWER_BUDGET_MS));
          if (!a) return { since, until: top };
          // Cut short by the budget: what was not read stays pending.
          if (this.reading.late && !a.complete) {
            received.push(...a.events);
            return { since, until: top };
          }
          received.push(...a.events);
          let added = 0;
          for (const e of a.events) if (!seen.has(e.id)) (seen.add(e.id), added++);
          const next = a.resumeAt;
          if (next === null || next <= since) return null;
          const stuck = a.saturated && a.saturatedOldest !== null && a.saturatedOldest >= top;
          // The top of a range may be held already (a window's answer): only a
          // later page that brings nothing new ends it.
          if (!added && page > 0 && !stuck) return null;
          if (next >= top) {
            // One second holds more than a page: read it wider, then go below it.
            const wide = await rangeFetch(this.query, top, top, { limit: this.o.rangeLimit, budgetMs: this.ms(NEWER_BUDGET_MS), nowSec: this.o.now });
            received.push(...wide.events);
            top -= 1;
          } else {
            top = next;
          }
        }
        return top >= since ? { since, until: top } : null;
      };

      const lo = Math.max(0, Math.min(cov.ceiling, now) - NEWER_OVERLAP);
      pending = await fill(lo, now);
      if (!pending && cov.pendingNewer) pending = await fill(cov.pendingNewer.since, cov.pendingNewer.until);
      else if (pending && cov.pendingNewer) pending = { since: Math.min(pending.since, cov.pendingNewer.since), until: pending.until };

      await this.take(received, ctx);
      const fresh = received.filter((e) => !held.has(e.id) && (held.add(e.id), true));
      const newest = received.reduce((m, e) => Math.max(m, e.created_at), cov.ceiling);
      const next: Coverage = { ...cov, ceiling: newest, pendingNewer: pending };
      this.commit(next, ctx);
      const timedOut = this.reading.late === true;
      ctx.log?.(`[pager] newer: fresh=${fresh.length} ceiling=${next.ceiling}${timedOut ? ' (budget spent)' : ''}`);
      if (manual && fresh.length === 0 && !timedOut) {
        const older = await this.older(count, ctx);
        return { notes: older.notes, fallback: true, older, pending };
      }
      fresh.sort((a, b) => b.created_at - a.created_at || (a.id < b.id ? -1 : 1));
      return { notes: fresh, fallback: false, pending, timedOut };
    }, read, deadline);
  }
}

/** One range spanning both (either may be null). */
function joinRanges(a: TimeRange | null, b: TimeRange | null): TimeRange | null {
  if (!a || !b) return a ?? b;
  return { since: Math.min(a.since, b.since), until: Math.max(a.until, b.until) };
}

export { windowStartCursor };
