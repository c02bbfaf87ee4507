// @vitest-environment jsdom
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Idb = typeof import('./idb');

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const C = 'c'.repeat(64);

/** A fresh instance of the module, as on a page load; a new database unless `keepDb`. */
async function load(keepDb = false): Promise<Idb> {
  if (!keepDb) globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  const mod = await import('./idb');
  await mod.idbReady;
  return mod;
}

/** Reads a record straight from the database, past any module. */
function rawGet(key: string): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('sorvaline', 1);
    open.onsuccess = () => {
      const conn = open.result;
      const req = conn.transaction('kv').objectStore('kv').get(key);
      req.onsuccess = () => {
        conn.close();
        resolve(req.result);
      };
      req.onerror = () => reject(req.error);
    };
    open.onerror = () => reject(open.error);
  });
}

function syncEvents(): Array<{ key: string; value: unknown; origin?: string }> {
  const seen: Array<{ key: string; value: unknown; origin?: string }> = [];
  window.addEventListener('idb-storage-sync', (e) => seen.push((e as CustomEvent).detail));
  return seen;
}

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('one-time fill from localStorage', () => {
  it('copies ordinary keys once and never a secret', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const copied = {
      'sorvaline:app-config': '{"theme":"dark"}',
      'collapsed-notes': '["n1"]',
    };
    const kept = {
      'sorvaline:login': '[{"type":"bunker"}]',
      'sorvaline:login-pending-migration': '{}',
      'sorvaline:amber-client-nsec': 'abc',
      'sorvaline:signer-only-migrated': '1',
      [`sorvaline:backup-checked-ls:${A}`]: '1',
      'sorvaline:image-proxy-template': 'https://img.example/{url}',
      'nostr-friends': '[]',
      'sorvaline:compose-draft': '{"text":"my key is NSEC1qqqq"}',
      'anything': 'ncryptsec1qqqq',
      'other': 'NcRyPtSeC1zz',
    };
    for (const [k, v] of Object.entries({ ...copied, ...kept })) localStorage.setItem(k, v);

    const idb = await load();
    for (const [k, v] of Object.entries(copied)) {
      expect(idb.idbGetSync(k)).toBe(v);
      expect(await rawGet(k)).toBe(v);
    }
    for (const k of Object.keys(kept)) {
      expect(idb.idbGetSync(k)).toBeNull();
      expect(await rawGet(k)).toBeUndefined();
    }
    expect(idb.idbGetSync('__idb_migrated_from_ls__')).toBe('1');
    expect(log).toHaveBeenCalledWith('[idb] Migrated', 2, 'keys from localStorage → IndexedDB');
    expect(localStorage.getItem('sorvaline:login')).toBe(kept['sorvaline:login']);

    log.mockClear();
    localStorage.setItem('later', 'x');
    const again = await load(true);
    expect(again.idbGetSync('later')).toBeNull();
    expect(log).not.toHaveBeenCalledWith('[idb] Migrated', expect.anything(), expect.anything());
  });
});

describe('reading the store at start', () => {
  it('mirrors every text record in key order and skips the others without shifting a value to the wrong key', async () => {
    await load();
    // Records another version (or a hand) left: a number value and a number key among text ones.
    await new Promise<void>((resolve, reject) => {
      const open = indexedDB.open('sorvaline', 1);
      open.onsuccess = () => {
        const conn = open.result;
        const tx = conn.transaction('kv', 'readwrite');
        const store = tx.objectStore('kv');
        store.put('first', 'a-key');
        store.put(7, 'b-number');
        store.put('from a number key', 42);
        store.put('last', 'c-key');
        tx.oncomplete = () => {
          conn.close();
          resolve();
        };
        tx.onerror = () => reject(tx.error);
      };
      open.onerror = () => reject(open.error);
    });

    const idb = await load(true);
    expect(idb.idbGetSync('a-key')).toBe('first');
    expect(idb.idbGetSync('b-number')).toBeNull();
    expect(idb.idbGetSync('c-key')).toBe('last');
    const all = await idb.idbGetAll();
    expect(all['a-key']).toBe('first');
    expect(all['c-key']).toBe('last');
    expect(Object.values(all)).not.toContain('from a number key');
    expect('b-number' in all).toBe(false);
  });
});

describe('memory-only mode', () => {
  it('works on the mirror when IndexedDB is refused, and keeps nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const refusing = {
      open() {
        throw new Error('refused');
      },
    } as unknown as IDBFactory;
    globalThis.indexedDB = refusing;
    const idb = await load(true);
    expect(idb.idbIsReady()).toBe(true);
    expect(idb.isIdbHealthy()).toBe(false);
    idb.idbSetSync('k', '"v"');
    await idb.idbSet('sorvaline:last-backup-data', 'big');
    await idb.idbSettled();
    expect(idb.idbGetSync('k')).toBe('"v"');
    expect(await idb.idbGet('k')).toBe('"v"');
    expect(await idb.idbGet('sorvaline:last-backup-data')).toBe('big');
    expect((await idb.idbKeys()).sort()).toEqual(['k', 'sorvaline:last-backup-data']);
    const unavailable = warn.mock.calls.filter(([m]) => String(m).startsWith('[idb] IndexedDB unavailable'));
    expect(unavailable).toHaveLength(1);
    expect(unavailable[0]?.[0]).toBe(
      '[idb] IndexedDB unavailable — running with in-memory cache only (data will not persist across reloads):',
    );

    const reloaded = await load(true);
    expect(reloaded.idbGetSync('k')).toBeNull();
  });
});

describe('write failures', () => {
  it('retries once, fails the caller on the second failure, is unhealthy at exactly the third, recovers on success', async () => {
    const idb = await load();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const put = vi.spyOn(IDBObjectStore.prototype, 'put');
    const failNext = (n: number) => {
      for (let i = 0; i < n; i += 1) {
        put.mockImplementationOnce(() => {
          throw new Error('disk full');
        });
      }
    };

    failNext(1);
    await expect(idb.idbSet('k', '1')).resolves.toBeUndefined();
    expect(await rawGet('k')).toBe('1');

    for (const round of [1, 2, 3]) {
      failNext(2);
      await expect(idb.idbSet('k', String(round))).rejects.toThrow('disk full');
      expect(idb.isIdbHealthy()).toBe(round < 3);
      expect(error).toHaveBeenCalledTimes(round < 3 ? 0 : 1);
    }
    expect(error).toHaveBeenCalledWith(
      '[idb] Persistence unhealthy — IDB writes failing repeatedly. Auto-save will pause to protect cloud backups.',
    );

    failNext(1);
    await idb.idbSet('k', 'ok');
    expect(idb.isIdbHealthy()).toBe(true);
    expect(await rawGet('k')).toBe('ok');
  });

  it('a synchronous write that cannot be stored keeps its value in the mirror and warns', async () => {
    const idb = await load();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const put = vi.spyOn(IDBObjectStore.prototype, 'put');
    put.mockImplementationOnce(() => {
      throw new Error('nope');
    });
    put.mockImplementationOnce(() => {
      throw new Error('nope again');
    });
    const events = syncEvents();
    idb.idbSetSync('k', '{"a":1}', 'w99');
    await idb.idbSettled();
    expect(idb.idbGetSync('k')).toBe('{"a":1}');
    expect(warn).toHaveBeenCalledWith('[idb] Failed to persist key (after retry)', 'k', expect.any(Error));
    expect(events.filter((e) => e.key === 'k')).toEqual([]);

    idb.idbSetSync('k', '{"a":2}', 'w99');
    await idb.idbSettled();
    expect(events.filter((e) => e.key === 'k')).toEqual([{ key: 'k', value: { a: 2 }, origin: 'w99' }]);
  });
});

describe('memory mirror', () => {
  it('evicts the oldest cache-like entry when full, else grows with one warning', async () => {
    const idb = await load();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const held = (await idb.idbKeys()).length; // the fill marker
    idb.idbPrimeCache('profile-cache:1', '{}');
    idb.idbPrimeCache('k0', '0');
    idb.idbPrimeCache('relay-health:r', '{}');
    for (let i = 1; i < 1_997 - held; i += 1) idb.idbPrimeCache(`k${i}`, '0');
    idb.idbPrimeCache('custom-feed-cache:x', '[]'); // never mirrored: takes no room
    expect(idb.idbGetSync('custom-feed-cache:x')).toBeNull();
    expect(idb.idbHasSync('custom-feed-cache:x')).toBe(true);
    // 1,999 entries: the next one fits without evicting.
    idb.idbPrimeCache('x0', '0');
    expect(idb.idbGetSync('profile-cache:1')).toBe('{}');
    idb.idbPrimeCache('x1', '0');
    expect(idb.idbGetSync('profile-cache:1')).toBeNull();
    expect(idb.idbHasSync('profile-cache:1')).toBe(true);
    idb.idbPrimeCache('k5', '1'); // a key already held takes no room
    expect(idb.idbGetSync('relay-health:r')).toBe('{}');
    idb.idbPrimeCache('x2', '0');
    expect(idb.idbGetSync('relay-health:r')).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    idb.idbPrimeCache('x3', '0');
    idb.idbPrimeCache('x4', '0');
    expect(idb.idbGetSync('x3')).toBe('0');
    expect(idb.idbGetSync('x4')).toBe('0');
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(
      '[idb] memCache exceeded 2000 entries with no evictable keys; growing to keep synchronous reads correct.',
    );
    expect(idb.idbHasSync('sorvaline:app-config')).toBe(false);
  });
});

describe('tombstones through the store', () => {
  it('records a removed board, keeps it when the board returns, forgets it on request', async () => {
    const idb = await load();
    const feeds = idb.STORAGE_KEYS.CUSTOM_FEEDS;
    const listener = vi.fn();
    idb.addStorageListener(listener);
    idb.idbSetSync(feeds, JSON.stringify([{ id: 'a' }, { id: 'b' }]));
    idb.idbSetSync(feeds, JSON.stringify([{ id: 'a' }]));
    expect(Object.keys(idb.getStoredTombstones()[feeds] ?? {})).toEqual(['b']);
    idb.idbSetSync(feeds, JSON.stringify([{ id: 'a' }, { id: 'b' }]));
    expect(Object.keys(idb.getStoredTombstones()[feeds] ?? {})).toEqual(['b']);
    expect(listener).toHaveBeenCalledTimes(3);

    idb.withoutTombstoneRecording(() => idb.idbRemoveSync(feeds));
    expect(Object.keys(idb.getStoredTombstones()[feeds] ?? {})).toEqual(['b']);

    idb.clearStoredTombstones(feeds, ['b']);
    expect(idb.getStoredTombstones()[feeds]).toBeUndefined();
    await idb.idbSettled();
    await vi.waitFor(async () => expect(await rawGet('sorvaline:tombstones')).toBe('{}'));
  });

  it('records made while the store loads join the stored map; the next deletion keeps them all', async () => {
    let idb = await load();
    const feeds = idb.STORAGE_KEYS.CUSTOM_FEEDS;
    const now = Math.floor(Date.now() / 1000);
    idb.idbSetSync(feeds, JSON.stringify([{ id: 'a' }, { id: 'b' }, { id: 'c' }]));
    idb.idbSetSync(feeds, JSON.stringify([{ id: 'c' }]));
    await idb.idbSettled();
    await vi.waitFor(async () => expect(String(await rawGet('sorvaline:tombstones'))).toContain('"b"'));

    // A page load: before the stored map is read, a backup brings one record
    // and the user adds "a" again.
    vi.resetModules();
    idb = await import('./idb');
    expect(idb.idbIsReady()).toBe(false);
    idb.importTombstones({ 'collapsed-notes': { n1: now } });
    idb.clearStoredTombstones(feeds, ['a']);
    await idb.idbReady;
    expect(Object.keys(idb.getStoredTombstones()[feeds] ?? {})).toEqual(['b']);
    expect(Object.keys(idb.getStoredTombstones()['collapsed-notes'] ?? {})).toEqual(['n1']);

    idb.idbSetSync(feeds, '[]');
    await idb.idbSettled();
    await vi.waitFor(async () => {
      const stored = JSON.parse(String(await rawGet('sorvaline:tombstones'))) as Record<string, Record<string, number>>;
      expect(Object.keys(stored[feeds] ?? {}).sort()).toEqual(['b', 'c']);
      expect(Object.keys(stored['collapsed-notes'] ?? {})).toEqual(['n1']);
    });
  });

  it('a map another window stores replaces the one this window read', async () => {
    const first = await load();
    const second = await load(true);
    expect(second.getStoredTombstones()).toEqual({});
    first.idbSetSync('collapsed-notes', '["x"]');
    first.idbSetSync('collapsed-notes', '[]');
    await first.idbSettled();
    await vi.waitFor(() => expect(Object.keys(second.getStoredTombstones()['collapsed-notes'] ?? {})).toEqual(['x']));
    second.idbSetSync('collapsed-notes', '["y"]');
    second.idbSetSync('collapsed-notes', '[]');
    await second.idbSettled();
    await vi.waitFor(async () => expect(Object.keys(JSON.parse(String(await rawGet('sorvaline:tombstones')))['collapsed-notes']).sort()).toEqual(['x', 'y']));
  });

  it('the one-time repair drops stored tombstones once', async () => {
    let idb = await load();
    idb.idbSetSync('collapsed-notes', '["x"]');
    idb.idbSetSync('collapsed-notes', '[]');
    await idb.idbSettled();
    await vi.waitFor(async () => expect(await rawGet('sorvaline:tombstones')).toContain('"x"'));
    await idb.runStorageUpkeep();
    await idb.idbSettled();
    expect(idb.getStoredTombstones()).toEqual({});
    expect(await rawGet('sorvaline:tombstones')).toBeUndefined();

    idb = await load(true);
    idb.idbSetSync('collapsed-notes', '["y"]');
    idb.idbSetSync('collapsed-notes', '[]');
    await idb.runStorageUpkeep();
    expect(Object.keys(idb.getStoredTombstones()['collapsed-notes'] ?? {})).toEqual(['y']);
  });
});

describe('account switch and logout', () => {
  it('parks and restores every account key, including values held only in the database', async () => {
    let idb = await load();
    const K = idb.STORAGE_KEYS;
    const dev = `${idb.pageDeviceClass}:${K.AUTOFETCH}`;
    idb.idbSetSync(K.CUSTOM_FEEDS, '[{"id":"a-board"}]');
    idb.idbSetSync(dev, 'true');
    idb.idbSetSync('sorvaline:relay-cache', 'shared');
    idb.idbSetSync(idb.ACTIVE_USER_KEY, A);
    await idb.idbSet(K.LAST_BACKUP_DATA, 'a-data');
    await idb.idbSettled();
    idb = await load(true); // a reload: the backup data now sits in the database only
    expect(idb.idbGetSync(K.LAST_BACKUP_DATA)).toBeNull();

    let liveAtDone: unknown = 'not called';
    await idb.switchAccountStorage(idb.idbStore, A, B, () => {
      liveAtDone = idb.idbGetSync(K.CUSTOM_FEEDS);
    });
    expect(liveAtDone).toBeNull();
    expect(idb.idbGetSync(`user:${A}:${K.LAST_BACKUP_DATA}`)).toBe('a-data');
    expect(idb.idbGetSync(`user:${A}:${K.CUSTOM_FEEDS}`)).toBe('[{"id":"a-board"}]');
    expect(idb.idbGetSync(`user:${A}:${dev}`)).toBe('true');
    expect(await idb.idbGet(K.LAST_BACKUP_DATA)).toBeNull();
    expect(idb.idbGetSync(dev)).toBeNull();
    expect(idb.idbGetSync('sorvaline:relay-cache')).toBe('shared');
    expect(idb.getActiveAccount(idb.idbStore)).toBe(B);
    expect(idb.getStoredTombstones()[K.CUSTOM_FEEDS]).toBeUndefined();

    idb.idbSetSync(K.CUSTOM_FEEDS, '[{"id":"b-board"}]');
    await idb.idbSet(K.LAST_BACKUP_DATA, 'b-data');

    let backupAtDone: Promise<string | null> | null = null;
    await idb.switchAccountStorage(idb.idbStore, B, A, () => {
      backupAtDone = idb.idbGet(K.LAST_BACKUP_DATA);
    });
    expect(await backupAtDone).toBe('a-data');
    expect(idb.idbGetSync(K.CUSTOM_FEEDS)).toBe('[{"id":"a-board"}]');
    expect(idb.idbGetSync(dev)).toBe('true');
    expect(idb.idbGetSync(`user:${B}:${K.CUSTOM_FEEDS}`)).toBe('[{"id":"b-board"}]');
    expect(idb.idbGetSync(`user:${B}:${K.LAST_BACKUP_DATA}`)).toBe('b-data');
    expect(idb.getStoredTombstones()[K.CUSTOM_FEEDS]).toBeUndefined();

    // Survives a reload.
    idb = await load(true);
    expect(idb.idbGetSync(K.CUSTOM_FEEDS)).toBe('[{"id":"a-board"}]');
    expect(idb.getActiveAccount(idb.idbStore)).toBe(A);
  });

  it('switching to an account with no parked state empties every account key', async () => {
    const idb = await load();
    for (const key of idb.ACCOUNT_KEYS) idb.idbSetSync(key, '1');
    await idb.switchAccountStorage(idb.idbStore, null, B);
    expect(idb.ACCOUNT_KEYS.filter((key) => idb.idbGetSync(key) !== null)).toEqual([]);
    await expect(idb.switchAccountStorage(idb.idbStore, B, B)).resolves.toBeUndefined();
  });

  // The store's reads may answer before or after the removals would have
  // started; either way every read completes first and the callback comes last.
  it.each([
    ['reads answer at once', 0],
    ['reads answer late', 20],
  ])('reads before removals, copies before the callback: %s', async (_name, delay) => {
    const idb = await load();
    const data = idb.STORAGE_KEYS.LAST_BACKUP_DATA;
    const db = new Map<string, string>([
      [data, 'prev-data'],
      [`user:${B}:${data}`, 'next-data'],
    ]);
    const mirror = new Map<string, string>();
    const trace: string[] = [];
    let writes = 0;
    const later = <T>(value: T) =>
      new Promise<T>((resolve) => (delay ? setTimeout(() => resolve(value), delay) : queueMicrotask(() => resolve(value))));
    const store: import('./idb').KvStore = {
      getSync: (k) => mirror.get(k) ?? null,
      setSync: (k, v) => {
        trace.push(`set ${k}`);
        mirror.set(k, v);
        writes += 1;
      },
      removeSync: (k) => {
        trace.push(`remove ${k}`);
        mirror.delete(k);
      },
      hasSync: (k) => mirror.has(k) || k.includes(data),
      get: async (k) => {
        const value = await later(db.get(k) ?? null);
        trace.push(`read ${k}`);
        return value;
      },
      set: async () => {},
      remove: async () => {},
      clear: async () => {},
      keys: async () => [...db.keys()],
      getAll: async () => Object.fromEntries(db),
      ready: async () => {},
      settled: async () => {
        await later(null);
        trace.push(`settled after ${writes} writes`);
      },
    };
    await idb.switchAccountStorage(store, A, B, () => trace.push('done'));
    const firstRemove = trace.findIndex((t) => t.startsWith('remove '));
    const lastRead = trace.map((t) => t.startsWith('read ')).lastIndexOf(true);
    expect(lastRead).toBeGreaterThanOrEqual(0);
    expect(lastRead).toBeLessThan(firstRemove);
    expect(mirror.get(`user:${A}:${data}`)).toBe('prev-data');
    expect(mirror.get(data)).toBe('next-data');
    expect(trace.slice(-2)).toEqual([`settled after ${writes} writes`, 'done']);
  });

  it('logout parks what the pending writes leave, then clears the account', async () => {
    const idb = await load();
    const K = idb.STORAGE_KEYS;
    idb.idbSetSync(idb.ACTIVE_USER_KEY, A);
    idb.idbSetSync(K.DEVICE_ID, 'dev-1');
    await idb.idbSettled();
    const put = vi.spyOn(IDBObjectStore.prototype, 'put');
    put.mockImplementationOnce(() => {
      throw new Error('hiccup');
    });
    idb.idbSetSync(K.DISMISSED_NOTES, '["late"]'); // first try fails; the retry lands later
    const parking = idb.parkAccountStorage(idb.idbStore, A);
    await parking;
    expect(idb.idbGetSync(`user:${A}:${K.DISMISSED_NOTES}`)).toBe('["late"]');
    expect(idb.idbGetSync(`user:${A}:${K.DEVICE_ID}`)).toBe('dev-1');
    expect(idb.idbGetSync(K.DISMISSED_NOTES)).toBeNull();
    expect(idb.idbGetSync(K.DEVICE_ID)).toBeNull();
    expect(idb.getActiveAccount(idb.idbStore)).toBeNull();
    expect(await rawGet(K.DISMISSED_NOTES)).toBeUndefined();
    expect(idb.getStoredTombstones()[K.DISMISSED_NOTES]).toBeUndefined();

    await idb.switchAccountStorage(idb.idbStore, null, A);
    expect(idb.idbGetSync(K.DISMISSED_NOTES)).toBe('["late"]');
  });

  it.each([
    ['upper case', 'A'.repeat(64), `Invalid pubkey: expected 64-char hex, got "${'A'.repeat(16)}"...`],
    ['short', 'abc', 'Invalid pubkey: expected 64-char hex, got "abc"...'],
  ])('refuses an invalid public key (%s) and changes nothing', async (_name, bad, text) => {
    const idb = await load();
    idb.idbSetSync(idb.STORAGE_KEYS.ANON_MODE, '"reuse"');
    await expect(idb.switchAccountStorage(idb.idbStore, null, bad)).rejects.toThrow(text);
    await expect(idb.switchAccountStorage(idb.idbStore, bad, A)).rejects.toThrow(text);
    await expect(idb.parkAccountStorage(idb.idbStore, bad)).rejects.toThrow(text);
    expect(idb.idbGetSync(idb.STORAGE_KEYS.ANON_MODE)).toBe('"reuse"');
  });
});

describe('start-up upkeep', () => {
  it('expunges parked state strictly after its time, and copies the proxy templates', async () => {
    const idb = await load();
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const now = 1_700_000_000_000;
    idb.idbSetSync(`sorvaline:expunge-at:${A}`, String(now));
    idb.idbSetSync(`sorvaline:expunge-at:${B}`, String(now - 1));
    idb.idbSetSync(`sorvaline:expunge-at:${'c'.repeat(64)}`, 'soon');
    idb.idbSetSync(`sorvaline:expunge-at:${'D'.repeat(64)}`, '1');
    idb.idbSetSync(`user:${A}:collapsed-notes`, '["a"]');
    idb.idbSetSync(`user:${B}:collapsed-notes`, '["b"]');
    idb.idbSetSync(`user:${B}:sorvaline:last-backup-data`, 'x');
    idb.idbSetSync(`sorvaline:backup-checked:${B}`, '1');
    localStorage.setItem(`sorvaline:backup-checked-ls:${B}`, '1');
    localStorage.setItem('sorvaline:title-proxy-template', 'https://t.example/{url}');
    idb.idbSetSync('sorvaline:image-proxy-template', 'https://mine.example/{url}');
    localStorage.setItem('sorvaline:image-proxy-template', 'https://other.example/{url}');
    await idb.idbSettled();

    await idb.runStorageUpkeep(now);
    await idb.idbSettled();
    expect(idb.idbGetSync(`user:${A}:collapsed-notes`)).toBe('["a"]');
    expect(idb.idbGetSync(`sorvaline:expunge-at:${A}`)).toBe(String(now));
    for (const key of [`user:${B}:collapsed-notes`, `user:${B}:sorvaline:last-backup-data`, `sorvaline:backup-checked:${B}`, `sorvaline:expunge-at:${B}`]) {
      expect(await idb.idbGet(key)).toBeNull();
    }
    expect(localStorage.getItem(`sorvaline:backup-checked-ls:${B}`)).toBeNull();
    expect(log).toHaveBeenCalledWith('[sorvaline] expunged stashed data for 1 logged-out account(s) past the 48h grace');
    expect(idb.idbGetSync('sorvaline:title-proxy-template')).toBe('https://t.example/{url}');
    expect(idb.idbGetSync('sorvaline:image-proxy-template')).toBe('https://mine.example/{url}');

    log.mockClear();
    await idb.runStorageUpkeep(now + 1);
    expect(idb.idbGetSync(`user:${A}:collapsed-notes`)).toBeNull();
    expect(log).toHaveBeenCalledWith('[sorvaline] expunged stashed data for 1 logged-out account(s) past the 48h grace');
  });
});

describe('two windows', () => {
  it('keeps the mirrors in step over "sorvaline-idb"', async () => {
    const first = await load();
    const second = await load(true);
    const events = syncEvents();

    first.idbSetSync('sorvaline:app-config', '{"theme":"dark"}', 'w1');
    await vi.waitFor(() => expect(second.idbGetSync('sorvaline:app-config')).toBe('{"theme":"dark"}'));
    expect(events).toContainEqual({ key: 'sorvaline:app-config', value: { theme: 'dark' } });

    first.idbSetSync('custom-feed-cache:b1', '[1]');
    await first.idbSettled();
    second.idbSetSync('marker', '1');
    await vi.waitFor(() => expect(first.idbGetSync('marker')).toBe('1'));
    expect(second.idbGetSync('custom-feed-cache:b1')).toBeNull();
    expect(await second.idbGet('custom-feed-cache:b1')).toBe('[1]');

    first.idbRemoveSync('sorvaline:app-config');
    await vi.waitFor(() => expect(second.idbGetSync('sorvaline:app-config')).toBeNull());

    await second.idbClear();
    await vi.waitFor(() => expect(first.idbGetSync('marker')).toBeNull());
  });
});

describe('profile name history', () => {
  it('records names once per day, stores them and tells readers; moves the old localStorage copy once', async () => {
    localStorage.setItem(
      'sorvaline:mention-name-history',
      JSON.stringify({ [A]: [{ name: 'old', firstSeen: 1, lastSeen: 2 }] }),
    );
    const idb = await load();
    const told = vi.fn();
    window.addEventListener('profile-name-history', told);
    expect(idb.getProfileNameHistory()[A]?.[0]?.name).toBe('old');
    expect(localStorage.getItem('sorvaline:mention-name-history')).toBeNull();
    expect(idb.noteProfileNames(A, ['new', undefined, ''])).toBe(true);
    expect(idb.noteProfileNames(A, ['new'])).toBe(false);
    // Readers of the parsed history see the name at once; storing it waits for the batch (here: the page's hide).
    expect(idb.getProfileNameHistory()[A]?.map((e) => e.name)).toEqual(['new', 'old']);
    expect(told).not.toHaveBeenCalled();
    window.dispatchEvent(new Event('pagehide'));
    expect(told).toHaveBeenCalledTimes(1);
    const stored = JSON.parse(idb.idbGetSync(idb.STORAGE_KEYS.PROFILE_NAME_HISTORY) ?? '{}') as Record<string, Array<{ name: string }>>;
    expect(stored[A]?.map((e) => e.name)).toEqual(['new', 'old']);
    window.removeEventListener('profile-name-history', told);
  });

  const storedNames = (idb: Idb, key: string) =>
    Object.fromEntries(Object.entries(JSON.parse(idb.idbGetSync(key) ?? '{}') as Record<string, Array<{ name: string }>>).map(([k, l]) => [k, l.map((e) => e.name)]));

  it('names seen within the write delay are stored in one write, and the readers told once', async () => {
    const idb = await load();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const events = syncEvents();
      const told = vi.fn();
      window.addEventListener('profile-name-history', told);
      const keys = ['1', '2', '3'].map((c) => c.repeat(64));
      keys.forEach((k, i) => idb.noteProfileNames(k, [`name ${i}`]));
      vi.advanceTimersByTime(idb.NAME_HISTORY_WRITE_MS - 1);
      expect(idb.idbGetSync(idb.STORAGE_KEYS.PROFILE_NAME_HISTORY)).toBeNull();
      idb.noteProfileNames(A, ['late']);
      vi.advanceTimersByTime(1);
      expect(storedNames(idb, idb.STORAGE_KEYS.PROFILE_NAME_HISTORY)).toEqual({ [keys[0] as string]: ['name 0'], [keys[1] as string]: ['name 1'], [keys[2] as string]: ['name 2'], [A]: ['late'] });
      expect(told).toHaveBeenCalledTimes(1);
      await idb.idbSettled();
      expect(events.filter((e) => e.key === idb.STORAGE_KEYS.PROFILE_NAME_HISTORY)).toHaveLength(1);
      window.removeEventListener('profile-name-history', told);
    } finally {
      vi.useRealTimers();
    }
  });

  it('names seen before an account switch go to that account\'s parked copy, never to the next account', async () => {
    const idb = await load();
    idb.idbSetSync(idb.ACTIVE_USER_KEY, A);
    idb.idbSetSync(idb.STORAGE_KEYS.PROFILE_NAME_HISTORY, JSON.stringify({ [C]: [{ name: 'known to A', firstSeen: 1, lastSeen: 1 }] }));
    idb.noteProfileNames(C, ['seen by A']);
    await idb.switchAccountStorage(idb.idbStore, A, B);
    expect(storedNames(idb, idb.STORAGE_KEYS.PROFILE_NAME_HISTORY)).toEqual({});
    // B's own history is read; A's pending name is kept in A's parked copy.
    expect(idb.getProfileNameHistory()).toEqual({});
    expect(storedNames(idb, idb.parkedKey(A, idb.STORAGE_KEYS.PROFILE_NAME_HISTORY))).toEqual({ [C]: ['seen by A', 'known to A'] });
    window.dispatchEvent(new Event('pagehide'));
    expect(storedNames(idb, idb.STORAGE_KEYS.PROFILE_NAME_HISTORY)).toEqual({});
  });

  it('a history written elsewhere while names wait joins them', async () => {
    const idb = await load();
    idb.noteProfileNames(C, ['here']);
    // Another window stores its own history.
    idb.idbSetSync(idb.STORAGE_KEYS.PROFILE_NAME_HISTORY, JSON.stringify({ [B]: [{ name: 'there', firstSeen: 5, lastSeen: 5 }] }), 'elsewhere');
    await idb.idbSettled();
    expect(Object.keys(idb.getProfileNameHistory()).sort()).toEqual([B, C]);
    window.dispatchEvent(new Event('pagehide'));
    expect(storedNames(idb, idb.STORAGE_KEYS.PROFILE_NAME_HISTORY)).toEqual({ [B]: ['there'], [C]: ['here'] });
  });
});
