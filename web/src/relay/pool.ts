// The page's one relay pool. On the web site every exchange uses the page's
// own sockets; inside the desktop program one-shot reads (`query`) go to the
// native relay commands, while streaming reads, publishing and AUTH stay on
// the page's own sockets.
import { NPool } from '@nostrify/nostrify';
import type { NostrEvent, NostrFilter, NRelay } from '@nostrify/types';
import { isVessa, nativeRelayQuery, queryPriority, runLimited } from '../bridge';
import type { QueryPriority } from '../bridge';
import { RelayConnection } from './connection';
import type { ReadOptions, RelayMessage, StoredEnd } from './connection';
import { fetchRelayInfo, relayMaxLimit } from './nip11';
import { isRelayBackedOff } from './relayHealthState';
import { publishRouting, readRelaysForFilter, readRouting } from './router';
import { relayKey } from './relayUrl';

export const NATIVE_QUERY_BUDGET_MS = 5_000;

export interface QueryOptions {
  signal?: AbortSignal;
  /** Batches of events that arrive after the answer (desktop reads only). */
  onLate?: (events: NostrEvent[]) => void;
  /** Overrides the filters' own priority in the query limiter. */
  priority?: QueryPriority;
  /** Tags every relay read with this query epoch (dropped when it is no longer current). */
  epoch?: number;
  /**
   * The read's time limit, counted from when it takes its limiter slot, so
   * time spent waiting behind other reads does not use it up (a `signal`'s
   * time-out counts from the call). Desktop reads take it as their budget.
   */
  timeoutMs?: number;
}

/** The stored events of one filter from every relay a read goes to, and how each relay ended. */
export interface StoredRead {
  events: NostrEvent[];
  /** Relay key → its end; "backoff" for a relay in back-off that was not asked. */
  ends: Record<string, StoredEnd | 'backoff'>;
}

export interface RelayGroup {
  query(filters: NostrFilter[], opts?: QueryOptions): Promise<NostrEvent[]>;
  /** Reads one filter's stored events relay by relay, for a confirmed read (see `judgeStoredRead`). */
  readStored(filter: NostrFilter, timeoutMs: number): Promise<StoredRead>;
  req(filters: NostrFilter[], opts?: { signal?: AbortSignal }): AsyncIterable<RelayMessage>;
  event(event: NostrEvent, opts?: { signal?: AbortSignal }): Promise<void>;
}

export interface RelayPool extends RelayGroup {
  relay(url: string): RelayGroup;
  group(urls: string[]): RelayGroup;
  close(): Promise<void>;
}

/** Reads one filter through the native relay commands, with the known page-size caps of its relays. */
async function nativeReadOne(
  relays: string[],
  filter: NostrFilter,
  opts: QueryOptions,
): Promise<NostrEvent[]> {
  return runLimited(
    async () => {
      const caps: Record<string, number> = {};
      for (const url of relays) {
        fetchRelayInfo(url);
        const cap = relayMaxLimit(url);
        if (cap !== undefined) caps[relayKey(url)] = cap;
      }
      return nativeRelayQuery(
        relays,
        filter as Record<string, unknown>,
        opts.timeoutMs ?? NATIVE_QUERY_BUDGET_MS,
        opts.signal,
        opts.onLate,
        Object.keys(caps).length ? caps : undefined,
      );
    },
    { priority: opts.priority ?? queryPriority([filter]), epoch: opts.epoch, signal: opts.signal },
  );
}

/** The desktop read path: every filter separately and at once, merged in order, first copy of each id kept. */
export async function nativeRead(
  filters: NostrFilter[],
  relaysFor: (filter: NostrFilter) => string[],
  opts: QueryOptions = {},
): Promise<NostrEvent[]> {
  const list = filters.length ? filters : [{}];
  const answers = await Promise.all(list.map((f) => nativeReadOne(relaysFor(f), f, opts)));
  const seen = new Set<string>();
  const out: NostrEvent[] = [];
  for (const events of answers) {
    for (const ev of events) {
      if (seen.has(ev.id)) continue;
      seen.add(ev.id);
      out.push(ev);
    }
  }
  return out;
}

/** The given relays less those in back-off, unless that leaves none. */
function usableRelays(urls: string[]): string[] {
  const keys = [...new Set(urls.map(relayKey))];
  const live = keys.filter((k) => !isRelayBackedOff(k));
  return live.length ? live : keys;
}

/** Asks every relay at once (those in back-off are left out) until each ends or `timeoutMs` passes. */
async function readStoredFrom(
  urls: readonly string[],
  filter: NostrFilter,
  timeoutMs: number,
  open: (url: string) => RelayConnection,
): Promise<StoredRead> {
  const stop = new AbortController();
  const timer = setTimeout(() => stop.abort(), timeoutMs);
  const ends: StoredRead['ends'] = {};
  const events: NostrEvent[] = [];
  try {
    await Promise.all(
      [...new Set(urls.map(relayKey))].map(async (key) => {
        if (isRelayBackedOff(key)) {
          ends[key] = 'backoff';
          return;
        }
        const answer = await open(key).readStored(filter, stop.signal);
        ends[key] = answer.end;
        events.push(...answer.events);
      }),
    );
  } finally {
    clearTimeout(timer);
  }
  return { events, ends };
}

/** A connection as one read sees it: each subscription takes its limiter slot with the read's options. */
function limitedRelay(conn: RelayConnection, limit: ReadOptions): NRelay {
  return {
    req: (filters, o) => conn.req(filters, { ...limit, signal: o?.signal }),
    query: (filters, o) => conn.query(filters, { ...limit, signal: o?.signal }),
    event: (event, o) => conn.event(event, o),
    close: async () => {},
  };
}

type Router = (filters: NostrFilter[]) => ReadonlyMap<string, NostrFilter[]> | Promise<ReadonlyMap<string, NostrFilter[]>>;

export function createRelayPool(): RelayPool {
  const inner = new NPool<RelayConnection>({
    open: (url) => new RelayConnection(url, { backoff: false }),
    reqRouter: (filters) => readRouting(filters),
    eventRouter: (event) => publishRouting(event),
  });

  /**
   * A read over the page's own sockets. With a priority, an epoch or a time limit, the same
   * connections are read through a pool of its own whose relays hand those
   * options to the limiter (the library passes only the signal along).
   */
  const socketQuery = (route: Router, plain: NPool, filters: NostrFilter[], opts: QueryOptions) => {
    if (opts.priority === undefined && opts.epoch === undefined && opts.timeoutMs === undefined) {
      return plain.query(filters, { signal: opts.signal });
    }
    const limit: ReadOptions = { priority: opts.priority, epoch: opts.epoch, timeoutMs: opts.timeoutMs };
    const view = new NPool({ open: (url) => limitedRelay(inner.relay(url), limit), reqRouter: route, eventRouter: () => [] });
    return view.query(filters, { signal: opts.signal });
  };

  const wrapGroup = (urls: string[]): RelayGroup => {
    const g = inner.group(urls);
    const route: Router = (filters) => new Map(urls.map((url) => [url, filters]));
    return {
      query: (filters, opts = {}) =>
        isVessa ? nativeRead(filters, () => usableRelays(urls), opts) : socketQuery(route, g, filters, opts),
      readStored: (filter, timeoutMs) => readStoredFrom(urls, filter, timeoutMs, (u) => inner.relay(u)),
      req: (filters, opts) => g.req(filters, opts),
      event: (event, opts) => g.event(event, opts),
    };
  };

  return {
    query: (filters, opts = {}) =>
      isVessa
        ? nativeRead(filters, (f) => readRelaysForFilter(f, false), opts)
        : socketQuery((filters) => readRouting(filters), inner, filters, opts),
    readStored: (filter, timeoutMs) =>
      readStoredFrom([...readRouting([filter]).keys()], filter, timeoutMs, (u) => inner.relay(u)),
    req: (filters, opts) => inner.req(filters, opts),
    event: (event, opts) => inner.event(event, opts),
    relay: (url) => wrapGroup([relayKey(url)]),
    group: (urls) => wrapGroup(urls.map(relayKey)),
    close: () => inner.close(),
  };
}
