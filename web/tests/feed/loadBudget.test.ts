// Load newer ends within its own budget, counted from the call: slow or
// silent relays, a wait behind the tab's window fetch and long idle paging
// all end by then, with what was not read kept as pending. The reads carry
// the load's priority and epoch; a load outlived by its epoch commits nothing.
import type { NostrEvent } from '@nostrify/types';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StaleEpochError } from '../../src/bridge';
import { foldReads, mergeNotes, NEWER_BUDGET_MS, newerText, PagingController, RangePager } from '../../src/feed';
import type { Coverage, PageQuery, PageQueryOptions, PagerContext } from '../../src/feed';

const NOW = 1_800_000_000;
let seq = 0;
const hex = (n: number) => n.toString(16).padStart(64, '0');
const note = (created_at: number): NostrEvent => ({ id: hex(++seq), pubkey: hex(1), kind: 1, created_at, tags: [], content: '', sig: '' });

interface Call extends PageQueryOptions {
  since: number;
  until: number;
  at: number;
}

/**
 * One relay holding `events`. The nth call answers after `delayOf(n)` ms,
 * or, when that is over the call's budget, ends unanswered at the budget
 * (as a real read ends at its timer).
 */
function slowRelay(events: NostrEvent[], delayOf: (n: number) => number, calls: Call[]): PageQuery {
  return async (since, until, opts) => {
    calls.push({ since, until, ...opts, at: Date.now() });
    const delay = delayOf(calls.length);
    const budget = opts.budgetMs ?? 4_000;
    await new Promise((r) => setTimeout(r, Math.min(delay, budget)));
    if (delay > budget) return foldReads([{ url: 'a', events: [], ended: false, answered: false, limit: opts.limit }], 1);
    const hits = events
      .filter((e) => e.created_at >= since && e.created_at <= until)
      .sort((a, b) => b.created_at - a.created_at)
      .slice(0, opts.limit);
    return foldReads([{ url: 'a', events: hits, ended: true, answered: true, limit: opts.limit }], 1);
  };
}

function makeCtx(): PagerContext & { held: NostrEvent[] } {
  const ctx = {
    held: [] as NostrEvent[],
    getEvents: () => ctx.held,
    mergeEvents: (evs: readonly NostrEvent[]) => {
      ctx.held = mergeNotes(ctx.held, evs) as NostrEvent[];
    },
  };
  return ctx;
}

const coverage = (ceiling: number): Coverage => ({
  version: 2,
  floor: NOW - 3_000,
  ceiling,
  reveal: { ts: NOW - 3_000, id: '\uffff' },
  scan: { ts: NOW - 3_000, id: '\uffff' },
  exhausted: false,
  pendingOlder: null,
  pendingNewer: null,
  scopeSig: 's',
  relaysAnswered: 0,
  relaysTotal: 0,
});

function pager(query: PageQuery, rangeLimit = 500): RangePager {
  return new RangePager({
    query,
    windowSeconds: 3_600,
    pageSize: 60,
    scopeSig: 's',
    rangeLimit,
    coverage: coverage(NOW - 100),
    now: () => NOW,
    clockMs: () => Date.now(),
    yieldToLoop: async () => {},
  });
}

/** Runs the load on the fake clock; answers its result and how long it took. */
async function timed<T>(load: () => Promise<T>): Promise<{ result: T; tookMs: number }> {
  const start = Date.now();
  let end = -1;
  const running = load().then((r) => {
    end = Date.now();
    return r;
  });
  await vi.advanceTimersByTimeAsync(3 * NEWER_BUDGET_MS);
  const result = await running;
  return { result, tookMs: end - start };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('load newer within its budget', () => {
  const fresh = () => Array.from({ length: 30 }, (_, i) => note(NOW - 10 - i));

  it.each([
    // name, answer delay per call, expected: fresh notes, cut by the budget
    ['a slow relay answering in 300 ms', () => 300, { notes: 30, timedOut: false }],
    ['a relay that never answers', () => Infinity, { notes: 0, timedOut: true }],
  ])('%s', async (_name, delayOf, want) => {
    const calls: Call[] = [];
    const p = pager(slowRelay(fresh(), delayOf, calls));
    const { result, tookMs } = await timed(() => p.loadNewer(true, 25, makeCtx()));
    expect(result.notes).toHaveLength(want.notes);
    expect(result.timedOut).toBe(want.timedOut);
    expect(result.fallback).toBe(false);
    // Each page as long as the relay takes, or the whole budget.
    expect(tookMs).toBe(want.timedOut ? NEWER_BUDGET_MS : 300 * calls.length);
    // Unread stays pending: the whole range from just below the ceiling.
    expect(p.getCoverage()!.pendingNewer).toEqual(want.timedOut ? { since: NOW - 220, until: NOW } : null);
    expect(p.getCoverage()!.ceiling).toBe(want.timedOut ? NOW - 100 : NOW - 10);
  });

  it('the budget counts from the call, with the wait behind the tab’s window fetch inside it', async () => {
    const calls: Call[] = [];
    // The window fetch answers after 5 s; the load's read never answers.
    const p = pager(slowRelay([note(NOW - 30)], (n) => (n === 1 ? 5_000 : Infinity), calls));
    const ctx = makeCtx();
    void p.refreshWindow(ctx);
    const { result, tookMs } = await timed(() => p.loadNewer(true, 25, ctx));
    expect(tookMs).toBe(NEWER_BUDGET_MS);
    expect(calls[1]!.budgetMs).toBe(NEWER_BUDGET_MS - 5_000);
    expect(result).toMatchObject({ notes: [], timedOut: true, fallback: false });
  });

  it('a long idle pages until the budget is spent and keeps the rest pending', async () => {
    const calls: Call[] = [];
    const many = Array.from({ length: 400 }, (_, i) => note(NOW - 1 - i));
    // Pages of 50, each answering after 3 s: three fit, the fourth is cut.
    const p = pager(slowRelay(many, () => 3_000, calls), 50);
    const { result, tookMs } = await timed(() => p.loadNewer(true, 25, makeCtx()));
    expect(tookMs).toBe(NEWER_BUDGET_MS);
    expect(calls.map((c) => c.budgetMs)).toEqual([NEWER_BUDGET_MS, 7_000, 4_000, 1_000]);
    expect(result.timedOut).toBe(true);
    expect(result.notes.length).toBeGreaterThanOrEqual(140);
    const pending = p.getCoverage()!.pendingNewer!;
    expect(pending.since).toBe(NOW - 220);
    // What the three pages read is not pending again.
    expect(pending.until).toBeLessThanOrEqual(Math.min(...result.notes.map((e) => e.created_at)));
  });

  it('the reads carry the load’s priority and epoch; a load outlived by its epoch commits nothing', async () => {
    const calls: Call[] = [];
    const p = pager(slowRelay([note(NOW - 5)], () => 10, calls));
    await timed(() => p.loadNewer(true, 25, makeCtx(), { priority: 'high', epoch: 7 }));
    expect(calls.length).toBeGreaterThan(0);
    expect(calls.every((c) => c.priority === 'high' && c.epoch === 7)).toBe(true);

    const before = p.getCoverage();
    const stale = pager(async () => {
      throw new StaleEpochError();
    });
    stale.setCoverage(before);
    const load = stale.loadNewer(true, 25, makeCtx(), { priority: 'high', epoch: 6 });
    await expect(load).rejects.toBeInstanceOf(StaleEpochError);
    expect(stale.getCoverage()).toBe(before);
  });
});

describe('the controller after a load cut by its budget', () => {
  it.each([
    // A manual load that read nothing in time says so, instead of falling
    // back to older notes or claiming the tab is up to date.
    ['manual', true, newerText(0)],
    ['automatic', false, null],
  ])('%s', async (_name, manual, message) => {
    const p = pager(slowRelay([], () => Infinity, []));
    const controller = new PagingController();
    controller.setActiveTab('t');
    const { result } = await timed(() => controller.loadNewer({ tab: 't', key: 's', pager: p, ctx: makeCtx() }, manual, 25));
    expect(result.message).toBe(message);
    expect(controller.isLoadingNewer).toBe(false);
    expect(p.getCoverage()!.pendingNewer).toEqual({ since: NOW - 220, until: NOW });
  });
});
