// Gathering a whole thread: the target, its ancestors, the replies and
// reactions around the root (in bounded rounds), and a pass over the
// authors' own relays. Everything here is bounded: 24 ancestors, 6 rounds,
// 2,000 ids, 48 authors.
import type { Filter, NostrEvent } from 'nostr-tools';
import { buildThreadTree, dedupeById, flattenThreadTree, referenceKey, threadRefs, type FlatThreadEntry, type ThreadNode } from '../notes';
import type { RelayPool } from '../relay';
import { foundEvents } from '../lookups/caches';
import { allowance, eventAddress, lookupAddressable, lookupEvent, newestOf } from '../lookups/lookup';

export const TARGET_POOL_MS = 5_000;
export const ANCESTOR_STEPS = 24;
export const TREE_MS = 8_000;
export const ROUND_MS = 6_000;
export const ROUNDS = 6;
export const ROUND_ID_LIMIT = 2_000;
export const ROUND_CHUNK = 200;
export const OUTBOX_AUTHORS = 48;
export const OUTBOX_GROUP = 8;

const HEX64 = /^[0-9a-f]{64}$/;
const ADDRESS = /^(\d+):([0-9a-f]{64})(?::(.*))?$/s;

export function parseAddress(value: string): { kind: number; pubkey: string; d: string } | null {
  const m = ADDRESS.exec(value);
  if (!m) return null;
  return { kind: Number(m[1]), pubkey: m[2]!, d: m[3] ?? '' };
}

async function poolQuery(pool: RelayPool, filters: Filter[], ms: number): Promise<NostrEvent[]> {
  try {
    return await pool.query(filters, { signal: AbortSignal.timeout(ms + allowance()) });
  } catch {
    return [];
  }
}

/** The target: the found-event cache, the pool, then the reference lookup. */
export async function fetchTarget(pool: RelayPool, id: string): Promise<NostrEvent> {
  const cached = foundEvents.get(id);
  if (cached) return cached;
  const fromPool = (await poolQuery(pool, [{ ids: [id], limit: 1 }], TARGET_POOL_MS)).find((e) => e.id === id);
  if (fromPool) {
    foundEvents.set(id, fromPool);
    return fromPool;
  }
  const found = await lookupEvent(id, pool);
  if (!found) throw new Error('Event not found');
  return found;
}

/** The root id of a target: its thread root, else its reply parent, else itself. */
export function threadRootId(target: NostrEvent): string {
  const refs = threadRefs(target);
  return refs.root ?? refs.reply ?? target.id;
}

/** Up to 24 steps up the thread parents from the target; stops at a repeat or a miss. Oldest first. */
export async function fetchAncestors(pool: RelayPool, target: NostrEvent): Promise<NostrEvent[]> {
  const out: NostrEvent[] = [];
  const seen = new Set<string>([target.id]);
  let current = target;
  for (let step = 0; step < ANCESTOR_STEPS; step++) {
    const key = referenceKey(current);
    if (!key || seen.has(key)) break;
    seen.add(key);
    let parent: NostrEvent | null = null;
    const address = parseAddress(key);
    if (address) {
      parent = await lookupAddressable(address.kind, address.pubkey, address.d, pool, threadRefs(current).hints);
    } else if (HEX64.test(key)) {
      parent = await lookupEvent(key, pool, { hints: threadRefs(current).hints });
    }
    if (!parent || (parent.id !== key && seen.has(parent.id))) break;
    seen.add(parent.id);
    out.unshift(parent);
    current = parent;
  }
  return out;
}

/** The filters around a set of ids (and a root address when there is one). */
export function aroundFilters(ids: string[], address: string | null, rootForUpper: string | null): Filter[] {
  const filters: Filter[] = [{ kinds: [1, 1111, 7], '#e': ids, limit: 500 }];
  if (address) {
    filters.push({ kinds: [1, 1111, 7], '#a': [address], limit: 500 }, { kinds: [1111, 7], '#A': [address], limit: 500 });
  } else if (rootForUpper) {
    filters.push({ kinds: [1111, 7], '#E': [rootForUpper], limit: 500 });
  }
  return filters;
}

/** The tree events around the root: first pass, missing root, then up to 6 rounds over the replies found. */
export async function fetchTreeEvents(
  pool: RelayPool,
  rootId: string,
  rootAddress: string | null,
  target: NostrEvent,
  previous: readonly NostrEvent[] = [],
): Promise<NostrEvent[]> {
  const ids = rootId === target.id ? [rootId] : [rootId, target.id];
  const first: Filter[] = [...aroundFilters(ids, rootAddress, rootId), { kinds: [6, 16], '#e': ids, limit: 100 }];
  const events = new Map<string, NostrEvent>();
  const add = (list: readonly NostrEvent[]) => {
    let added = 0;
    for (const e of list) {
      if (events.has(e.id)) continue;
      events.set(e.id, e);
      added++;
    }
    return added;
  };
  add(await poolQuery(pool, first, TREE_MS));
  const hasRoot = events.has(rootId) || target.id === rootId;
  if (!hasRoot) {
    const address = rootAddress ? parseAddress(rootAddress) : null;
    if (address) {
      const root = await lookupAddressable(address.kind, address.pubkey, address.d, pool);
      if (root) add([root]);
    } else {
      const root = (await poolQuery(pool, [{ ids: [rootId], limit: 1 }], 3_000)).find((e) => e.id === rootId);
      if (root) add([root]);
    }
  }
  add([target]);

  const asked = new Set<string>(ids);
  for (let round = 0; round < ROUNDS; round++) {
    const replyIds = [...events.values()]
      .filter((e) => (e.kind === 1 || e.kind === 1111) && !asked.has(e.id))
      .map((e) => e.id)
      .slice(0, Math.max(0, ROUND_ID_LIMIT - asked.size));
    if (replyIds.length === 0) break;
    for (const id of replyIds) asked.add(id);
    const chunks: string[][] = [];
    for (let i = 0; i < replyIds.length; i += ROUND_CHUNK) chunks.push(replyIds.slice(i, i + ROUND_CHUNK));
    const answers = await Promise.all(
      chunks.map((chunk) => {
        const filters: Filter[] = [
          { kinds: [1, 1111, 7], '#e': chunk, limit: 500 },
          { kinds: [1111, 7], '#E': chunk, limit: 500 },
        ];
        if (rootAddress) filters.push(...aroundFilters([], rootAddress, null).slice(1));
        return poolQuery(pool, filters, ROUND_MS);
      }),
    );
    if (add(answers.flat()) === 0) break;
  }
  return dedupeById([...previous, ...events.values()]);
}

/** The same filters restricted to the thread's authors (at most 48, groups of 8). */
export async function fetchOutboxEvents(
  pool: RelayPool,
  rootId: string,
  rootAddress: string | null,
  events: readonly NostrEvent[],
  previous: readonly NostrEvent[] = [],
): Promise<NostrEvent[]> {
  const authors = threadAuthors(events);
  const groups: string[][] = [];
  for (let i = 0; i < authors.length; i += OUTBOX_GROUP) groups.push(authors.slice(i, i + OUTBOX_GROUP));
  const answers = await Promise.all(
    groups.map((group) =>
      poolQuery(
        pool,
        aroundFilters([rootId], rootAddress, rootId).map((f) => ({ ...f, authors: group })),
        ROUND_MS,
      ),
    ),
  );
  return dedupeById([...previous, ...answers.flat()]);
}

export function threadAuthors(events: readonly NostrEvent[]): string[] {
  return [...new Set(events.map((e) => e.pubkey))].sort().slice(0, OUTBOX_AUTHORS);
}

/** The root node to build from: the event at the root address, the top ancestor, the root id, the target. */
export function chooseRoot(
  all: readonly NostrEvent[],
  opts: { rootAddress: string | null; ancestors: readonly NostrEvent[]; rootId: string; targetId: string },
): string {
  if (opts.rootAddress) {
    const atAddress = newestOf(all.filter((e) => eventAddress(e) === opts.rootAddress));
    if (atAddress) return atAddress.id;
  }
  const top = opts.ancestors[0];
  if (top && all.some((e) => e.id === top.id)) return top.id;
  if (all.some((e) => e.id === opts.rootId)) return opts.rootId;
  return opts.targetId;
}

/** The tree and its rows. */
export function assembleThread(
  all: readonly NostrEvent[],
  rootId: string,
  targetId: string,
  injected: NostrEvent | null,
  collapsed: ReadonlySet<string>,
): { tree: ThreadNode | null; rows: FlatThreadEntry[] } {
  const tree = buildThreadTree(all, rootId, injected && injected.kind !== 7 ? injected : null);
  return { tree, rows: tree ? flattenThreadTree(tree, targetId, collapsed) : [] };
}
