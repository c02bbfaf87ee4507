// The key-value store's IndexedDB side: the connection, its transactions and
// the one-time fill from localStorage. The store's memory mirror and its
// operations are in kv.ts.
import { MIGRATED_MARKER_KEY, isLocalStorageOnlyKey } from './keys';

export const DB_NAME = 'sorvaline';
export const DB_VERSION = 1;
export const STORE_NAME = 'kv';

let db: IDBDatabase | null = null;
let opening: Promise<IDBDatabase> | null = null;

function forget(conn: IDBDatabase): void {
  if (db === conn) db = null;
}

export function dropConnection(): void {
  const conn = db;
  db = null;
  try {
    conn?.close();
  } catch {
    // already closed
  }
}

export function openDb(): Promise<IDBDatabase> {
  if (db) return Promise.resolve(db);
  if (opening) return opening;
  const attempt = new Promise<IDBDatabase>((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(DB_NAME, DB_VERSION);
    } catch (err) {
      reject(err);
      return;
    }
    request.onupgradeneeded = () => {
      const conn = request.result;
      if (!conn.objectStoreNames.contains(STORE_NAME)) conn.createObjectStore(STORE_NAME);
    };
    request.onsuccess = () => {
      const conn = request.result;
      conn.onclose = () => forget(conn);
      conn.onerror = () => {
        forget(conn);
        conn.close();
      };
      conn.onversionchange = () => {
        forget(conn);
        conn.close();
      };
      db = conn;
      resolve(conn);
    };
    request.onerror = () => reject(request.error ?? new Error('idb open failed'));
  });
  opening = attempt;
  const clear = () => {
    if (opening === attempt) opening = null;
  };
  attempt.then(clear, clear);
  return attempt;
}

/**
 * Hands every record with a text key and a text value to `take`, in key
 * order. Two requests (the keys, the values) rather than a cursor: a
 * cursor's every step is a round trip to the engine's storage process.
 */
export function readEveryRecord(store: IDBObjectStore, take: (key: string, value: string) => void): void {
  const keys = store.getAllKeys();
  const values = store.getAll();
  values.onsuccess = () => {
    // Both answer in key order within one transaction, the keys first.
    const all = values.result as unknown[];
    keys.result.forEach((key, i) => {
      const value = all[i];
      if (typeof key === 'string' && typeof value === 'string') take(key, value);
    });
  };
}

export function runOn<T>(
  conn: IDBDatabase,
  mode: IDBTransactionMode,
  body: (store: IDBObjectStore) => IDBRequest<T> | void,
): Promise<T | undefined> {
  return new Promise<T | undefined>((resolve, reject) => {
    let result: T | undefined;
    let tx: IDBTransaction;
    try {
      tx = conn.transaction(STORE_NAME, mode);
      const request = body(tx.objectStore(STORE_NAME));
      if (request) {
        request.onsuccess = () => {
          result = request.result;
        };
      }
    } catch (err) {
      reject(err);
      return;
    }
    tx.oncomplete = () => resolve(result);
    tx.onabort = () => reject(tx.error ?? new Error('idb transaction aborted'));
    tx.onerror = () => reject(tx.error ?? new Error('idb transaction error'));
  });
}

/**
 * One transaction on the store. With a live connection the transaction is
 * created at once, so transactions run in the order they were asked for.
 */
export function run<T>(
  mode: IDBTransactionMode,
  body: (store: IDBObjectStore) => IDBRequest<T> | void,
): Promise<T | undefined> {
  if (db) return runOn(db, mode, body);
  return openDb().then((conn) => runOn(conn, mode, body));
}

/** A stored value that must never be copied out of localStorage. */
const SECRET_TEXT = /nsec1|ncryptsec1/i;

function localStorageEntries(): Array<[string, string]> {
  const entries: Array<[string, string]> = [];
  let storage: Storage;
  try {
    storage = window.localStorage;
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key === null) continue;
      const value = storage.getItem(key);
      if (value !== null) entries.push([key, value]);
    }
  } catch {
    return [];
  }
  return entries;
}

/**
 * The one-time fill from localStorage. The page's own localStorage keys (the
 * login list, signer keys and the like) stay where they are, and so does any
 * value that holds a secret key.
 */
export async function fillFromLocalStorage(conn: IDBDatabase): Promise<void> {
  const entries = typeof window === 'undefined' ? [] : localStorageEntries();
  const copy = entries.filter(([key, value]) => !isLocalStorageOnlyKey(key) && !SECRET_TEXT.test(value));
  let copied = -1;
  await runOn(conn, 'readwrite', (store) => {
    const marker = store.get(MIGRATED_MARKER_KEY);
    marker.onsuccess = () => {
      if (marker.result !== undefined) return;
      for (const [key, value] of copy) store.put(value, key);
      store.put('1', MIGRATED_MARKER_KEY);
      copied = copy.length;
    };
  });
  if (copied >= 0) console.log('[idb] Migrated', copied, 'keys from localStorage → IndexedDB');
}
