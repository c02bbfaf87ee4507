// Deletion records ("tombstones") for the lists that sync between devices:
// storage key → item id → deletion time (Unix seconds).
import { ID_LIST_KEYS, STORAGE_KEYS } from './keys';

export type TombstoneMap = Record<string, Record<string, number>>;

/** Tombstones are kept 180 days. */
export const TOMBSTONE_MAX_AGE_SECS = 15_552_000;
/** At most this many tombstones in all. */
export const TOMBSTONE_MAX_ENTRIES = 20_000;
/** Imported tombstones older than this (2026-08-08 21:50 UTC) are ignored. */
export const TOMBSTONE_IMPORT_FLOOR = 1_786_225_800;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function parseJson(text: string | null | undefined): unknown {
  if (text === null || text === undefined) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Reads a tombstone map from any value; anything unreadable is left out. */
export function toTombstoneMap(value: unknown): TombstoneMap {
  const map: TombstoneMap = {};
  if (!isPlainObject(value)) return map;
  for (const [key, entries] of Object.entries(value)) {
    if (!isPlainObject(entries)) continue;
    const out: Record<string, number> = {};
    for (const [id, time] of Object.entries(entries)) {
      if (typeof time === 'number' && Number.isFinite(time)) out[id] = time;
    }
    if (Object.keys(out).length > 0) map[key] = out;
  }
  return map;
}

export function parseTombstoneMap(text: string | null | undefined): TombstoneMap {
  return toTombstoneMap(parseJson(text));
}

/** The item ids of a stored value, by the shape of its key. */
export function itemIds(key: string, text: string | null | undefined): string[] {
  const value = parseJson(text);
  if (ID_LIST_KEYS.includes(key)) {
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
  }
  if (key === STORAGE_KEYS.CUSTOM_FEEDS) {
    if (!Array.isArray(value)) return [];
    const ids: string[] = [];
    for (const item of value) {
      if (isPlainObject(item) && typeof item.id === 'string') ids.push(item.id);
    }
    return ids;
  }
  if (key === STORAGE_KEYS.TAB_FILTERS) {
    return isPlainObject(value) ? Object.keys(value) : [];
  }
  return [];
}

/** Records every id of the old value missing from the new one; true when any was recorded. */
export function recordRemovedIds(
  map: TombstoneMap,
  key: string,
  oldText: string | null,
  newText: string | null,
  now: number,
): boolean {
  const oldIds = itemIds(key, oldText);
  if (oldIds.length === 0) return false;
  const kept = new Set(itemIds(key, newText));
  let recorded = false;
  for (const id of oldIds) {
    if (kept.has(id)) continue;
    (map[key] ??= {})[id] = now;
    recorded = true;
  }
  return recorded;
}

/** Drops entries older than 180 days, empty keys, and the oldest beyond 20,000. */
export function pruneTombstones(map: TombstoneMap, now: number): void {
  const floor = now - TOMBSTONE_MAX_AGE_SECS;
  let count = 0;
  for (const key of Object.keys(map)) {
    const entries = map[key] ?? {};
    for (const [id, time] of Object.entries(entries)) {
      if (time < floor) delete entries[id];
      else count += 1;
    }
    if (Object.keys(entries).length === 0) delete map[key];
  }
  if (count <= TOMBSTONE_MAX_ENTRIES) return;
  const all: Array<[string, string, number]> = [];
  for (const [key, entries] of Object.entries(map)) {
    for (const [id, time] of Object.entries(entries)) all.push([key, id, time]);
  }
  all.sort((a, b) => a[2] - b[2]);
  for (const [key, id] of all.slice(0, count - TOMBSTONE_MAX_ENTRIES)) {
    const entries = map[key];
    if (!entries) continue;
    delete entries[id];
    if (Object.keys(entries).length === 0) delete map[key];
  }
}

/** The union of two maps, keeping the later time per id. */
export function unionTombstones(a: TombstoneMap, b: TombstoneMap): TombstoneMap {
  const out: TombstoneMap = {};
  for (const source of [a, b]) {
    for (const [key, entries] of Object.entries(source)) {
      const target = (out[key] ??= {});
      for (const [id, time] of Object.entries(entries)) {
        const have = target[id];
        if (have === undefined || time > have) target[id] = time;
      }
    }
  }
  return out;
}

/** Merges entries at or after `floor` into `target`, keeping the later time; true when it changed. */
export function mergeTombstonesInto(target: TombstoneMap, incoming: TombstoneMap, floor: number): boolean {
  let changed = false;
  for (const [key, entries] of Object.entries(incoming)) {
    for (const [id, time] of Object.entries(entries)) {
      if (time < floor) continue;
      const have = target[key]?.[id];
      if (have !== undefined && have >= time) continue;
      (target[key] ??= {})[id] = time;
      changed = true;
    }
  }
  return changed;
}

/**
 * Appends each addition that is not present and not tombstoned at or after
 * `time`.
 */
export function mergeIds(
  list: readonly string[],
  additions: readonly string[],
  time: number,
  tombstones: Readonly<Record<string, number>> | undefined,
): { ids: string[]; changed: boolean } {
  const ids = [...list];
  const present = new Set(ids);
  let changed = false;
  for (const id of additions) {
    if (present.has(id)) continue;
    const dead = tombstones?.[id];
    if (dead !== undefined && dead >= time) continue;
    ids.push(id);
    present.add(id);
    changed = true;
  }
  return { ids, changed };
}
