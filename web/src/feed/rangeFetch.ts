// The range fetch: reads every note of [lo, hi] by bisecting ranges that come
// back cut at the limit, newest half first.
import type { NostrEvent } from '@nostrify/types';
import type { TimeRange } from './coverage';
import { mergeNotes } from './merge';
import type { PageQuery } from './query';

export interface RangeFetchOptions {
  limit: number;
  /** Absolute deadline in ms (clock of `nowMs`). */
  deadline?: number;
  budgetMs?: number;
  signal?: AbortSignal;
  maxLimit?: number;
  nowMs?: () => number;
  /** Seconds clock for the future-skew rule. */
  nowSec?: () => number;
}

export interface RangeFetchResult {
  events: readonly NostrEvent[];
  complete: boolean;
  verified: TimeRange[];
  pending: TimeRange[];
  relaysAnswered: number;
  relaysTotal: number;
  failedRelays: string[];
  saturatedSecond?: number;
}

const FUTURE_SKEW = 300;

export async function rangeFetch(query: PageQuery, lo: number, hi: number, o: RangeFetchOptions): Promise<RangeFetchResult> {
  const nowMs = o.nowMs ?? Date.now;
  const nowSec = o.nowSec ?? (() => Math.floor(Date.now() / 1000));
  const empty = (complete: boolean, pending: TimeRange[] = []): RangeFetchResult => ({
    events: [],
    complete,
    verified: [],
    pending,
    relaysAnswered: 0,
    relaysTotal: 0,
    failedRelays: [],
  });
  if (hi < lo) return empty(true);
  if ((o.deadline !== undefined && nowMs() >= o.deadline) || o.signal?.aborted) return empty(false, [{ since: lo, until: hi }]);

  const limit = Math.max(1, o.limit);
  const ask = async (l: number) => {
    try {
      return await query(lo, hi, { limit: l, budgetMs: o.budgetMs, signal: o.signal });
    } catch {
      return null;
    }
  };
  const answer = await ask(limit);
  if (!answer) return empty(false, [{ since: lo, until: hi }]);
  const ceiling = nowSec() + FUTURE_SKEW;
  const keep = (evs: readonly NostrEvent[]) =>
    mergeNotes([], evs.filter((e) => e.created_at >= lo && e.created_at <= hi && e.created_at <= ceiling));
  const base = {
    relaysAnswered: answer.relaysAnswered,
    relaysTotal: answer.relaysTotal,
    failedRelays: answer.unreachable,
  };
  if (!answer.complete) {
    return { ...base, events: keep(answer.events), complete: false, verified: [], pending: [{ since: lo, until: hi }] };
  }
  if (!answer.saturated) {
    return { ...base, events: keep(answer.events), complete: true, verified: [{ since: lo, until: hi }], pending: [] };
  }
  if (hi - lo <= 1) {
    const bigger = Math.max(4 * limit, o.maxLimit ?? 5_000);
    if (bigger > limit) {
      const again = await ask(bigger);
      if (again) {
        const events = keep([...answer.events, ...again.events]);
        if (again.complete && !again.saturated) {
          return { ...base, events, complete: true, verified: [{ since: lo, until: hi }], pending: [] };
        }
        return { ...base, events, complete: false, verified: [], pending: [{ since: lo, until: hi }], saturatedSecond: lo };
      }
    }
    return { ...base, events: keep(answer.events), complete: false, verified: [], pending: [{ since: lo, until: hi }], saturatedSecond: lo };
  }
  const mid = lo + Math.floor((hi - lo) / 2);
  const upper = await rangeFetch(query, mid + 1, hi, o);
  const lower = await rangeFetch(query, lo, mid, o);
  return {
    events: mergeNotes(upper.events, lower.events),
    complete: upper.complete && lower.complete,
    verified: [...upper.verified, ...lower.verified],
    pending: [...lower.pending, ...upper.pending],
    relaysAnswered: Math.max(upper.relaysAnswered, lower.relaysAnswered),
    relaysTotal: Math.max(upper.relaysTotal, lower.relaysTotal),
    failedRelays: [...new Set([...upper.failedRelays, ...lower.failedRelays])],
    saturatedSecond: upper.saturatedSecond ?? lower.saturatedSecond,
  };
}
