// The page query of one source: its filters over [since, until], each read
// from its relays one relay at a time in parallel, so that every relay's end,
// cut or silence is known. Inside the desktop program each relay is read by
// the native side; in a browser the page streams from its own sockets.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { currentQueryEpoch, isVessa, StaleEpochError, vessaRelayQuery, withTimeoutSignal } from '../bridge';
import type { QueryPriority } from '../bridge';
import { fetchRelayInfoNow, getCachedRelay, readRelaysForFilter, relayMaxLimit } from '../relay';
import { buildFilters } from './filters';
import type { PageSpec } from './filters';
import { emptyAnswer, foldReads } from './query';
import type { PageAnswer, PageQuery, RelayRead } from './query';

export const PAGE_QUERY_BUDGET_MS = 4_000;
export const STREAM_IDLE_MS = 1_200;
const CAPS_WAIT_MS = 1_500;

/** How a read takes its limiter slot: the priority to use and the epoch it belongs to. */
export interface SlotOptions {
  priority?: QueryPriority;
  epoch?: number;
}

/**
 * Reads one filter from one relay. The budget counts from the call, with any
 * wait for the relay's page size or for a limiter slot inside it.
 */
export type ReadRelay = (url: string, filter: NostrFilter, budgetMs: number, signal?: AbortSignal, slot?: SlotOptions) => Promise<RelayRead>;

async function knownCap(url: string): Promise<number | undefined> {
  const cap = relayMaxLimit(url);
  if (cap !== undefined) return cap;
  await Promise.race([fetchRelayInfoNow(url).catch(() => undefined), new Promise((r) => setTimeout(r, CAPS_WAIT_MS))]);
  return relayMaxLimit(url);
}

/** Streams one filter from one relay: the budget until the first event, then 1,200 ms after each one. */
export const streamRelay: ReadRelay = async (url, filter, budgetMs, signal, slot = {}) => {
  const limit = typeof filter.limit === 'number' ? filter.limit : Infinity;
  const stop = new AbortController();
  const onAbort = () => stop.abort();
  if (signal?.aborted) stop.abort();
  else signal?.addEventListener('abort', onAbort, { once: true });
  let timer = setTimeout(() => stop.abort(), budgetMs);
  // The timers end the read even when the subscription never yields again
  // (a socket that does not open, a relay that sends nothing, a slot that
  // does not come free).
  const stopped = new Promise<null>((resolve) => {
    if (stop.signal.aborted) resolve(null);
    else stop.signal.addEventListener('abort', () => resolve(null), { once: true });
  });
  const cap = await Promise.race([knownCap(url), stopped.then(() => relayMaxLimit(url))]);
  const read: RelayRead = { url, events: [], ended: false, answered: false, limit: Math.min(limit, cap ?? limit) };
  const seen = new Set<string>();
  const messages = getCachedRelay(url).req([filter], { signal: stop.signal, ...slot })[Symbol.asyncIterator]();
  try {
    for (;;) {
      const pending = messages.next();
      // Left behind when the timer wins: its late failure is of no interest.
      pending.catch(() => undefined);
      const next = await Promise.race([pending, stopped]);
      if (!next || next.done) break;
      const msg = next.value;
      // A CLOSED is the read's own end (time limit, lost socket, the relay
      // closing it), not an answer.
      if (msg[0] === 'CLOSED') break;
      read.answered = true;
      if (msg[0] === 'EVENT') {
        const e = msg[2] as NostrEvent;
        if (typeof e?.id === 'string' && !seen.has(e.id)) {
          seen.add(e.id);
          read.events.push(e);
        }
        clearTimeout(timer);
        timer = setTimeout(() => stop.abort(), STREAM_IDLE_MS);
      } else if (msg[0] === 'EOSE') {
        read.ended = true;
        break;
      }
    }
  } catch {
    // an unreachable relay, a closed socket or the timer
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', onAbort);
    stop.abort();
    void messages.return?.(undefined)?.catch(() => undefined);
  }
  return read;
};

/** One relay through the native side. */
export const nativeRelay: ReadRelay = async (url, filter, budgetMs, signal, slot = {}) => {
  const limit = typeof filter.limit === 'number' ? filter.limit : Infinity;
  const asked = Date.now();
  const cap = await knownCap(url);
  const left = budgetMs - (Date.now() - asked);
  const answer =
    left > 0 && !signal?.aborted
      ? await vessaRelayQuery(url, filter as Record<string, unknown>, left, { ...slot, signal: withTimeoutSignal(left, signal) })
      : null;
  const events = Array.isArray(answer?.events) ? answer.events.filter((e) => typeof e?.id === 'string') : [];
  const ok = !!answer && (answer.error === null || answer.error === undefined);
  return { url, events, ended: ok && answer.complete === true, answered: ok, limit: Math.min(limit, cap ?? limit) };
};

export interface PageQueryDeps {
  readRelay?: ReadRelay;
  relaysFor?: (filter: NostrFilter) => string[];
  log?: (line: string) => void;
}

export function createPageQuery(spec: PageSpec, deps: PageQueryDeps = {}): PageQuery {
  const readRelay = deps.readRelay ?? (isVessa ? nativeRelay : streamRelay);
  const relaysFor =
    deps.relaysFor ?? ((f: NostrFilter) => (spec.scope === 'relays' ? [...(spec.relays ?? [])] : readRelaysForFilter(f)));
  const log = deps.log ?? ((line: string) => console.log(line));
  return async (since, until, { signal, limit, budgetMs = PAGE_QUERY_BUDGET_MS, priority, epoch }): Promise<PageAnswer> => {
    const filters = buildFilters(spec, since, until, limit);
    if (!filters.length) return emptyAnswer(true);
    const reads: RelayRead[] = [];
    let total = 0;
    for (const f of filters) {
      if (signal?.aborted) break;
      const urls = [...new Set(relaysFor(f))];
      total = Math.max(total, urls.length);
      reads.push(...(await Promise.all(urls.map((u) => readRelay(u, f, budgetMs, signal, { priority, epoch })))));
    }
    // Reads dropped because the tab changed: no answer, rather than an empty one.
    if (epoch !== undefined && epoch !== currentQueryEpoch()) throw new StaleEpochError();
    const answer = foldReads(reads, total);
    log(`[pageQuery] ${spec.scope} ${since}..${until} limit=${limit} events=${answer.events.length} relays=${total}`);
    return answer;
  };
}
