// Finding one note the page does not have: the found-event cache, the pool
// with the relay hints beside it, then the outbox relays of the author and
// of candidate authors, and as a last resort the lookup relays. Hints from
// tags are used only when they pass the relay URL rules.
import { verifyEvent, type Filter, type NostrEvent } from 'nostr-tools';
import { isVessa, nativeRelayQuery } from '../bridge';
import {
  DEFAULT_RELAYS,
  INDEXER_RELAYS,
  LOOKUP_RELAYS,
  createLimiter,
  getCachedRelay,
  getWriteRelays,
  isValidRelayUrl,
  relayKey,
  setReadRelays,
  setWriteRelays,
  type RelayPool,
} from '../relay';
import { foundEvents } from './caches';

/** Extra time for every lookup inside the desktop program. */
export const DESKTOP_ALLOWANCE_MS = 2_500;
export const allowance = (): number => (isVessa ? DESKTOP_ALLOWANCE_MS : 0);
export const lookupConcurrency = (): number => (isVessa ? 8 : 4);

export const ONE_RELAY_TIMEOUT_MS = 2_500;
export const POOL_LOOKUP_MS = 3_000;
export const FIRST_ANSWER_MS = 4_000;
export const DEEP_LOOKUP_MS = 8_000;
export const OUTBOX_LOOKUP_MS = 3_000;
export const ADDRESS_SETTLE_MS = 1_200;

const HEX64 = /^[0-9a-f]{64}$/;

/** The address of a replaceable ("kind:pubkey") or addressable ("kind:pubkey:d") event, else null. */
export function eventAddress(e: Pick<NostrEvent, 'kind' | 'pubkey' | 'tags'>): string | null {
  if (e.kind === 0 || e.kind === 3 || (e.kind >= 10_000 && e.kind < 20_000)) return `${e.kind}:${e.pubkey}`;
  if (e.kind >= 30_000 && e.kind < 40_000) {
    const d = e.tags.find((t) => t[0] === 'd')?.[1] ?? '';
    return `${e.kind}:${e.pubkey}:${d}`;
  }
  return null;
}

/** The hints that may become sockets: valid relay URLs, as relay keys, once each. */
export function usableHints(hints: readonly unknown[] | undefined): string[] {
  const out: string[] = [];
  for (const h of hints ?? []) {
    if (!isValidRelayUrl(h)) continue;
    const key = relayKey(h);
    if (!out.includes(key)) out.push(key);
  }
  return out;
}

/** Newest of a replaceable set: highest `created_at`, then the smaller id. */
export function newestOf<T extends Pick<NostrEvent, 'created_at' | 'id'>>(events: readonly T[]): T | null {
  let best: T | null = null;
  for (const e of events) {
    if (!best || e.created_at > best.created_at || (e.created_at === best.created_at && e.id < best.id)) best = e;
  }
  return best;
}

// ---------------------------------------------------------------- limiter (first in, first out)

const limited = createLimiter(lookupConcurrency);

// ---------------------------------------------------------------- one relay

function checked(events: readonly NostrEvent[], filter: Filter): NostrEvent[] {
  return events.filter((e) => {
    if (filter.ids && !filter.ids.includes(e.id)) return false;
    const { id, pubkey, created_at, kind, tags, content, sig } = e;
    return verifyEvent({ id, pubkey, created_at, kind, tags, content, sig });
  });
}

/** The events one relay answers for `filter` within the time-out (plus the desktop allowance); nothing on failure. */
export async function queryOneRelay(url: string, filter: Filter, timeoutMs = ONE_RELAY_TIMEOUT_MS): Promise<NostrEvent[]> {
  if (!isValidRelayUrl(url)) return [];
  const ms = timeoutMs + allowance();
  try {
    if (isVessa) return checked(await nativeRelayQuery([url], filter, ms), filter);
    const relay = getCachedRelay(url, { backoff: false });
    return checked(await relay.query([filter], { signal: AbortSignal.timeout(ms) }), filter);
  } catch {
    return [];
  }
}

// ---------------------------------------------------------------- outbox relays

const outboxInFlight = new Map<string, Promise<string[]>>();

function relaysOfList(event: NostrEvent): { write: string[]; read: string[] } {
  const write: string[] = [];
  const read: string[] = [];
  for (const t of event.tags) {
    if (t[0] !== 'r' || typeof t[1] !== 'string' || !t[1].startsWith('wss://') || !isValidRelayUrl(t[1])) continue;
    const url = relayKey(t[1]);
    const mark = t[2];
    if ((mark === undefined || mark === '' || mark === 'write') && !write.includes(url) && write.length < 10) write.push(url);
    if ((mark === undefined || mark === '' || mark === 'read') && !read.includes(url) && read.length < 10) read.push(url);
  }
  return { write, read };
}

/** The author's write relays: the cache, else one shared read of their relay list. */
export function authorWriteRelays(pubkey: string): Promise<string[]> {
  const cached = getWriteRelays(pubkey);
  if (cached.length > 0) return Promise.resolve(cached);
  if (!HEX64.test(pubkey)) return Promise.resolve([]);
  let running = outboxInFlight.get(pubkey);
  if (!running) {
    const relays = [...new Set([...DEFAULT_RELAYS, ...INDEXER_RELAYS])];
    running = Promise.all(relays.map((url) => queryOneRelay(url, { kinds: [10002], authors: [pubkey], limit: 1 }, OUTBOX_LOOKUP_MS)))
      .then((answers) => {
        const newest = newestOf(answers.flat().filter((e) => e.kind === 10002 && e.pubkey === pubkey));
        if (!newest) return [];
        const { write, read } = relaysOfList(newest);
        if (write.length) setWriteRelays(pubkey, write);
        if (read.length) setReadRelays(pubkey, read);
        return write.length ? write : [...new Set([...write, ...read])];
      })
      .finally(() => outboxInFlight.delete(pubkey));
    outboxInFlight.set(pubkey, running);
  }
  return running;
}

// ---------------------------------------------------------------- reference lookup

export interface LookupOptions {
  hints?: readonly unknown[];
  author?: string | null;
  candidateAuthors?: readonly string[];
}

/** Resolves with the first found event, or null once all have answered or `ms` passed. */
function firstFound(tasks: Array<Promise<NostrEvent | null>>, ms: number): Promise<NostrEvent | null> {
  return new Promise((resolve) => {
    let left = tasks.length;
    if (left === 0) return resolve(null);
    const timer = setTimeout(() => resolve(null), ms);
    for (const t of tasks) {
      void t.then(
        (e) => {
          left--;
          if (e) {
            clearTimeout(timer);
            resolve(e);
          } else if (left === 0) {
            clearTimeout(timer);
            resolve(null);
          }
        },
        () => {
          left--;
          if (left === 0) {
            clearTimeout(timer);
            resolve(null);
          }
        },
      );
    }
  });
}

const byIdFilter = (id: string): Filter => ({ ids: [id], limit: 1 });
const pick = (id: string) => (events: readonly NostrEvent[]) => events.find((e) => e.id === id) ?? null;

async function poolById(pool: RelayPool, id: string, ms: number): Promise<NostrEvent | null> {
  try {
    const events = await pool.query([byIdFilter(id)], { signal: AbortSignal.timeout(ms) });
    return pick(id)(checked(events, byIdFilter(id)));
  } catch {
    return null;
  }
}

interface Asked {
  relays: Set<string>;
}

async function lookupSteps(id: string, pool: RelayPool, opts: LookupOptions, asked: Asked): Promise<NostrEvent | null> {
  const author = opts.author && HEX64.test(opts.author) ? opts.author : null;
  const base = new Set<string>([...DEFAULT_RELAYS, ...INDEXER_RELAYS].map(relayKey));
  if (author) for (const r of getWriteRelays(author).slice(0, 3)) base.add(relayKey(r));
  for (const r of base) asked.relays.add(r);
  const hints = usableHints(opts.hints).filter((h) => !base.has(h));
  for (const h of hints) asked.relays.add(h);

  const extra = allowance();
  const poolTask = poolById(pool, id, POOL_LOOKUP_MS + extra);
  // Hint relays one after another, beside the pool.
  const hintTask = (async () => {
    for (const h of hints) {
      const found = pick(id)(await queryOneRelay(h, byIdFilter(id), POOL_LOOKUP_MS));
      if (found) return found;
    }
    return null;
  })();
  const tasks = [poolTask, hintTask];
  const windowMs = FIRST_ANSWER_MS + extra;
  let found = await firstFound(tasks, windowMs);
  if (!found) found = await firstFound(tasks, windowMs);
  if (found) return found;

  // The outbox relays of up to three authors, not yet asked.
  const authors = [...new Set([...(author ? [author] : []), ...(opts.candidateAuthors ?? []).filter((k) => HEX64.test(k))])].slice(0, 3);
  const perAuthor = await Promise.all(
    authors.map(async (pk, i) => {
      const take = i === 0 && pk === author ? 3 : 2;
      return (await authorWriteRelays(pk).catch(() => [])).map(relayKey).filter((r) => !asked.relays.has(r)).slice(0, take);
    }),
  );
  const outbox = [...new Set(perAuthor.flat())];
  for (const r of outbox) asked.relays.add(r);
  if (outbox.length === 0) return null;
  return firstFound(
    outbox.map(async (r) => pick(id)(await queryOneRelay(r, byIdFilter(id), POOL_LOOKUP_MS))),
    POOL_LOOKUP_MS + extra + 500,
  );
}

/** Finds a note by id; nothing when no relay has it. */
export function lookupEvent(id: string, pool: RelayPool, opts: LookupOptions = {}): Promise<NostrEvent | null> {
  const cached = foundEvents.get(id);
  if (cached) return Promise.resolve(cached);
  return limited(async () => {
    const found = await lookupSteps(id, pool, opts, { relays: new Set() }).catch(() => null);
    if (found) foundEvents.set(id, found);
    return found;
  });
}

/** `lookupEvent`, then the lookup relays not yet asked. */
export function lookupEventDeep(id: string, pool: RelayPool, opts: LookupOptions = {}): Promise<NostrEvent | null> {
  const cached = foundEvents.get(id);
  if (cached) return Promise.resolve(cached);
  return limited(async () => {
    const asked: Asked = { relays: new Set() };
    let found = await lookupSteps(id, pool, opts, asked).catch(() => null);
    if (!found) {
      const rest = LOOKUP_RELAYS.map(relayKey).filter((r) => !asked.relays.has(r));
      found = await firstFound(
        rest.map(async (r) => pick(id)(await queryOneRelay(r, byIdFilter(id), DEEP_LOOKUP_MS - ONE_RELAY_TIMEOUT_MS))),
        DEEP_LOOKUP_MS + allowance(),
      );
    }
    if (found) foundEvents.set(id, found);
    return found;
  });
}

const addressCache = new Map<string, NostrEvent>();

/** The newest event at an address (kind, author, "d" value). */
export function lookupAddressable(
  kind: number,
  pubkey: string,
  d: string,
  pool: RelayPool,
  hints: readonly unknown[] = [],
): Promise<NostrEvent | null> {
  const key = `${kind}:${pubkey}:${d}`;
  const cached = addressCache.get(key);
  if (cached) return Promise.resolve(cached);
  const filter: Filter = { kinds: [kind], authors: [pubkey], '#d': [d], limit: 1 };
  const matches = (e: NostrEvent) =>
    e.kind === kind && e.pubkey === pubkey && (e.tags.find((t) => t[0] === 'd')?.[1] ?? '') === d;
  return limited(async () => {
    const extra = allowance();
    const base = new Set([...DEFAULT_RELAYS, ...INDEXER_RELAYS].map(relayKey));
    const hintRelays = usableHints(hints).filter((h) => !base.has(h));
    const seen: NostrEvent[] = [];
    const collect = (p: Promise<NostrEvent[]>) =>
      p.then((events) => {
        seen.push(...checked(events, filter).filter(matches));
      }, () => {});
    const all = Promise.all([
      collect(pool.query([filter], { signal: AbortSignal.timeout(POOL_LOOKUP_MS + extra) })),
      ...hintRelays.map((h) => collect(queryOneRelay(h, filter, POOL_LOOKUP_MS))),
    ]);
    await Promise.race([all, new Promise((r) => setTimeout(r, ADDRESS_SETTLE_MS + extra))]);
    let found = newestOf(seen);
    if (!found) {
      await Promise.race([all, new Promise((r) => setTimeout(r, FIRST_ANSWER_MS + extra))]);
      found = newestOf(seen);
    }
    if (!found) {
      const outbox = (await authorWriteRelays(pubkey).catch(() => [])).slice(0, 3);
      const answers = await Promise.all(outbox.map((r) => queryOneRelay(r, filter, POOL_LOOKUP_MS)));
      found = newestOf(answers.flat().filter(matches));
    }
    if (found) addressCache.set(key, found);
    return found;
  });
}

/** Forgets the address cache and in-flight outbox reads (tests, account switch). */
export function resetLookups(): void {
  addressCache.clear();
  outboxInFlight.clear();
  foundEvents.clear();
}

/** A note by id for the page's "/note1…"/"/nevent1…" routes: the reference lookup with the code's relays and author. */
export function fetchNoteById(
  pool: RelayPool,
  args: { id: string; relays: string[]; author?: string; signal?: AbortSignal },
): Promise<NostrEvent | null> {
  return lookupEvent(args.id, pool, { hints: args.relays, author: args.author ?? null });
}
