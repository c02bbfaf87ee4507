// The page's key-value store: one IndexedDB object store behind a memory
// mirror, so reads on the render path are synchronous. Other windows of the
// same origin are kept in step over a broadcast channel. When IndexedDB cannot
// be opened the page runs on the mirror alone. The connection and its
// transactions are in kvDatabase.ts.
import { TOMBSTONED_KEYS, TOMBSTONES_KEY, isEvictable, isNeverMirrored, isWatchedKey } from './keys';
import { dropConnection, fillFromLocalStorage, openDb, readEveryRecord, run, runOn } from './kvDatabase';
import {
  TOMBSTONE_IMPORT_FLOOR,
  mergeTombstonesInto,
  parseTombstoneMap,
  pruneTombstones,
  recordRemovedIds,
  type TombstoneMap,
} from './tombstones';

export { DB_NAME, DB_VERSION, STORE_NAME } from './kvDatabase';
export const CHANNEL_NAME = 'sorvaline-idb';
export const SYNC_EVENT = 'idb-storage-sync';
export const MIRROR_LIMIT = 2_000;
/** Consecutive failed writes after which the store counts as unhealthy. */
export const UNHEALTHY_AFTER = 3;

export interface StorageSyncDetail {
  key: string;
  /** The stored text parsed as JSON (the text itself when it is not JSON); null when removed. */
  value: unknown;
  origin?: string;
}

type ChannelMessage = { type: 'set'; key: string; value: string } | { type: 'remove'; key: string } | { type: 'clear' };

// ---- module state ----------------------------------------------------------

const mirror = new Map<string, string>();
let available = true;
let failedWrites = 0;
const pending = new Set<Promise<void>>();
let writeOrigin = 0;
let ready = false;
let markReady: () => void = () => {};
let channel: BroadcastChannel | null = null;
const listeners = new Set<(key: string) => void>();
let tombstones: TombstoneMap | null = null;
/** Whether the tombstone map was changed before the stored one could be read. */
let earlyTombstones = false;
/** Ids whose tombstones were forgotten before the stored map could be read. */
const earlyCleared: Array<{ key: string; ids: readonly string[] }> = [];
let recordingOff = 0;
let mirrorGrowthWarned = false;
/**
 * The latest write or removal issued per key: a write that completes after a
 * newer one was issued leaves the mirror alone, so reads never step back.
 */
const latestWrite = new Map<string, number>();
let writeSeq = 0;

// ---- helpers ---------------------------------------------------------------

function parseForEvent(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function dispatchSync(detail: StorageSyncDetail): void {
  if (typeof window === 'undefined' || typeof window.dispatchEvent !== 'function') return;
  window.dispatchEvent(new CustomEvent<StorageSyncDetail>(SYNC_EVENT, { detail }));
}

function notifyListeners(key: string): void {
  if (!isWatchedKey(key)) return;
  for (const listener of [...listeners]) {
    try {
      listener(key);
    } catch {
      // A failing listener does not stop the others.
    }
  }
}

/** Makes room for a key the mirror does not hold yet. */
function applyMirrorLimit(key: string): void {
  if (mirror.has(key) || mirror.size < MIRROR_LIMIT) return;
  for (const held of mirror.keys()) {
    if (isEvictable(held)) {
      mirror.delete(held);
      return;
    }
  }
  if (!mirrorGrowthWarned) {
    mirrorGrowthWarned = true;
    console.warn(
      `[idb] memCache exceeded ${MIRROR_LIMIT} entries with no evictable keys; growing to keep synchronous reads correct.`,
    );
  }
}

function mirrorPut(key: string, value: string, limit: boolean): void {
  if (isNeverMirrored(key)) return;
  if (limit) applyMirrorLimit(key);
  mirror.set(key, value);
}

function issueWrite(key: string): number {
  writeSeq += 1;
  latestWrite.set(key, writeSeq);
  return writeSeq;
}

function post(message: ChannelMessage): void {
  try {
    channel?.postMessage(message);
  } catch {
    // A closed channel only means no other window hears of it.
  }
}

function trackPending(work: Promise<void>): void {
  pending.add(work);
  void work.finally(() => pending.delete(work));
}

// ---- start-up --------------------------------------------------------------

function onChannelMessage(event: MessageEvent<ChannelMessage>): void {
  const message = event.data;
  if (!message || typeof message !== 'object') return;
  if (message.type === 'set' && typeof message.key === 'string' && typeof message.value === 'string') {
    mirrorPut(message.key, message.value, true);
    dispatchSync({ key: message.key, value: parseForEvent(message.value) });
  } else if (message.type === 'remove' && typeof message.key === 'string') {
    mirror.delete(message.key);
    dispatchSync({ key: message.key, value: null });
  } else if (message.type === 'clear') {
    mirror.clear();
    tombstones = null;
    return;
  } else {
    return;
  }
  // Another window stored tombstones: the map is read again from what it wrote.
  if (message.key === TOMBSTONES_KEY) tombstones = null;
}

function openChannel(): void {
  if (typeof BroadcastChannel === 'undefined') return;
  channel = new BroadcastChannel(CHANNEL_NAME);
  channel.onmessage = onChannelMessage;
}

function closeAll(): void {
  try {
    channel?.close();
  } catch {
    // already closed
  }
  channel = null;
  dropConnection();
}

async function start(): Promise<void> {
  try {
    const conn = await openDb();
    await fillFromLocalStorage(conn);
    const records = new Map<string, string>();
    await runOn(conn, 'readonly', (store) => readEveryRecord(store, (key, value) => records.set(key, value)));
    for (const [key, value] of records) {
      // A key written or removed while the store was loading keeps that newer state.
      if (!latestWrite.has(key)) mirrorPut(key, value, false);
    }
    openChannel();
    adoptStoredTombstones();
  } catch (err) {
    console.warn(
      '[idb] IndexedDB unavailable — running with in-memory cache only (data will not persist across reloads):',
      err,
    );
    available = false;
    dropConnection();
  }
  ready = true;
  if (earlyTombstones && tombstones) saveTombstones(tombstones);
  earlyTombstones = false;
  markReady();
}

/** Resolves once start-up has finished, with or without the database. */
export const idbReady: Promise<void> = new Promise<void>((resolve) => {
  markReady = resolve;
});

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  window.addEventListener('beforeunload', closeAll);
}
void start();

// ---- operations --------------------------------------------------------------

export function idbIsReady(): boolean {
  return ready;
}

/** Whether the database is available and fewer than 3 writes in a row have failed. */
export function isIdbHealthy(): boolean {
  return available && failedWrites < UNHEALTHY_AFTER;
}

export function nextWriteOrigin(): string {
  writeOrigin += 1;
  return `w${writeOrigin}`;
}

/** From the database when it is available, else from the mirror. */
export async function idbGet(key: string): Promise<string | null> {
  if (!available) return mirror.get(key) ?? null;
  const value = await run<unknown>('readonly', (store) => store.get(key));
  return typeof value === 'string' ? value : null;
}

async function putOnce(key: string, value: string): Promise<void> {
  await run('readwrite', (store) => store.put(value, key));
}

async function persist(key: string, value: string, seq: number): Promise<void> {
  if (!available) {
    if (latestWrite.get(key) === seq) mirror.set(key, value);
    return;
  }
  try {
    await putOnce(key, value);
  } catch {
    dropConnection();
    try {
      await putOnce(key, value);
    } catch (err) {
      failedWrites += 1;
      if (failedWrites === UNHEALTHY_AFTER) {
        console.error(
          '[idb] Persistence unhealthy — IDB writes failing repeatedly. Auto-save will pause to protect cloud backups.',
        );
      }
      throw err;
    }
  }
  failedWrites = 0;
  if (latestWrite.get(key) === seq) mirrorPut(key, value, false);
  post({ type: 'set', key, value });
}

/** A persistent write with one retry on a fresh connection. */
export function idbSet(key: string, value: string): Promise<void> {
  return persist(key, value, issueWrite(key));
}

/** Drops the key from the mirror and the database and tells other windows. */
export async function idbRemove(key: string): Promise<void> {
  issueWrite(key);
  mirror.delete(key);
  if (!available) return;
  await run('readwrite', (store) => store.delete(key));
  post({ type: 'remove', key });
}

/** Empties the mirror and the store, closes the connection and tells other windows. */
export async function idbClear(): Promise<void> {
  for (const key of mirror.keys()) issueWrite(key);
  mirror.clear();
  if (!available) return;
  await run('readwrite', (store) => store.clear());
  dropConnection();
  post({ type: 'clear' });
}

/** Every key of the store (of the mirror without the database). */
export async function idbKeys(): Promise<string[]> {
  if (!available) return [...mirror.keys()];
  const keys = await run<IDBValidKey[]>('readonly', (store) => store.getAllKeys());
  return (keys ?? []).filter((key): key is string => typeof key === 'string');
}

/** The values of the keys found, read in one transaction. */
export async function idbGetMany(keys: readonly string[]): Promise<Record<string, string>> {
  const found: Record<string, string> = {};
  if (!available) {
    for (const key of keys) {
      const value = mirror.get(key);
      if (value !== undefined) found[key] = value;
    }
    return found;
  }
  await run('readonly', (store) => {
    for (const key of keys) {
      const request = store.get(key);
      request.onsuccess = () => {
        if (typeof request.result === 'string') found[key] = request.result;
      };
    }
  });
  return found;
}

/** Every record of the store. */
export async function idbGetAll(): Promise<Record<string, string>> {
  if (!available) return Object.fromEntries(mirror);
  const all: Record<string, string> = {};
  await run('readonly', (store) => readEveryRecord(store, (key, value) => (all[key] = value)));
  return all;
}

/** From the mirror only. */
export function idbGetSync(key: string): string | null {
  return mirror.get(key) ?? null;
}

/**
 * True when the mirror holds the key, and for any key the mirror may not hold
 * although the database does (never-mirrored and evictable keys).
 */
export function idbHasSync(key: string): boolean {
  return mirror.has(key) || isNeverMirrored(key) || isEvictable(key);
}

/** A write through the mirror: synchronous reads see it at once; it is stored in the background. */
export function idbSetSync(key: string, value: string, origin?: string): void {
  recordTombstones(key, mirror.get(key) ?? null, value);
  notifyListeners(key);
  mirrorPut(key, value, true);
  const seq = issueWrite(key);
  trackPending(
    persist(key, value, seq).then(
      () => dispatchSync(origin === undefined ? { key, value: parseForEvent(value) } : { key, value: parseForEvent(value), origin }),
      (err: unknown) => console.warn('[idb] Failed to persist key (after retry)', key, err),
    ),
  );
}

/** A removal through the mirror. */
export function idbRemoveSync(key: string): void {
  recordTombstones(key, mirror.get(key) ?? null, null);
  notifyListeners(key);
  trackPending(idbRemove(key).catch((err: unknown) => console.warn('[idb] Failed to remove key', key, err)));
  dispatchSync({ key, value: null });
}

/** Puts a value into the mirror and announces it, without storing it. */
export function idbPrimeCache(key: string, value: string): void {
  mirrorPut(key, value, true);
  notifyListeners(key);
  dispatchSync({ key, value: parseForEvent(value) });
}

/** Resolves when no synchronous write or removal is pending. */
export async function idbSettled(): Promise<void> {
  while (pending.size > 0) await Promise.allSettled([...pending]);
}

/** Calls the function with the key after every synchronous write, removal or prime of a watched key. */
export function addStorageListener(listener: (key: string) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

// ---- tombstones ----------------------------------------------------------------

function nowSecs(): number {
  return Math.floor(Date.now() / 1000);
}

/**
 * Runs the function with tombstone recording off and turns it back on
 * afterwards, also on error; for a function that returns a promise, once the
 * promise settles.
 */
export function withoutTombstoneRecording<T>(fn: () => T): T {
  recordingOff += 1;
  let settlesLater = false;
  try {
    const result = fn();
    if (result instanceof Promise) {
      settlesLater = true;
      return result.finally(() => {
        recordingOff -= 1;
      }) as T;
    }
    return result;
  } finally {
    if (!settlesLater) recordingOff -= 1;
  }
}

/**
 * The tombstone map, loaded from the mirror on first use. Before the store is
 * ready the map holds only what this page recorded so far; the stored map is
 * read when the store is ready and those records join it.
 */
export function getStoredTombstones(): TombstoneMap {
  tombstones ??= parseTombstoneMap(mirror.get(TOMBSTONES_KEY));
  return tombstones;
}

/** Once the store is loaded: the stored map with the records made while it loaded. */
function adoptStoredTombstones(): void {
  if (!tombstones) return;
  const early = tombstones;
  tombstones = parseTombstoneMap(mirror.get(TOMBSTONES_KEY));
  if (mergeTombstonesInto(tombstones, early, 0)) earlyTombstones = true;
  for (const { key, ids } of earlyCleared.splice(0)) if (forgetIds(tombstones, key, ids)) earlyTombstones = true;
  pruneTombstones(tombstones, nowSecs());
}

function saveTombstones(map: TombstoneMap): void {
  // Before the stored map is read, a write would replace it: the records stay
  // in memory and are stored with it once the store is ready.
  if (!ready) {
    earlyTombstones = true;
    return;
  }
  const text = JSON.stringify(map);
  withoutTombstoneRecording(() => {
    mirrorPut(TOMBSTONES_KEY, text, true);
    idbSet(TOMBSTONES_KEY, text).catch((err: unknown) => console.warn('[idb] failed to persist tombstones', err));
  });
}

function recordTombstones(key: string, oldText: string | null, newText: string | null): void {
  if (recordingOff > 0 || key === TOMBSTONES_KEY || !TOMBSTONED_KEYS.includes(key)) return;
  const map = getStoredTombstones();
  const now = nowSecs();
  const recorded = recordRemovedIds(map, key, oldText, newText, now);
  pruneTombstones(map, now);
  if (recorded) saveTombstones(map);
}

/** Forgets the tombstones of the given ids (the user added them again). */
export function clearStoredTombstones(key: string, ids: readonly string[]): void {
  if (!ready) earlyCleared.push({ key, ids: [...ids] });
  const map = getStoredTombstones();
  if (forgetIds(map, key, ids)) saveTombstones(map);
}

function forgetIds(map: TombstoneMap, key: string, ids: readonly string[]): boolean {
  const entries = map[key];
  if (!entries) return false;
  let deleted = false;
  for (const id of ids) {
    if (id in entries) {
      delete entries[id];
      deleted = true;
    }
  }
  if (deleted && Object.keys(entries).length === 0) delete map[key];
  return deleted;
}

/** Takes in the incoming entries of 2026-08-08 21:50 UTC or later, keeping the later time per id. */
export function importTombstones(incoming: TombstoneMap): void {
  const map = getStoredTombstones();
  if (mergeTombstonesInto(map, incoming, TOMBSTONE_IMPORT_FLOOR)) saveTombstones(map);
}

/** Empties the in-memory tombstone map (the stored one is removed by the caller). */
export function resetTombstones(): void {
  tombstones = {};
}
