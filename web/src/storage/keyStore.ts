// The page key store's database: IndexedDB "sorvaline-keys", version 1, one
// object store "nsec" with out-of-line keys. Only the raw operations live
// here; what the values hold (encrypted keys) is the login layer's business.

export const KEYS_DB_NAME = 'sorvaline-keys';
const KEYS_DB_VERSION = 1;
const KEYS_STORE = 'nsec';
export const IDB_UNAVAILABLE = 'IndexedDB unavailable';

let dbPromise: Promise<IDBDatabase> | null = null;

function openKeysDb(): Promise<IDBDatabase> {
  if (dbPromise) return dbPromise;
  const p = new Promise<IDBDatabase>((resolve, reject) => {
    if (typeof indexedDB === 'undefined' || !indexedDB) {
      reject(new Error(IDB_UNAVAILABLE));
      return;
    }
    const req = indexedDB.open(KEYS_DB_NAME, KEYS_DB_VERSION);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(KEYS_STORE)) req.result.createObjectStore(KEYS_STORE);
    };
    req.onsuccess = () => {
      const db = req.result;
      db.onversionchange = () => {
        if (dbPromise === p) dbPromise = null;
        db.close();
      };
      db.onclose = () => {
        if (dbPromise === p) dbPromise = null;
      };
      resolve(db);
    };
    req.onerror = () => reject(req.error ?? new Error('open failed'));
    req.onblocked = () => reject(new Error('open blocked'));
  });
  dbPromise = p;
  p.catch(() => {
    if (dbPromise === p) dbPromise = null;
  });
  return p;
}

async function run<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => IDBRequest | null): Promise<T> {
  const db = await openKeysDb();
  return new Promise<T>((resolve, reject) => {
    const tx = db.transaction(KEYS_STORE, mode);
    const req = body(tx.objectStore(KEYS_STORE));
    tx.oncomplete = () => resolve((req?.result ?? undefined) as T);
    tx.onerror = () => reject(tx.error ?? new Error('transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

export function keyStoreGet(name: string): Promise<unknown> {
  return run<unknown>('readonly', (s) => s.get(name));
}

export function keyStorePut(name: string, value: unknown): Promise<void> {
  return run<void>('readwrite', (s) => s.put(value, name));
}

export function keyStoreDelete(name: string): Promise<void> {
  return run<void>('readwrite', (s) => s.delete(name));
}

export function keyStoreClear(): Promise<void> {
  return run<void>('readwrite', (s) => s.clear());
}

export async function keyStoreNames(): Promise<string[]> {
  const keys = await run<IDBValidKey[]>('readonly', (s) => s.getAllKeys());
  return (keys ?? []).map(String);
}

/** Closes the connection; the next operation opens a new one. */
export function closeKeyStore(): void {
  const p = dbPromise;
  dbPromise = null;
  p?.then((db) => db.close()).catch(() => {});
}

if (typeof window !== 'undefined') window.addEventListener('pagehide', closeKeyStore);
