// The followed-authors notes cache: IndexedDB "sorvaline-notes" behind a
// memory map, at most 5,000 events, least recently accessed evicted first.
import type { NostrEvent } from '@nostrify/types';

export const NOTES_DB_NAME = 'sorvaline-notes';
const NOTES_DB_VERSION = 1;
const EVENTS = 'events';
const METADATA = 'metadata';
export const NOTES_CACHE_LIMIT = 5_000;
const EVICTION_CHECK_ABOVE = 4_500;
const IDLE_DROP_MS = 3_600_000;

const byId = new Map<string, NostrEvent>();
const accessed = new Map<string, number>();
let loaded = false;
let sorted: NostrEvent[] | null = null;
let loading: Promise<NostrEvent[]> | null = null;
let dbPromise: Promise<IDBDatabase> | null = null;

function openDb(): Promise<IDBDatabase> {
  if (dbPromise) return dbPromise;
  const p = new Promise<IDBDatabase>((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('IndexedDB unavailable'));
      return;
    }
    const req = indexedDB.open(NOTES_DB_NAME, NOTES_DB_VERSION);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(EVENTS)) {
        const store = db.createObjectStore(EVENTS, { keyPath: 'id' });
        store.createIndex('pubkey', 'pubkey', { unique: false });
        store.createIndex('created_at', 'created_at', { unique: false });
      }
      if (!db.objectStoreNames.contains(METADATA)) db.createObjectStore(METADATA);
    };
    req.onsuccess = () => {
      const db = req.result;
      db.onversionchange = () => closeNotesDb();
      db.onclose = () => {
        if (dbPromise === p) dbPromise = null;
      };
      resolve(db);
    };
    req.onerror = () => reject(req.error ?? new Error('open failed'));
  });
  dbPromise = p;
  p.catch(() => {
    if (dbPromise === p) dbPromise = null;
  });
  return p;
}

/** Closes the connection (reopened on demand). */
export function closeNotesDb(): void {
  const p = dbPromise;
  dbPromise = null;
  p?.then((db) => db.close()).catch(() => {});
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

function changed(): void {
  sorted = null;
}

/** Loads every stored event into memory; concurrent calls share one load. */
export function loadNotesFromCache(): Promise<NostrEvent[]> {
  if (loading) return loading;
  loading = (async () => {
    try {
      const db = await openDb();
      const tx = db.transaction(EVENTS, 'readonly');
      const all = await new Promise<NostrEvent[]>((resolve, reject) => {
        const req = tx.objectStore(EVENTS).getAll();
        req.onsuccess = () => resolve(req.result as NostrEvent[]);
        req.onerror = () => reject(req.error ?? new Error('read failed'));
      });
      const now = Date.now();
      for (const ev of all) {
        if (!byId.has(ev.id)) {
          byId.set(ev.id, ev);
          accessed.set(ev.id, now);
        }
      }
    } catch (err) {
      console.warn('[notesCache] load failed:', err);
    }
    loaded = true;
    changed();
    return getNotesFromMemory();
  })();
  return loading;
}

export function isCacheLoaded(): boolean {
  return loaded;
}

/** All events in memory, newest first (empty until loaded); idle ones are dropped from memory first. */
export function getNotesFromMemory(): NostrEvent[] {
  if (!loaded) return [];
  if (!sorted) {
    const now = Date.now();
    for (const [id, at] of accessed) {
      if (now - at > IDLE_DROP_MS) {
        accessed.delete(id);
        byId.delete(id);
      }
    }
    sorted = [...byId.values()].sort((a, b) => b.created_at - a.created_at);
    for (const ev of sorted) accessed.set(ev.id, now);
  }
  return [...sorted];
}

/** Ids evicted to keep memory within the limit (checked only above 4,500). */
function applyLimit(): string[] {
  if (byId.size <= EVICTION_CHECK_ABOVE) return [];
  const order = [...accessed].sort((a, b) => a[1] - b[1]).map(([id]) => id);
  const evicted: string[] = [];
  for (const id of order) {
    if (byId.size <= NOTES_CACHE_LIMIT) break;
    byId.delete(id);
    accessed.delete(id);
    evicted.push(id);
  }
  return evicted;
}

async function persist(events: readonly NostrEvent[], evicted: readonly string[]): Promise<void> {
  try {
    const db = await openDb();
    const tx = db.transaction(EVENTS, 'readwrite');
    const store = tx.objectStore(EVENTS);
    for (const ev of events) store.put(ev);
    for (const id of evicted) store.delete(id);
    await done(tx);
  } catch (err) {
    console.warn('[notesCache] write failed:', err);
  }
}

function putInMemory(events: readonly NostrEvent[]): void {
  const now = Date.now();
  for (const ev of events) {
    byId.set(ev.id, ev);
    accessed.delete(ev.id); // re-inserted, so equal times still order by recency
    accessed.set(ev.id, now);
  }
  changed();
}

export async function saveNotesToCache(events: readonly NostrEvent[]): Promise<void> {
  if (!events.length) return;
  putInMemory(events);
  const evicted = applyLimit();
  await persist(events, evicted);
}

/** Adds the events memory does not hold; answers how many were added. */
export async function mergeNotesToCache(events: readonly NostrEvent[]): Promise<number> {
  const seen = new Set<string>();
  const fresh = events.filter((ev) => {
    if (byId.has(ev.id) || seen.has(ev.id)) return false;
    seen.add(ev.id);
    return true;
  });
  if (!fresh.length) return 0;
  putInMemory(fresh);
  const evicted = applyLimit();
  await persist(fresh, evicted);
  return fresh.length;
}

export async function clearNotesCache(): Promise<void> {
  byId.clear();
  accessed.clear();
  changed();
  try {
    const db = await openDb();
    const tx = db.transaction(EVENTS, 'readwrite');
    tx.objectStore(EVENTS).clear();
    await done(tx);
  } catch (err) {
    console.warn('[notesCache] clear failed:', err);
  }
  closeNotesDb();
}

export interface NotesCacheMetadata {
  lastSync: number;
  authorCount: number;
}

export async function getCacheMetadata(): Promise<NotesCacheMetadata> {
  try {
    const db = await openDb();
    const tx = db.transaction(METADATA, 'readonly');
    const store = tx.objectStore(METADATA);
    const read = (key: string) =>
      new Promise<number>((resolve) => {
        const req = store.get(key);
        req.onsuccess = () => resolve(typeof req.result === 'number' ? req.result : 0);
        req.onerror = () => resolve(0);
      });
    const [lastSync, authorCount] = await Promise.all([read('lastSync'), read('authorCount')]);
    return { lastSync, authorCount };
  } catch {
    return { lastSync: 0, authorCount: 0 };
  }
}

export async function setCacheMetadata(meta: Partial<NotesCacheMetadata>): Promise<void> {
  try {
    const db = await openDb();
    const tx = db.transaction(METADATA, 'readwrite');
    const store = tx.objectStore(METADATA);
    if (meta.lastSync !== undefined) store.put(meta.lastSync, 'lastSync');
    if (meta.authorCount !== undefined) store.put(meta.authorCount, 'authorCount');
    await done(tx);
  } catch (err) {
    console.warn('[notesCache] metadata write failed:', err);
  }
}

/** Forgets memory state (tests and page reload simulation). */
export function resetNotesCacheMemory(): void {
  byId.clear();
  accessed.clear();
  loaded = false;
  loading = null;
  sorted = null;
  closeNotesDb();
}

if (typeof window !== 'undefined') window.addEventListener('beforeunload', () => closeNotesDb());
