// The relay layer's access to the page key-value store: the application
// configuration (the user's relay list lives in it), the relay cache and the
// active account. The store itself belongs to the storage module; the
// provider connects it here with `setRelayStore` once the store is ready.

export const APP_CONFIG_KEY = 'sorvaline:app-config';
export const RELAY_CACHE_KEY = 'sorvaline:relay-cache';
export const ACTIVE_USER_KEY = 'sorvaline:active-user-pubkey';

export interface RelayStore {
  /** The stored text of a key, or null (synchronous: the store keeps a memory mirror). */
  get(key: string): string | null;
  set(key: string, value: string): void;
}

function memoryStore(): RelayStore {
  const map = new Map<string, string>();
  return {
    get: (key) => map.get(key) ?? null,
    set: (key, value) => {
      map.set(key, value);
    },
  };
}

let store: RelayStore = memoryStore();

export function setRelayStore(next: RelayStore | null): void {
  store = next ?? memoryStore();
}

export function relayStore(): RelayStore {
  return store;
}
