// A key-value store object in memory, for the account helpers.
import type { KvStore } from '../../src/storage';

export function memoryStore(initial: Record<string, string> = {}): Required<KvStore> & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getSync: (k) => data.get(k) ?? null,
    setSync: (k, v) => void data.set(k, v),
    removeSync: (k) => void data.delete(k),
    hasSync: (k) => data.has(k),
    get: async (k) => data.get(k) ?? null,
    set: async (k, v) => void data.set(k, v),
    remove: async (k) => void data.delete(k),
    clear: async () => data.clear(),
    keys: async () => [...data.keys()],
    getAll: async () => Object.fromEntries(data),
    ready: async () => {},
    getMany: async (keys) => Object.fromEntries(keys.filter((k) => data.has(k)).map((k) => [k, data.get(k)!])),
    settled: async () => {},
  };
}
