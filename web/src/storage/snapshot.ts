// Merging a backup snapshot into the local one, item by item, honouring the
// deletion records of both sides.
import { ID_LIST_KEYS, STORAGE_KEYS, TOMBSTONED_KEYS } from './keys';
import { mergeNameHistories } from './nameHistory';
import { itemIds, parseJson, unionTombstones, type TombstoneMap } from './tombstones';

export interface StorageSnapshot {
  /** Key → stored text, or null when absent. */
  keys: Record<string, string | null>;
  /** Unix seconds. */
  savedAt: number;
  tombstones: TombstoneMap;
}

export interface SnapshotMerge {
  keys: Record<string, string | null>;
  tombstones: TombstoneMap;
  removals: Array<{ key: string; ids: string[] }>;
  changedKeys: string[];
}

/** Lists where any tombstone drops the local copy of an item when the remote is newer. */
const SAVE_LISTS: readonly string[] = [
  STORAGE_KEYS.COLLAPSED_NOTES,
  STORAGE_KEYS.BOOKMARK_IDS,
  STORAGE_KEYS.SAVED_MINIMIZED_NOTES,
];

type Obj = Record<string, unknown>;

function isPlainObject(value: unknown): value is Obj {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

interface Side {
  value: unknown;
  time: number;
}

function mergeIdList(
  sides: readonly Side[],
  dead: Readonly<Record<string, number>>,
  removed: Set<string>,
): string {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const side of sides) {
    if (!Array.isArray(side.value)) continue;
    for (const item of side.value) {
      if (typeof item !== 'string' || seen.has(item)) continue;
      seen.add(item);
      const at = dead[item];
      if (at !== undefined && at >= side.time) removed.add(item);
      else kept.push(item);
    }
  }
  return JSON.stringify(kept);
}

function mergeBoards(sides: readonly Side[], dead: Readonly<Record<string, number>>, removed: Set<string>): string {
  const order: string[] = [];
  const held = new Map<string, { record: Obj; time: number }>();
  for (const side of sides) {
    if (!Array.isArray(side.value)) continue;
    for (const item of side.value) {
      if (!isPlainObject(item) || typeof item.id !== 'string') continue;
      const id = item.id;
      const at = dead[id];
      if (at !== undefined && at >= side.time) {
        removed.add(id);
        continue;
      }
      const have = held.get(id);
      if (!have) {
        order.push(id);
        held.set(id, { record: item, time: side.time });
      } else if (side.time > have.time) {
        held.set(id, { record: item, time: side.time });
      }
    }
  }
  return JSON.stringify(order.map((id) => held.get(id)?.record));
}

function mergeFilterMap(
  sides: ReadonlyArray<Side & { newer: boolean }>,
  dead: Readonly<Record<string, number>>,
  removed: Set<string>,
): string {
  const out: Obj = {};
  for (const side of sides) {
    if (!isPlainObject(side.value)) continue;
    for (const [name, member] of Object.entries(side.value)) {
      const at = dead[name];
      if (at !== undefined && at >= side.time) {
        removed.add(name);
        continue;
      }
      if (!Object.prototype.hasOwnProperty.call(out, name) || side.newer) out[name] = member;
    }
  }
  return JSON.stringify(out);
}

function asNumber(text: string | null): number {
  const value = parseJson(text);
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** Merges a remote snapshot into the local one. */
export function mergeSnapshots(local: StorageSnapshot, remote: StorageSnapshot): SnapshotMerge {
  const tombstones = unionTombstones(local.tombstones, remote.tombstones);
  const remoteNewer = remote.savedAt > local.savedAt;
  const keys: Record<string, string | null> = {};
  const removals: Array<{ key: string; ids: string[] }> = [];
  const changedKeys: string[] = [];
  const allKeys = new Set([...Object.keys(local.keys), ...Object.keys(remote.keys)]);

  for (const key of allKeys) {
    const l = local.keys[key] ?? null;
    const r = remote.keys[key] ?? null;
    const dead = tombstones[key] ?? {};
    const removed = new Set<string>();
    let result: string | null = l;

    if (key === STORAGE_KEYS.PROFILE_NAME_HISTORY) {
      result = l === null && r === null ? l : mergeNameHistories(l, r);
    } else if (ID_LIST_KEYS.includes(key)) {
      const lv = parseJson(l);
      const rv = parseJson(r);
      if (Array.isArray(lv) || Array.isArray(rv)) {
        const localTime = remoteNewer && SAVE_LISTS.includes(key) ? 0 : local.savedAt;
        result = mergeIdList(
          [
            { value: lv, time: localTime },
            { value: rv, time: remote.savedAt },
          ],
          dead,
          removed,
        );
      }
    } else if (key === STORAGE_KEYS.CUSTOM_FEEDS) {
      const lv = parseJson(l);
      const rv = parseJson(r);
      if (Array.isArray(lv) || Array.isArray(rv)) {
        result = mergeBoards(
          [
            { value: lv, time: local.savedAt },
            { value: rv, time: remote.savedAt },
          ],
          dead,
          removed,
        );
      }
    } else if (key === STORAGE_KEYS.TAB_FILTERS) {
      const lv = parseJson(l);
      const rv = parseJson(r);
      if (isPlainObject(lv) || isPlainObject(rv)) {
        result = mergeFilterMap(
          [
            { value: lv, time: local.savedAt, newer: !remoteNewer },
            { value: rv, time: remote.savedAt, newer: remoteNewer },
          ],
          dead,
          removed,
        );
      }
    } else if (key === STORAGE_KEYS.NOTIFICATIONS_LAST_SEEN) {
      const latest = Math.max(asNumber(l), asNumber(r));
      result = latest === 0 ? l : JSON.stringify(latest);
    } else if (remoteNewer && r !== null) {
      result = r;
    }

    keys[key] = result;
    if (result !== l) changedKeys.push(key);
    if (removed.size > 0) removals.push({ key, ids: [...removed] });
  }
  return { keys, tombstones, removals, changedKeys };
}

/** True when `a` holds an item id (of the keys with deletion records) that `b` lacks. */
export function hasItemsMissingFrom(a: StorageSnapshot, b: StorageSnapshot): boolean {
  for (const key of TOMBSTONED_KEYS) {
    const theirs = new Set(itemIds(key, b.keys[key] ?? null));
    if (itemIds(key, a.keys[key] ?? null).some((id) => !theirs.has(id))) return true;
  }
  return false;
}

/** True when any of the keys holds a value in the snapshot. */
export function snapshotHasAny(snapshot: StorageSnapshot, keys: readonly string[]): boolean {
  return keys.some((key) => snapshot.keys[key] !== null && snapshot.keys[key] !== undefined);
}
