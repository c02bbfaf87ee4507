// One relay connection of the page: the Nostr library's single-relay client
// wrapped with the per-relay throttle, back-off and quality bookkeeping, the
// truncation refill, the revival of sockets that died unnoticed, the AUTH
// policy and the proxy rule.
import { NRelay1 } from '@nostrify/nostrify';
import type { NRelay1Opts } from '@nostrify/nostrify';
import type { NostrEvent, NostrFilter, NostrRelayCLOSED, NostrRelayEOSE, NostrRelayEVENT } from '@nostrify/types';
import { getEventHash, verifyEvent } from 'nostr-tools';
import { acquireQuerySlot, errorText, isVessa, queryPriority, runLimited, StaleEpochError, withTimeoutSignal } from '../bridge';
import type { QueryPriority } from '../bridge';
import { answerAuthChallenge } from './authPolicy';
import { assertTrafficAllowed, isProxyRefusal } from './guard';
import { fetchRelayInfo, relayMaxLimit } from './nip11';
import { recordFailure, recordSuccess, throttle } from './relayHealthState';
import { relayKey } from './relayUrl';

export type RelayMessage = NostrRelayEVENT | NostrRelayEOSE | NostrRelayCLOSED;

/**
 * How one relay ended a read of stored events: it sent EOSE, it answered
 * CLOSED, it could not be reached (or the read was refused before it went
 * out), or it connected and said neither before the time limit.
 */
export type StoredEnd = 'eose' | 'closed' | 'failed' | 'silent';

export interface StoredAnswer {
  events: NostrEvent[];
  end: StoredEnd;
}

const WS_OPEN = 1;
const SOCKET_LOOK_MS = 50;

/** How one read takes its limiter slot. */
export interface ReadOptions {
  signal?: AbortSignal;
  priority?: QueryPriority;
  epoch?: number;
  /** The read's time limit, counted from when it takes its limiter slot (`signal` counts from the call). */
  timeoutMs?: number;
}

export interface RelayConnectionOptions {
  backoff?: NRelay1Opts['backoff'];
  idleTimeout?: number | false;
  auth?: (challenge: string) => Promise<NostrEvent>;
  [member: string]: unknown;
}

const CACHE_TTL_MS = 300_000;
const REFILL_ROUNDS = 10;
const REFILL_TIMEOUT_MS = 5_000;
const WS_CLOSED = 3;

/** A publish whose connection closed before the relay answered. */
export const CONNECTION_LOST = 'Connection closed before the relay answered';

/** Why a read ended that the relay closed (its client keeps the relay's own reason). */
const READ_CLOSED_BY_RELAY = 'closed by the relay';

function diag(...values: unknown[]): void {
  if (isVessa) console.log('[NostrProvider]', ...values);
}

const VERIFIED_KEEP = 20_000;
const verified = new Map<string, string>();

/**
 * The signature check of events read over the page's own sockets. A signature
 * is checked once per event id: an event whose content hashes to an id whose
 * signature was already found good, with that same signature, is that same
 * event (re-reads of notes already held cost a hash, not a signature check).
 */
export function verifyEventOnce(event: NostrEvent): boolean {
  if (verified.get(event.id) === event.sig && getEventHash(event) === event.id) return true;
  if (!verifyEvent(event)) return false;
  verified.set(event.id, event.sig);
  if (verified.size > VERIFIED_KEEP) verified.delete(verified.keys().next().value!);
  return true;
}

function callerAborted(signal: AbortSignal | undefined): boolean {
  return signal?.aborted === true;
}

export class RelayConnection {
  readonly url: string;
  private readonly options: RelayConnectionOptions;
  private client: NRelay1 | null = null;
  private closed = false;

  constructor(url: string, options: RelayConnectionOptions = {}) {
    this.url = url;
    this.options = options.auth ? { ...options } : { ...options, auth: (challenge) => answerAuthChallenge(url, challenge) };
    fetchRelayInfo(url);
  }

  /**
   * The library client. It is made on first use, after the proxy rule has
   * allowed traffic, because making it opens the socket.
   */
  get inner(): NRelay1 {
    if (!this.client) {
      const { backoff, idleTimeout, auth, ...rest } = this.options;
      const opts: NRelay1Opts = {
        ...(rest as Partial<NRelay1Opts>),
        backoff,
        idleTimeout,
        // Every event read over the page's own sockets is signature-checked.
        verifyEvent: verifyEventOnce,
        auth: auth
          ? async (challenge: string) => {
              await assertTrafficAllowed('AUTH answer', this.url);
              return auth(challenge);
            }
          : undefined,
      };
      this.client = new NRelay1(this.url, opts);
    }
    return this.client;
  }

  /** True when a subscription is open on this connection. */
  hasOpenSubscriptions(): boolean {
    return (this.client?.subscriptions.length ?? 0) > 0;
  }

  private fail(kind: 'read' | 'publish', err: unknown, signal?: AbortSignal): void {
    // A read dropped from the limiter's queue never reached the relay.
    if (isProxyRefusal(err) || callerAborted(signal) || err instanceof StaleEpochError) return;
    if (recordFailure(this.url, kind)) closeCachedConnections(this.url);
  }

  /**
   * Streams a subscription while holding one limiter slot (until the end of
   * stored events). `priority` overrides the filters' own, `epoch` tags the
   * read; a read whose signal aborts while it waits for its slot ends at once.
   * `timeoutMs` ends the read that long after it took its slot: before the end
   * of stored events that is a failed read. Unless the caller ended it, the
   * read always ends with CLOSED: at its time limit, when the socket is lost
   * or when the relay closes the subscription.
   */
  async *req(filters: NostrFilter[], options: ReadOptions = {}): AsyncGenerator<RelayMessage> {
    await assertTrafficAllowed('subscription', this.url);
    await throttle(this.url);
    this.reviveIfDead();
    const { priority, epoch } = options;
    const release = await acquireQuerySlot({ priority: priority ?? queryPriority(filters), epoch, signal: options.signal });
    const signal = withTimeoutSignal(options.timeoutMs, options.signal);
    let released = false;
    const releaseOnce = () => {
      if (!released) {
        released = true;
        release();
      }
    };
    const only = filters.length === 1 ? filters[0] : undefined;
    const collect = only !== undefined && typeof only.limit === 'number';
    const received: NostrEvent[] = [];
    let counted = false;
    let refilled = false;
    let stored = false;
    // The read's own time limit ended it (not the caller).
    const timedOut = () => options.timeoutMs !== undefined && !!signal?.aborted && !options.signal?.aborted;
    // Why the read ended when neither the caller nor the end of stored events
    // ended it. Said as CLOSED, so a pool reading several relays stops
    // waiting for this one: the library's pool waits for every relay's EOSE
    // or CLOSED, and its relay client ends a subscription the relay closed
    // without passing the CLOSED on.
    let ended: string;
    try {
      for await (const msg of this.subscribe(filters, signal)) {
        if (!counted && (msg[0] === 'EVENT' || msg[0] === 'EOSE')) {
          counted = true;
          recordSuccess(this.url);
        }
        // Only the stored events matter for the refill: live events after EOSE are not kept.
        if (msg[0] === 'EVENT' && collect && !refilled) received.push(msg[2]);
        if (msg[0] === 'EOSE') {
          if (collect && only && !refilled) {
            refilled = true;
            for (const ev of await this.fetchTruncationRefill(only, received)) yield ['EVENT', msg[1], ev];
            received.length = 0;
          }
          releaseOnce();
          stored = true;
        }
        yield msg;
      }
      ended = READ_CLOSED_BY_RELAY;
    } catch (err) {
      if (callerAborted(options.signal)) throw err;
      if (timedOut()) {
        ended = `timed out after ${options.timeoutMs} ms`;
        if (!stored) this.fail('read', new Error(ended), options.signal);
      } else {
        this.fail('read', err, options.signal);
        ended = errorText(err);
      }
    } finally {
      releaseOnce();
    }
    if (!callerAborted(options.signal)) yield ['CLOSED', '', ended];
  }

  /**
   * Reads the stored events of one filter until the relay ends them (EOSE or
   * CLOSED), its socket closes without ever opening, or `signal` ends the
   * read; the answer says which. A relay that connected and stayed silent is
   * told apart from one that was never reached.
   */
  async readStored(filter: NostrFilter, signal: AbortSignal): Promise<StoredAnswer> {
    try {
      await assertTrafficAllowed('subscription', this.url);
      await throttle(this.url);
    } catch (err) {
      this.fail('read', err, signal);
      return { events: [], end: 'failed' };
    }
    if (signal.aborted) return { events: [], end: 'failed' };
    this.reviveIfDead();
    let release: () => void;
    try {
      release = await acquireQuerySlot({ priority: queryPriority([filter]), signal });
    } catch {
      return { events: [], end: 'failed' }; // the time ran out before a slot came free
    }
    const stop = new AbortController();
    const onAbort = () => stop.abort();
    signal.addEventListener('abort', onAbort, { once: true });
    const events: NostrEvent[] = [];
    let end: StoredEnd | null = null;
    let opened = false;
    let look: ReturnType<typeof setInterval> | undefined;
    try {
      const it = this.inner.req([filter], { signal: stop.signal })[Symbol.asyncIterator]();
      // The first step sends the REQ, opening a socket when needed: that socket carries the read.
      let pending = it.next();
      const socket = this.inner.socket;
      const watch = () => {
        if (socket.readyState === WS_OPEN) opened = true;
        else if (socket.readyState === WS_CLOSED && !opened) {
          end = 'failed';
          stop.abort();
        }
      };
      watch();
      look = setInterval(watch, SOCKET_LOOK_MS);
      for (;;) {
        let step: IteratorResult<RelayMessage>;
        try {
          step = await pending;
        } catch {
          break; // time limit, or the socket failed
        }
        if (step.done) {
          if (!stop.signal.aborted) end = 'closed';
          break;
        }
        opened = true;
        const msg = step.value;
        if (msg[0] === 'EVENT') events.push(msg[2]);
        if (msg[0] === 'EOSE') {
          end = 'eose';
          await it.return?.(undefined);
          break;
        }
        pending = it.next();
      }
    } finally {
      if (look !== undefined) clearInterval(look);
      signal.removeEventListener('abort', onAbort);
      stop.abort();
      release();
    }
    if (end === 'eose') recordSuccess(this.url);
    const final: StoredEnd = end ?? (opened ? 'silent' : 'failed');
    if (final === 'failed') this.fail('read', new Error(`could not reach ${this.url}`));
    return { events, end: final };
  }

  /**
   * The library's subscription, ended as soon as the socket carrying it
   * closes for good (no reconnect to come): no answer can arrive any more, so
   * waiting for the caller's time limit would only hold the read's slot.
   */
  private async *subscribe(filters: NostrFilter[], signal: AbortSignal | undefined): AsyncGenerator<RelayMessage> {
    const lost = new AbortController();
    const both = signal ? AbortSignal.any([signal, lost.signal]) : lost.signal;
    const messages = this.inner.req(filters, { signal: both })[Symbol.asyncIterator]();
    // The first step sends the REQ (opening or waking the socket): the socket
    // read afterwards is the one carrying it.
    const first = messages.next();
    const socket = this.inner.socket;
    const onClose = () => {
      if (socket.closedByUser || socket.backoff === undefined) lost.abort(new Error(`${CONNECTION_LOST}: ${this.url}`));
    };
    socket.addEventListener('close', onClose);
    if (socket.underlyingWebsocket?.readyState === WS_CLOSED) onClose();
    try {
      for (let step = await first; !step.done; step = await messages.next()) yield step.value;
    } catch (err) {
      throw lost.signal.aborted ? lost.signal.reason : err;
    } finally {
      socket.removeEventListener('close', onClose);
      await messages.return?.(undefined);
    }
  }

  async query(filters: NostrFilter[], options: ReadOptions = {}): Promise<NostrEvent[]> {
    await assertTrafficAllowed('query', this.url);
    await throttle(this.url);
    this.reviveIfDead();
    try {
      return await runLimited(
        async () => {
          const signal = withTimeoutSignal(options.timeoutMs, options.signal);
          const events = await this.inner.query(filters, { signal });
          recordSuccess(this.url);
          const only = filters.length === 1 ? filters[0] : undefined;
          if (only) events.push(...(await this.fetchTruncationRefill(only, events)));
          return events;
        },
        { priority: options.priority ?? queryPriority(filters), epoch: options.epoch, signal: options.signal },
      );
    } catch (err) {
      this.fail('read', err, options.signal);
      throw err;
    }
  }

  /**
   * One timed read of stored events for the relay health check: the proxy
   * rule and the relay's throttle as for any read, but no slot of the page's
   * read limiter. The check runs its own few probes at a time, each on a
   * fresh connection, so a probe never waits behind the page's reads (reads
   * of relays that cannot be reached may hold every slot for their whole
   * time limit). The time limit starts, and the answer's milliseconds are
   * counted, when the request goes out. Success and failure are counted as
   * for any read.
   */
  async probe(filter: NostrFilter, timeoutMs: number): Promise<number> {
    await assertTrafficAllowed('query', this.url);
    await throttle(this.url);
    this.reviveIfDead();
    const sent = Date.now();
    try {
      await this.inner.query([filter], { signal: withTimeoutSignal(timeoutMs) });
    } catch (err) {
      this.fail('read', err);
      throw err;
    }
    recordSuccess(this.url);
    return Date.now() - sent;
  }

  async event(event: NostrEvent, options: { signal?: AbortSignal } = {}): Promise<void> {
    await assertTrafficAllowed('publish', this.url);
    await throttle(this.url);
    this.reviveIfDead();
    try {
      await this.sendEvent(event, options.signal);
      recordSuccess(this.url);
    } catch (err) {
      this.fail('publish', err, options.signal);
      throw err;
    }
  }

  /**
   * Sends an event and waits for the relay's answer, but gives up as soon as
   * the socket closes for good (a failed connection without a reconnect to
   * come): the event can no longer reach the relay, so waiting for the time
   * limit would only hold up the caller.
   */
  private async sendEvent(event: NostrEvent, signal: AbortSignal | undefined): Promise<void> {
    const inner = this.inner;
    const answer = inner.event(event, signal ? { signal } : {});
    // Sending may have opened a new socket; that is the one carrying the event.
    const socket = inner.socket;
    let stopWatching = () => {};
    const lost = new Promise<never>((_, reject) => {
      const onClose = () => {
        if (socket.closedByUser || socket.backoff === undefined) reject(new Error(`${CONNECTION_LOST}: ${this.url}`));
      };
      socket.addEventListener('close', onClose);
      stopWatching = () => socket.removeEventListener('close', onClose);
    });
    try {
      await Promise.race([answer, lost]);
    } finally {
      stopWatching();
      answer.catch(() => {});
      lost.catch(() => {});
    }
  }

  /**
   * Fetches, page by page and backwards in time, what the relay cut at its
   * advertised maximum. Stops when a round brings nothing new; the answer with
   * the given events never exceeds the filter's limit.
   */
  async fetchTruncationRefill(filter: NostrFilter, events: readonly NostrEvent[]): Promise<NostrEvent[]> {
    const limit = typeof filter.limit === 'number' ? filter.limit : undefined;
    const cap = relayMaxLimit(this.url);
    if (limit === undefined || cap === undefined || cap >= limit || events.length < cap) return [];
    const known = new Set(events.map((e) => e.id));
    let oldest: number | undefined = events.length ? Math.min(...events.map((e) => e.created_at)) : undefined;
    const found: NostrEvent[] = [];
    for (let round = 0; round < REFILL_ROUNDS && oldest !== undefined; round++) {
      const remaining = limit - known.size;
      if (remaining <= 0) break;
      const pageLimit = Math.min(cap, remaining + 20);
      let page: NostrEvent[];
      try {
        page = await this.inner.query([{ ...filter, until: oldest, limit: pageLimit }], {
          signal: AbortSignal.timeout(REFILL_TIMEOUT_MS),
        });
      } catch {
        break;
      }
      let fresh = 0;
      for (const ev of page) {
        if (known.has(ev.id)) continue;
        known.add(ev.id);
        found.push(ev);
        fresh++;
        if (oldest === undefined || ev.created_at < oldest) oldest = ev.created_at;
      }
      if (fresh === 0 || page.length < pageLimit) break;
    }
    // What was given plus what was found stays within the limit: drop the oldest found.
    const room = Math.max(0, limit - events.length);
    found.sort((a, b) => b.created_at - a.created_at);
    const kept = found.slice(0, room);
    if (kept.length) diag(`truncation refill: ${this.url} cap=${cap} recovered ${kept.length} clamped events`);
    return kept;
  }

  /** Resets a socket that closed without being closed on purpose, so the next request opens a fresh one. */
  reviveIfDead(): void {
    const socket = this.client?.socket;
    if (!socket || socket.closedByUser) return;
    if (socket.underlyingWebsocket?.readyState === WS_CLOSED) {
      socket.close();
      diag(`revived dead socket for ${this.url}`);
    }
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await this.client?.close();
  }

  async [Symbol.asyncDispose](): Promise<void> {
    await this.close();
  }
}

// ---- connection cache ----

interface CachedEntry {
  relay: RelayConnection;
  createdAt: number;
}

const connectionCache = new Map<string, CachedEntry>();

/** The cache key: relay key, then "#" and the plain (non-function, non-auth) options sorted by name. */
export function connectionCacheKey(url: string, options: RelayConnectionOptions = {}): string {
  const members = Object.keys(options)
    .filter((name) => name !== 'auth' && typeof options[name] !== 'function')
    .sort()
    .map((name) => `${name}=${String(options[name])}`);
  const key = relayKey(url);
  return members.length ? `${key}#${members.join(',')}` : key;
}

/** A connection from the cache when younger than 5 minutes, else a new cached one. */
export function getCachedRelay(url: string, options: RelayConnectionOptions = {}): RelayConnection {
  const key = connectionCacheKey(url, options);
  const entry = connectionCache.get(key);
  if (entry && Date.now() - entry.createdAt < CACHE_TTL_MS) return entry.relay;
  const relay = new RelayConnection(url, options);
  connectionCache.set(key, { relay, createdAt: Date.now() });
  if (entry && entry.relay !== relay) entry.relay.close().catch(() => {});
  return relay;
}

/** A new, uncached connection. */
export function openRelay(url: string, options: RelayConnectionOptions = {}): RelayConnection {
  return new RelayConnection(url, options);
}

/**
 * Options of a connection that never answers AUTH: anonymous posts use fresh
 * connections of this kind, never one that authenticated as the account.
 */
export const NO_AUTH_OPTIONS: RelayConnectionOptions = {
  backoff: false,
  auth: () => Promise.reject(new Error('AUTH is not answered on this connection')),
};

/** Closes and forgets the cached connections of a relay that began a back-off (open subscriptions are kept). */
function closeCachedConnections(url: string): void {
  const key = relayKey(url);
  for (const [cacheKey, entry] of connectionCache) {
    if (cacheKey !== key && !cacheKey.startsWith(`${key}#`)) continue;
    // A connection carrying live subscriptions stays; a dead one is revived on its next use.
    if (entry.relay.hasOpenSubscriptions()) continue;
    connectionCache.delete(cacheKey);
    entry.relay.close().catch(() => {});
  }
}

export function resetConnectionCache(): void {
  for (const entry of connectionCache.values()) entry.relay.close().catch(() => {});
  connectionCache.clear();
}
