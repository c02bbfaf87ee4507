// The relay layer's access to the page key-value store: the application
// configuration (the user's relay list lives in it), the relay cache and the
// active account. Reads come from the store's memory mirror, so they are
// synchronous; tests may put a plain map in its place.
import { ACTIVE_USER_KEY as STORED_ACTIVE_USER_KEY, STORAGE_KEYS, idbGetSync, idbSetSync } from '../storage';

export const APP_CONFIG_KEY: string = STORAGE_KEYS.APP_CONFIG;
export const RELAY_CACHE_KEY = 'sorvaline:relay-cache';
export const ACTIVE_USER_KEY: string = STORED_ACTIVE_USER_KEY;

export interface RelayStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

const pageStore: RelayStore = {
  get: (key) => idbGetSync(key),
  set: (key, value) => idbSetSync(key, value),
};

let store: RelayStore = pageStore;

/** Replaces the store (tests); null restores the page store. */
export function setRelayStoreForTests(next: RelayStore | null): void {
  store = next ?? pageStore;
}

export function relayStore(): RelayStore {
  return store;
}

/** A plain in-memory store (tests and tools). */
export function memoryRelayStoreForTests(): RelayStore {
  const map = new Map<string, string>();
  return {
    get: (key) => map.get(key) ?? null,
    set: (key, value) => {
      map.set(key, value);
    },
  };
}
