// Profile metadata cache: IndexedDB "sorvaline-cache" (store "profiles")
// behind a least-recently-used memory map of 500 records.
import type { NostrEvent, NostrMetadata } from '@nostrify/types';
import { putProfileSummary, removeAllProfileSummaries, touchProfileSummary } from './profileSummaries';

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

/** Whether `a` replaces `b` as the same author's kind 0: newer, or as new with the lower id. */
function supersedes(a: NostrEvent, b: NostrEvent): boolean {
  return a.created_at > b.created_at || (a.created_at === b.created_at && a.id < b.id);
}

/** What a put did: took a new event, met the event it already held, or kept a newer one. */
type PutOutcome = 'new' | 'same' | 'older';

function outcomeOver(held: CachedProfile | undefined, event: NostrEvent): PutOutcome {
  if (!held?.event) return 'new';
  if (held.event.id === event.id) return 'same';
  return supersedes(held.event, event) ? 'older' : 'new';
}

/**
 * The key's summary follows the record held after a put: a new event writes
 * it afresh; an event the cache already held (or an older one) confirms it.
 */
async function followSummary(kept: CachedProfile, outcome: PutOutcome): Promise<void> {
  try {
    if (outcome === 'new' || !(await touchProfileSummary(kept.pubkey))) putProfileSummary(kept.event);
  } catch (err) {
    console.warn('[ProfileCache] Failed to cache profile:', err);
  }
}

/**
 * Stores a kind 0 unless a newer one of the same key is already cached: an
 * older event never overwrites it, in memory or in the database, and never
 * takes a fresh cache time. Answers the record held afterwards (the given one,
 * or the newer one kept).
 */
export async function putCachedProfile(pubkey: string, metadata: NostrMetadata, event: NostrEvent): Promise<CachedProfile> {
  const record: CachedProfile = { pubkey, metadata, event, cachedAt: Date.now() };
  const held = memory.get(pubkey);
  if (held && outcomeOver(held, event) === 'older') {
    await followSummary(held, 'older');
    return held;
  }
  let kept = record;
  let outcome = outcomeOver(held, event);
  try {
    const db = await openDb();
    await new Promise<void>((resolve, reject) => {
      const tx = db.transaction(PROFILES, 'readwrite');
      const store = tx.objectStore(PROFILES);
      const req = store.get(pubkey);
      req.onsuccess = () => {
        const stored = req.result as CachedProfile | undefined;
        const found = outcomeOver(stored, event);
        if (found === 'older' && stored) {
          kept = stored;
          outcome = 'older';
          return;
        }
        if (found === 'same') outcome = 'same';
        store.put(record, pubkey);
      };
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error ?? new Error('write failed'));
      tx.onabort = () => reject(tx.error ?? new Error('write aborted'));
    });
  } catch (err) {
    console.warn('[ProfileCache] Failed to cache profile:', err);
    // Memory alone holds it then, unless a newer one arrived there meanwhile.
    const now = memory.get(pubkey);
    if (now && outcomeOver(now, event) === 'older') {
      kept = now;
      outcome = 'older';
    }
  }
  remember(kept);
  await followSummary(kept, outcome);
  return kept;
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

/** Empties both stores and closes the connection; the summaries of the profiles go with them. */
export async function clearProfileCache(): Promise<void> {
  memory.clear();
  await removeAllProfileSummaries().catch((err: unknown) => console.warn('[Cache] Failed to clear cache:', err));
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
