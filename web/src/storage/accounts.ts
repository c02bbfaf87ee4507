// Helpers over a store object: per-device values, and keeping each account's
// state apart when several accounts share one installation.
import { ACCOUNT_KEYS, ACTIVE_USER_KEY, EXPUNGE_PREFIX, STORAGE_KEYS, parkedKey } from './keys';
import type { DeviceClass } from './keys';
import { withoutTombstoneRecording } from './kv';

/** The operations the helpers need; the page passes one built on its own store. */
export interface KvStore {
  getSync(key: string): string | null;
  setSync(key: string, value: string): void;
  removeSync(key: string): void;
  hasSync(key: string): boolean;
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
  clear(): Promise<void>;
  keys(): Promise<string[]>;
  getAll(): Promise<Record<string, string>>;
  ready(): Promise<void>;
  /** Values of the keys found, in one read (optional; `get` per key otherwise). */
  getMany?(keys: readonly string[]): Promise<Record<string, string>>;
  /** Resolves when no write through the mirror is pending (optional). */
  settled?(): Promise<void>;
}

/** How long a logged-out account's parked state is kept (48 hours). */
export const EXPUNGE_GRACE_MS = 172_800_000;

const PUBKEY = /^[0-9a-f]{64}$/;

function assertPubkey(pubkey: unknown): asserts pubkey is string {
  if (typeof pubkey === 'string' && PUBKEY.test(pubkey)) return;
  throw new Error(`Invalid pubkey: expected 64-char hex, got "${String(pubkey).slice(0, 16)}"...`);
}

export function deviceKey(cls: DeviceClass | string, key: string): string {
  return `${cls}:${key}`;
}

/** The device key's value, else the plain key's value. */
export function getDeviceValue(store: Pick<KvStore, 'getSync'>, cls: DeviceClass | string, key: string): string | null {
  return store.getSync(deviceKey(cls, key)) ?? store.getSync(key);
}

/** Writes the device key only. */
export function setDeviceValue(
  store: Pick<KvStore, 'setSync'>,
  cls: DeviceClass | string,
  key: string,
  value: string,
): void {
  store.setSync(deviceKey(cls, key), value);
}

export function getActiveAccount(store: Pick<KvStore, 'getSync'>): string | null {
  return store.getSync(ACTIVE_USER_KEY);
}

export function expungeKey(pubkey: string): string {
  return `${EXPUNGE_PREFIX}${pubkey}`;
}

async function readMany(store: KvStore, keys: readonly string[]): Promise<Map<string, string | null>> {
  const out = new Map<string, string | null>();
  if (keys.length === 0) return out;
  if (store.getMany) {
    const found = await store.getMany(keys);
    for (const key of keys) out.set(key, found[key] ?? null);
    return out;
  }
  const values = await Promise.all(keys.map((key) => store.get(key)));
  keys.forEach((key, i) => out.set(key, values[i] ?? null));
  return out;
}

/** Reads that may fail: a failed read leaves its keys out of the result. */
async function readManyOrNothing(store: KvStore, keys: readonly string[]): Promise<Map<string, string | null>> {
  try {
    return await readMany(store, keys);
  } catch {
    return new Map();
  }
}

/**
 * Moves the live account keys from the previous account to the next one: the
 * previous account's values are parked under "user:<previous>:<key>", the next
 * account's parked values become the live keys. Values that may sit in the
 * database alone are read before anything is removed, and the completion
 * callback runs once every write has settled. Tombstones are not recorded.
 */
export async function switchAccountStorage(
  store: KvStore,
  previous: string | null | undefined,
  next: string,
  onDone?: () => void,
): Promise<void> {
  assertPubkey(next);
  if (previous !== null && previous !== undefined) assertPubkey(previous);
  if (previous === next) return;

  const prevFromDb = previous
    ? ACCOUNT_KEYS.filter((key) => store.getSync(key) === null && store.hasSync(key))
    : [];
  const nextFromDb = ACCOUNT_KEYS.filter(
    (key) => store.getSync(parkedKey(next, key)) === null && store.hasSync(parkedKey(next, key)),
  ).map((key) => parkedKey(next, key));
  const [prevValues, nextValues] = await Promise.all([
    readManyOrNothing(store, prevFromDb),
    readManyOrNothing(store, nextFromDb),
  ]);

  withoutTombstoneRecording(() => {
    const incoming = ACCOUNT_KEYS.map((key) => store.getSync(parkedKey(next, key)));
    if (previous) {
      for (const key of ACCOUNT_KEYS) {
        const target = parkedKey(previous, key);
        const live = store.getSync(key);
        if (live !== null) {
          store.setSync(target, live);
        } else if (!prevFromDb.includes(key)) {
          store.removeSync(target);
        } else if (prevValues.has(key)) {
          const stored = prevValues.get(key) ?? null;
          if (stored !== null) store.setSync(target, stored);
          else store.removeSync(target);
        }
      }
    }
    for (const key of ACCOUNT_KEYS) store.removeSync(key);
    ACCOUNT_KEYS.forEach((key, i) => {
      const parked = incoming[i] ?? null;
      const stored = parked ?? nextValues.get(parkedKey(next, key)) ?? null;
      if (stored !== null) store.setSync(key, stored);
    });
    store.setSync(ACTIVE_USER_KEY, next);
  });
  await store.settled?.();
  onDone?.();
}

/**
 * Logout: parks the account's live keys under "user:<pubkey>:<key>" as the
 * database holds them once pending writes have settled, then removes the live
 * keys, the active account and the device id. Tombstones are not recorded.
 */
export async function parkAccountStorage(store: KvStore, pubkey: string): Promise<void> {
  assertPubkey(pubkey);
  await store.settled?.();
  const values = await readMany(store, ACCOUNT_KEYS);
  withoutTombstoneRecording(() => {
    for (const key of ACCOUNT_KEYS) {
      const value = values.get(key) ?? null;
      if (value !== null) store.setSync(parkedKey(pubkey, key), value);
      else store.removeSync(parkedKey(pubkey, key));
    }
    for (const key of ACCOUNT_KEYS) store.removeSync(key);
    store.removeSync(ACTIVE_USER_KEY);
    store.removeSync(STORAGE_KEYS.DEVICE_ID);
  });
  await store.settled?.();
}
