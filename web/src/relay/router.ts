// Which relays each read and each publish of the page goes to: the outbox
// model (a person's notes come from the relays that person writes to), mixed
// with the user's read relays and the built-in relays, with relays in
// back-off last or left out.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { isVessa } from '../bridge';
import { peekReadRelays, peekWriteRelays } from './relayCache';
import { isRelayBackedOff, recentlyFailed, relayQuality } from './relayHealthState';
import { DEFAULT_RELAYS, INDEXER_RELAYS } from './relaySets';
import { isValidRelayUrl, relayKey } from './relayUrl';
import { readUserRelays } from './userRelays';

export const BULK_AUTHORS = 10;
export const BULK_CHUNK = 500;
export const MAX_READ_RELAYS = 12;
export const REFERENCE_RELAYS = 8;
export const RELAYS_PER_SELECTION = 3;
export const MAX_PUBLISH_RELAYS = 24;
export const PUBLISH_RELAYS_PER_MENTION = 2;

const INDEXER_KINDS = new Set([0, 3, 10002, 10050]);

// ---- router state ----

let configured = false;
let random: () => number = Math.random;

/** Replaces the random source of the ranking (tests make it fixed). */
export function setRouterRandomForTests(fn: (() => number) | null): void {
  random = fn ?? Math.random;
}

/** Configures the router once; later calls do nothing. */
export function configureRouter(): void {
  if (configured) return;
  configured = true;
}

function diag(...values: unknown[]): void {
  if (isVessa) console.log('[NostrProvider]', ...values);
}

// ---- small helpers ----

function uniqueKeys(urls: Iterable<string>): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const url of urls) {
    const key = relayKey(url);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(key);
  }
  return out;
}

function goodFirst(keys: string[], isBad: (key: string) => boolean): string[] {
  return [...keys.filter((k) => !isBad(k)), ...keys.filter((k) => isBad(k))];
}

function defaultsAndIndexers(): string[] {
  return uniqueKeys([...DEFAULT_RELAYS, ...INDEXER_RELAYS]);
}

/** A person's relays: cached write list, then read URLs not in it, less relays in back-off. */
export function personRelays(pubkey: string): string[] {
  return uniqueKeys([...peekWriteRelays(pubkey), ...peekReadRelays(pubkey)]).filter((k) => !isRelayBackedOff(k));
}

/** Relays the router itself may select: secure public relays, no onion or local hosts. */
function routable(key: string): boolean {
  if (!key.startsWith('wss://')) return false;
  try {
    const host = new URL(key).hostname.toLowerCase();
    if (host.endsWith('.onion') || host.endsWith('.onion.')) return false;
  } catch {
    return false;
  }
  return isValidRelayUrl(key);
}

function routerQuality(key: string): number {
  return isRelayBackedOff(key) ? 0 : relayQuality(key);
}

/** Ranks candidates by a random draw scaled by quality and weight (highest first). */
function rank(weights: Map<string, number>): string[] {
  const scored = [...weights]
    .filter(([key]) => routable(key))
    .map(([key, weight]) => ({ key, score: random() * routerQuality(key) * weight }));
  scored.sort((a, b) => b.score - a.score);
  return scored.map((s) => s.key);
}

function authorsOf(filters: readonly NostrFilter[]): string[] {
  const seen = new Set<string>();
  for (const f of filters) for (const a of f.authors ?? []) seen.add(a);
  return [...seen];
}

function isReferenceFilter(f: NostrFilter): boolean {
  const rec = f as Record<string, unknown>;
  return ['#e', '#a', '#p', '#t'].some((k) => k in rec) || (Array.isArray(f.ids) && f.ids.length > 0);
}

function addFilters(routes: Map<string, NostrFilter[]>, key: string, filters: readonly NostrFilter[]): void {
  const list = routes.get(key) ?? [];
  list.push(...filters);
  routes.set(key, list);
}

/** Filters that differ only in their authors are joined into one. */
function compact(filters: NostrFilter[]): NostrFilter[] {
  const byShape = new Map<string, NostrFilter>();
  const out: NostrFilter[] = [];
  for (const f of filters) {
    if (!f.authors) {
      out.push(f);
      continue;
    }
    const { authors, ...rest } = f;
    const shape = JSON.stringify(rest);
    const known = byShape.get(shape);
    if (known && known.authors) {
      for (const a of authors) if (!known.authors.includes(a)) known.authors.push(a);
    } else {
      const copy = { ...f, authors: [...authors] };
      byShape.set(shape, copy);
      out.push(copy);
    }
  }
  return out;
}

// ---- the router's filter selection ----

interface Selection {
  filters: NostrFilter[];
  relays: string[];
}

/** Groups of filters with their ranked relays: per author their relays, the indexers for profile-like kinds. */
export function selectFilters(filters: readonly NostrFilter[]): Selection[] {
  const groups: Selection[] = [];
  for (const filter of filters) {
    for (const author of filter.authors ?? []) {
      const weights = new Map(personRelays(author).map((k) => [k, 1]));
      const relays = rank(weights);
      if (relays.length) groups.push({ filters: [{ ...filter, authors: [author] }], relays });
    }
    if (filter.kinds?.some((k) => INDEXER_KINDS.has(k))) {
      groups.push({ filters: [filter], relays: rank(new Map(DEFAULT_RELAYS.map((u) => [relayKey(u), 1]))) });
    }
  }
  return groups;
}

// ---- reads ----

/** Relays for a read of many authors: the base relays, then the most shared author relays. */
export function bulkReadRelays(authors: readonly string[]): string[] {
  const chosen = uniqueKeys([...readUserRelays().read, ...DEFAULT_RELAYS, ...INDEXER_RELAYS]);
  const taken = new Set(chosen);
  const counts = new Map<string, number>();
  for (const author of authors) {
    for (const key of uniqueKeys(peekWriteRelays(author))) {
      if (taken.has(key) || isRelayBackedOff(key)) continue;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  // A stable sort keeps ties in the order first met.
  const byCount = [...counts].sort((a, b) => b[1] - a[1]).map(([key]) => key);
  for (const key of byCount) {
    if (chosen.length >= MAX_READ_RELAYS) break;
    chosen.push(key);
  }
  return goodFirst(chosen, isRelayBackedOff).slice(0, MAX_READ_RELAYS);
}

function describe(filters: readonly NostrFilter[]): string {
  return filters
    .map((f) => `kinds=${(f.kinds ?? []).join('|')} authors=${f.authors?.length ?? 0} ids=${f.ids?.length ?? 0}`)
    .join('; ');
}

/** The library pool's read routing: relay key → the filters that relay gets. */
export function readRouting(filters: readonly NostrFilter[]): Map<string, NostrFilter[]> {
  const authors = authorsOf(filters);
  const routes = new Map<string, NostrFilter[]>();
  if (authors.length >= BULK_AUTHORS) {
    const relays = bulkReadRelays(authors);
    let split: NostrFilter[] = [...filters];
    if (authors.length > BULK_CHUNK) {
      split = [];
      for (let start = 0; start < authors.length; start += BULK_CHUNK) {
        const run = authors.slice(start, start + BULK_CHUNK);
        const runSet = new Set(run);
        for (const f of filters) {
          if (f.authors) {
            const part = f.authors.filter((a) => runSet.has(a));
            if (part.length) split.push({ ...f, authors: part });
          } else if (start === 0) {
            split.push(f);
          }
        }
      }
    }
    for (const key of relays) routes.set(key, [...split]);
    diag(`[router] T1-bulk authors=${authors.length} relays=${relays.join(',')} ${describe(filters)}`);
    return routes;
  }
  if (authors.length === 0 && filters.some(isReferenceFilter)) {
    const relays = goodFirst(
      uniqueKeys([...readUserRelays().read, ...DEFAULT_RELAYS, ...INDEXER_RELAYS]),
      isRelayBackedOff,
    ).slice(0, REFERENCE_RELAYS);
    for (const key of relays) routes.set(key, [...filters]);
    diag(`[router] T2b-reference authors=0 relays=${relays.join(',')} ${describe(filters)}`);
    return routes;
  }
  for (const group of selectFilters(filters)) {
    for (const key of group.relays.slice(0, RELAYS_PER_SELECTION)) addFilters(routes, key, group.filters);
  }
  if (routes.size === 0) {
    for (const key of defaultsAndIndexers().slice(0, RELAYS_PER_SELECTION)) routes.set(key, [...filters]);
  }
  const base = goodFirst(uniqueKeys([...readUserRelays().read, ...DEFAULT_RELAYS]), isRelayBackedOff).slice(
    0,
    MAX_READ_RELAYS,
  );
  for (const key of base) if (!routes.has(key)) routes.set(key, [...filters]);
  for (const [key, list] of routes) routes.set(key, compact(list));
  diag(`[router] T3-router authors=${authors.length} relays=${[...routes.keys()].join(',')} ${describe(filters)}`);
  return routes;
}

/** The desktop read path's relays for one filter (and feed paging's, strict). */
export function readRelaysForFilter(filter: NostrFilter, strict = false): string[] {
  const authors = filter.authors ?? [];
  const isBad = (key: string) => isRelayBackedOff(key) || (strict && recentlyFailed(key));
  if (authors.length >= BULK_AUTHORS) {
    const list = uniqueKeys([...bulkReadRelays(authors), ...readUserRelays().read]);
    if (!strict) return list.slice(0, MAX_READ_RELAYS);
    const ordered = goodFirst(list, isBad);
    return (ordered.length ? ordered : list).slice(0, MAX_READ_RELAYS);
  }
  const candidates: string[] = [];
  if (authors.length > 0) {
    for (const group of selectFilters([filter])) candidates.push(...group.relays.filter((k) => isValidRelayUrl(k)));
    candidates.push(...readUserRelays().read);
  }
  candidates.push(...DEFAULT_RELAYS);
  if (authors.length === 0) candidates.push(...INDEXER_RELAYS);
  const all = uniqueKeys(candidates);
  if (!strict) return goodFirst(all, isBad).slice(0, MAX_READ_RELAYS);
  const good = all.filter((k) => !isBad(k));
  return (good.length ? good : all).slice(0, MAX_READ_RELAYS);
}

// ---- publishing ----

/** How many relays a publish goes to: min(24, max(3, w + 2p)). */
export function publishRelayLimit(writeCount: number, mentions: number): number {
  const w = writeCount > 0 ? writeCount : DEFAULT_RELAYS.length;
  return Math.min(MAX_PUBLISH_RELAYS, Math.max(RELAYS_PER_SELECTION, w + PUBLISH_RELAYS_PER_MENTION * mentions));
}

/** The relays a signed event is published to. */
export function publishRouting(event: NostrEvent): string[] {
  const mentioned = [...new Set(event.tags.filter((t) => t[0] === 'p' && t[1]).map((t) => t[1] as string))];
  const limit = publishRelayLimit(readUserRelays().write.length, mentioned.length);
  const weights = new Map<string, number>();
  for (const person of [event.pubkey, ...mentioned]) {
    for (const key of personRelays(person)) weights.set(key, (weights.get(key) ?? 0) + 1);
  }
  let relays = rank(weights);
  if (relays.length === 0) {
    const defaults = uniqueKeys(DEFAULT_RELAYS).filter(routable);
    const pick = defaults[Math.floor(random() * defaults.length)];
    relays = pick ? [pick] : [];
  }
  relays = relays.slice(0, limit);
  if (relays.length === 0) relays = uniqueKeys(DEFAULT_RELAYS).slice(0, RELAYS_PER_SELECTION);
  diag(`[router] publish kind=${event.kind} relays=${relays.length} ${relays.join(',')}`);
  return relays;
}

export function resetRouter(): void {
  configured = false;
  random = Math.random;
}
