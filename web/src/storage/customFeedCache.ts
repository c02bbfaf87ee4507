// Board note pages ("custom-feed-cache:" + board id, at most 1,000 events,
// newest first) and their metadata. Operations on one board run one after
// another.
import type { NostrEvent } from '@nostrify/types';
import { CUSTOM_FEED_CACHE_PREFIX, CUSTOM_FEED_METADATA_PREFIX } from './keys';
import { idbGet, idbKeys, idbRemove, idbSet, idbSetSync } from './kv';

export const BOARD_PAGE_LIMIT = 1_000;

const pages = new Map<string, NostrEvent[]>();
const queues = new Map<string, Promise<unknown>>();
let loaded = false;

/** Runs the operation after the board's previous one has settled. */
function serial<T>(boardId: string, op: () => Promise<T>): Promise<T> {
  const key = `custom-feed:${boardId}`;
  const previous = queues.get(key) ?? Promise.resolve();
  const next = previous.then(op, op);
  const tail = next.catch(() => {});
  queues.set(key, tail);
  void tail.then(() => {
    if (queues.get(key) === tail) queues.delete(key);
  });
  return next;
}

async function readPage(boardId: string): Promise<NostrEvent[]> {
  const inMemory = pages.get(boardId);
  if (inMemory) return inMemory;
  const raw = await idbGet(`${CUSTOM_FEED_CACHE_PREFIX}${boardId}`);
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) throw new Error('not a list');
    pages.set(boardId, parsed as NostrEvent[]);
    return parsed as NostrEvent[];
  } catch {
    await idbRemove(`${CUSTOM_FEED_CACHE_PREFIX}${boardId}`).catch(() => {});
    return [];
  }
}

export function mergeCustomFeedNotes(boardId: string, events: readonly NostrEvent[]): Promise<number> {
  return serial(boardId, async () => {
    const page = await readPage(boardId);
    const known = new Set(page.map((e) => e.id));
    const fresh = events.filter((e) => {
      if (known.has(e.id)) return false;
      known.add(e.id);
      return true;
    });
    if (!fresh.length) return 0;
    const next = [...page, ...fresh].sort((a, b) => b.created_at - a.created_at).slice(0, BOARD_PAGE_LIMIT);
    await idbSet(`${CUSTOM_FEED_CACHE_PREFIX}${boardId}`, JSON.stringify(next));
    pages.set(boardId, next);
    return fresh.length;
  });
}

export function getCustomFeedNotes(boardId: string): Promise<NostrEvent[]> {
  return serial(boardId, async () => [...(await readPage(boardId))]);
}

export function getCustomFeedNotesFromMemory(boardId: string): NostrEvent[] {
  return [...(pages.get(boardId) ?? [])];
}

export function setCustomFeedMetadata(boardId: string, meta: { lastSync: number; pubkeyCount: number }): void {
  idbSetSync(`${CUSTOM_FEED_METADATA_PREFIX}${boardId}`, JSON.stringify(meta));
}

export function clearCustomFeedCache(boardId: string): Promise<void> {
  return serial(boardId, async () => {
    pages.delete(boardId);
    await idbRemove(`${CUSTOM_FEED_CACHE_PREFIX}${boardId}`);
    await idbRemove(`${CUSTOM_FEED_METADATA_PREFIX}${boardId}`);
  });
}

export async function getAllCustomFeedIds(): Promise<string[]> {
  return (await idbKeys())
    .filter((k) => k.startsWith(CUSTOM_FEED_CACHE_PREFIX))
    .map((k) => k.slice(CUSTOM_FEED_CACHE_PREFIX.length));
}

export function isCustomFeedCacheLoaded(): boolean {
  return loaded;
}

export interface BoardKeyParams {
  boardId: string;
  scope: string;
  pubkeys: readonly string[];
  contactCount: number;
  relays: readonly string[];
  kinds?: readonly number[];
  mutedSignature?: string;
  hashtagSignature?: string;
}

/** The board query's key. */
export function customFeedCacheKey(p: BoardKeyParams): (string | number)[] {
  return [
    'custom-feed-cache',
    p.boardId,
    p.scope,
    p.scope === 'some-follows' ? [...p.pubkeys].sort().join(',') : p.pubkeys.length,
    p.scope === 'all-follows' ? p.contactCount : 0,
    p.relays.join(','),
    p.kinds ? p.kinds.join(',') : '',
    p.mutedSignature ?? '',
    p.hashtagSignature ?? '',
  ];
}

/** Marks the module loaded, then cuts stored pages over 1,000 events in the background. */
export async function startCustomFeedCache(): Promise<void> {
  loaded = true;
  for (const id of await getAllCustomFeedIds()) {
    await serial(id, async () => {
      const raw = await idbGet(`${CUSTOM_FEED_CACHE_PREFIX}${id}`);
      if (raw === null) return;
      let page: NostrEvent[];
      try {
        const parsed: unknown = JSON.parse(raw);
        if (!Array.isArray(parsed)) return;
        page = parsed as NostrEvent[];
      } catch {
        return;
      }
      if (page.length <= BOARD_PAGE_LIMIT) return;
      const cut = [...page].sort((a, b) => b.created_at - a.created_at).slice(0, BOARD_PAGE_LIMIT);
      await idbSet(`${CUSTOM_FEED_CACHE_PREFIX}${id}`, JSON.stringify(cut));
      pages.set(id, cut);
      console.log(`[customFeedCache] Pruned feed ${id}: ${page.length} → ${cut.length}`);
    });
  }
}

export function resetCustomFeedMemory(): void {
  pages.clear();
  loaded = false;
}
