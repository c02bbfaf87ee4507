// Profile metadata cache: IndexedDB "sorvaline-cache" (store "profiles")
// behind a least-recently-used memory map of 500 records.
import type { NostrEvent, NostrMetadata } from '@nostrify/types';

export const PROFILE_DB_NAME = 'sorvaline-cache';
const PROFILE_DB_VERSION = 1;
const PROFILES = 'profiles';
const NOTES = 'notes';
export const PROFILE_MEMORY_LIMIT = 500;
export const DEFAULT_PROFILE_MAX_AGE_MS = 86_400_000;

export interface CachedProfile {
  pubkey: string;
  metadata: NostrMetadata;
  event: NostrEvent;
  cachedAt: number;
}

const memory = new Map<string, CachedProfile>();
let dbPromise: Promise<IDBDatabase> | null = null;

function openDb(): Promise<IDBDatabase> {
  if (dbPromise) return dbPromise;
  const p = new Promise<IDBDatabase>((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('IndexedDB unavailable'));
      return;
    }
    const req = indexedDB.open(PROFILE_DB_NAME, PROFILE_DB_VERSION);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(PROFILES)) db.createObjectStore(PROFILES);
      if (!db.objectStoreNames.contains(NOTES)) db.createObjectStore(NOTES);
    };
    req.onsuccess = () => {
      const db = req.result;
      db.onversionchange = () => {
        db.close();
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

function remember(record: CachedProfile): void {
  memory.delete(record.pubkey);
  if (memory.size >= PROFILE_MEMORY_LIMIT) {
    const oldest = memory.keys().next().value;
    if (oldest !== undefined) memory.delete(oldest);
  }
  memory.set(record.pubkey, record);
}

/** Stores a kind 0 unless a newer one of the same key is already cached (an older event never overwrites it). */
export async function putCachedProfile(pubkey: string, metadata: NostrMetadata, event: NostrEvent): Promise<void> {
  const record: CachedProfile = { pubkey, metadata, event, cachedAt: Date.now() };
  const held = memory.get(pubkey);
  if (held?.event && held.event.created_at > event.created_at) return;
  remember(record);
  try {
    const db = await openDb();
    await new Promise<void>((resolve, reject) => {
      const tx = db.transaction(PROFILES, 'readwrite');
      const store = tx.objectStore(PROFILES);
      const req = store.get(pubkey);
      req.onsuccess = () => {
        const stored = req.result as CachedProfile | undefined;
        if (stored?.event && stored.event.created_at > event.created_at) {
          // The stored one is newer: it stays, in memory too.
          remember(stored);
          return;
        }
        store.put(record, pubkey);
      };
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error ?? new Error('write failed'));
      tx.onabort = () => reject(tx.error ?? new Error('write aborted'));
    });
  } catch (err) {
    console.warn('[ProfileCache] Failed to cache profile:', err);
  }
}

function fromMemory(pubkey: string, maxAge: number): CachedProfile | null {
  const rec = memory.get(pubkey);
  if (!rec) return null;
  if (Date.now() - rec.cachedAt > maxAge) {
    memory.delete(pubkey);
    return null;
  }
  memory.delete(pubkey);
  memory.set(pubkey, rec);
  return rec;
}

async function readStored(pubkeys: readonly string[]): Promise<(CachedProfile | undefined)[]> {
  const db = await openDb();
  return new Promise((resolve, reject) => {
    const tx = db.transaction(PROFILES, 'readonly');
    const store = tx.objectStore(PROFILES);
    const out: (CachedProfile | undefined)[] = new Array(pubkeys.length);
    pubkeys.forEach((pk, i) => {
      const req = store.get(pk);
      req.onsuccess = () => {
        out[i] = req.result as CachedProfile | undefined;
      };
    });
    tx.oncomplete = () => resolve(out);
    tx.onerror = () => reject(tx.error ?? new Error('read failed'));
  });
}

/** A cached profile not older than maxAge, or null. */
export async function getCachedProfile(
  pubkey: string,
  maxAge = DEFAULT_PROFILE_MAX_AGE_MS,
): Promise<CachedProfile | null> {
  const hit = fromMemory(pubkey, maxAge);
  if (hit) return hit;
  try {
    const [stored] = await readStored([pubkey]);
    if (!stored || Date.now() - stored.cachedAt > maxAge) return null;
    remember(stored);
    return stored;
  } catch (err) {
    console.warn('[ProfileCache] Failed to get cached profile:', err);
    return null;
  }
}

/** The fresh cached profiles among the keys, by key. */
export async function getCachedProfiles(
  pubkeys: readonly string[],
  maxAge = DEFAULT_PROFILE_MAX_AGE_MS,
): Promise<Map<string, CachedProfile>> {
  const out = new Map<string, CachedProfile>();
  const missing: string[] = [];
  for (const pk of pubkeys) {
    const hit = fromMemory(pk, maxAge);
    if (hit) out.set(pk, hit);
    else missing.push(pk);
  }
  if (!missing.length) return out;
  try {
    const stored = await readStored(missing);
    stored.forEach((rec) => {
      if (rec && Date.now() - rec.cachedAt <= maxAge) {
        remember(rec);
        out.set(rec.pubkey, rec);
      }
    });
  } catch (err) {
    console.warn('[ProfileCache] Failed to get cached profiles:', err);
  }
  return out;
}

/** Metadata from memory only. */
export function getCachedMetadataSync(pubkey: string, maxAge = DEFAULT_PROFILE_MAX_AGE_MS): NostrMetadata | null {
  return fromMemory(pubkey, maxAge)?.metadata ?? null;
}

export function clearProfileMemoryForTests(): void {
  memory.clear();
}

/** Empties both stores and closes the connection. */
export async function clearProfileCache(): Promise<void> {
  memory.clear();
  try {
    const db = await openDb();
    await new Promise<void>((resolve, reject) => {
      const tx = db.transaction([PROFILES, NOTES], 'readwrite');
      tx.objectStore(PROFILES).clear();
      tx.objectStore(NOTES).clear();
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error ?? new Error('clear failed'));
    });
    db.close();
    dbPromise = null;
  } catch (err) {
    console.warn('[Cache] Failed to clear cache:', err);
  }
}
