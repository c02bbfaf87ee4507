// The answer of one page query, as paging and the range fetch read it.
import type { NostrEvent } from '@nostrify/types';
import type { QueryPriority } from '../bridge';

export interface PageAnswer {
  events: NostrEvent[];
  /** Every relay that answered confirmed the end of its stored events, and at least one answered. */
  complete: boolean;
  relaysAnswered: number;
  relaysTotal: number;
  /** Relays that could not be reached or never answered in time. */
  unreachable: string[];
  /** Some relay's answer to some filter was cut at the limit (or ended early). */
  saturated: boolean;
  /** The newest of the oldest times among the cut answers: below it, the answer may have gaps. */
  saturatedOldest: number | null;
  /**
   * The newest of the oldest times each relay sent (per filter; null when no
   * event came). Above it every relay's answer is whole even when a relay cut
   * it without saying so; at that second some relay may hold more.
   */
  resumeAt: number | null;
}

export interface PageQueryOptions {
  signal?: AbortSignal;
  limit: number;
  budgetMs?: number;
  /** The limiter priority of every relay read (default: the filters' own). */
  priority?: QueryPriority;
  /** The query epoch the reads belong to; a query outlived by its epoch rejects with `StaleEpochError`. */
  epoch?: number;
}

export type PageQuery = (since: number, until: number, opts: PageQueryOptions) => Promise<PageAnswer>;

export function emptyAnswer(complete = true): PageAnswer {
  return { events: [], complete, relaysAnswered: 0, relaysTotal: 0, unreachable: [], saturated: false, saturatedOldest: null, resumeAt: null };
}

/** One relay's answer to one filter. */
export interface RelayRead {
  url: string;
  events: NostrEvent[];
  /** The relay sent the end of its stored events. */
  ended: boolean;
  /** The relay sent anything at all (an event, the end, or a closing notice). */
  answered: boolean;
  /** The effective limit the relay worked to (the smaller of the filter's limit and its advertised cap). */
  limit: number;
}

/** Folds the per-relay reads of one query into one answer. */
export function foldReads(reads: readonly RelayRead[], relaysTotal: number): PageAnswer {
  const seen = new Set<string>();
  const events: NostrEvent[] = [];
  let saturatedOldest: number | null = null;
  let saturated = false;
  let resumeAt: number | null = null;
  let answered = 0;
  let allEnded = true;
  const unreachable = new Set<string>();
  const answeredUrls = new Set<string>();
  for (const r of reads) {
    for (const e of r.events) {
      if (typeof e?.id !== 'string' || seen.has(e.id)) continue;
      seen.add(e.id);
      events.push(e);
    }
    if (!r.answered) {
      unreachable.add(r.url);
      continue;
    }
    answeredUrls.add(r.url);
    if (!r.ended) allEnded = false;
    if (!r.events.length) continue;
    let oldest = Infinity;
    for (const e of r.events) if (e.created_at < oldest) oldest = e.created_at;
    if (resumeAt === null || oldest > resumeAt) resumeAt = oldest;
    const cut = r.events.length >= r.limit || !r.ended;
    if (cut) {
      saturated = true;
      if (saturatedOldest === null || oldest > saturatedOldest) saturatedOldest = oldest;
    }
  }
  for (const u of answeredUrls) unreachable.delete(u);
  answered = answeredUrls.size;
  return {
    events,
    complete: answered > 0 && allEnded,
    relaysAnswered: answered,
    relaysTotal,
    unreachable: [...unreachable],
    saturated,
    saturatedOldest,
    resumeAt,
  };
}
