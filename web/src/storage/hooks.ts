// Stored values for view components: the value is read synchronously from the
// store's mirror, written through it, and follows writes from elsewhere.
import { useCallback, useEffect, useRef, useState } from 'react';
import { deviceKey } from './accounts';
import { pageDeviceClass } from './idb';
import {
  SYNC_EVENT,
  idbGet,
  idbGetSync,
  idbHasSync,
  idbReady,
  idbRemoveSync,
  idbSetSync,
  nextWriteOrigin,
  type StorageSyncDetail,
} from './kv';

export interface StoredValueSerializer<T> {
  serialize?: (value: T) => string | null;
  deserialize?: (text: string) => T;
  /**
   * Changes made before page storage is ready are kept in memory and applied,
   * in order, to the stored value once it is read, instead of replacing it (a
   * change given as a value rather than an update replaces it all the same).
   */
  joinStored?: boolean;
  /** The text read when the key holds nothing (another key standing in for it). */
  fallbackText?: () => string | null;
}

export type StoredValueSetter<T> = (next: T | ((current: T) => T)) => void;

function jsonSerialize(value: unknown): string | null {
  return JSON.stringify(value) ?? null;
}

function jsonDeserialize<T>(text: string): T {
  return JSON.parse(text) as T;
}

function readInitial<T>(key: string, fallback: T, deserialize: (text: string) => T, fallbackText?: () => string | null): T {
  const text = idbGetSync(key) ?? fallbackText?.() ?? null;
  if (text === null) return fallback;
  try {
    return deserialize(text);
  } catch (err) {
    console.warn(`Failed to load ${key} from IDB cache:`, err);
    return fallback;
  }
}

// One window listener for every bound key: hundreds of cards bind several
// keys each, and a listener per hook makes adding one and every dispatch
// walk them all.
const syncSubscribers = new Map<string, Set<(detail: StorageSyncDetail) => void>>();
let syncListening = false;

function subscribeSync(key: string, fn: (detail: StorageSyncDetail) => void): () => void {
  if (!syncListening && typeof window !== 'undefined') {
    syncListening = true;
    window.addEventListener(SYNC_EVENT, (event) => {
      const detail = (event as CustomEvent<StorageSyncDetail>).detail;
      if (!detail) return;
      const subs = syncSubscribers.get(detail.key);
      if (subs) for (const f of [...subs]) f(detail);
    });
  }
  let subs = syncSubscribers.get(key);
  if (!subs) syncSubscribers.set(key, (subs = new Set()));
  subs.add(fn);
  return () => {
    subs.delete(fn);
    if (subs.size === 0 && syncSubscribers.get(key) === subs) syncSubscribers.delete(key);
  };
}

/** Binds a stored key: [value, setter]. JSON by default. */
export function useStoredValue<T>(
  key: string,
  defaultValue: T,
  serializer?: StoredValueSerializer<T>,
): [T, StoredValueSetter<T>] {
  const serialize = serializer?.serialize ?? jsonSerialize;
  const joinStored = serializer?.joinStored === true;
  const deserialize = serializer?.deserialize ?? jsonDeserialize<T>;
  const [origin] = useState(nextWriteOrigin);
  const defaultRef = useRef(defaultValue);
  defaultRef.current = defaultValue;
  const serializeRef = useRef(serialize);
  serializeRef.current = serialize;
  const deserializeRef = useRef(deserialize);
  deserializeRef.current = deserialize;
  const fallbackTextRef = useRef(serializer?.fallbackText);
  fallbackTextRef.current = serializer?.fallbackText;

  const [state, setState] = useState(() => ({ key, value: readInitial(key, defaultValue, deserialize, serializer?.fallbackText) }));
  const value = state.key === key ? state.value : readInitial(key, defaultValue, deserialize, serializer?.fallbackText);
  const valueRef = useRef(value);
  valueRef.current = value;
  if (state.key !== key) setState({ key, value });

  // Set when this hook writes before its first read from the store has come
  // back: that read is older than the write and must not undo it.
  const wroteRef = useRef(false);
  // With `joinStored`: the updates made before the stored value was read.
  const earlyRef = useRef<{ key: string; read: boolean; updates: Array<(current: T) => T> }>({ key, read: false, updates: [] });
  if (earlyRef.current.key !== key) earlyRef.current = { key, read: false, updates: [] };

  useEffect(() => {
    let live = true;
    wroteRef.current = false;
    void idbReady.then(async () => {
      try {
        // A key the mirror cannot be missing is absent from the database too:
        // no transaction for it (cards bind several such keys each).
        const text = idbGetSync(key) ?? (idbHasSync(key) ? await idbGet(key) : null) ?? fallbackTextRef.current?.() ?? null;
        if (!live) return;
        const early = earlyRef.current;
        if (joinStored && early.key === key && !early.read) {
          early.read = true;
          if (early.updates.length > 0) {
            let joined = text === null ? defaultRef.current : deserializeRef.current(text);
            for (const update of early.updates.splice(0)) joined = update(joined);
            valueRef.current = joined;
            setState({ key, value: joined });
            const out = serializeRef.current(joined);
            if (out === null || out === 'null') idbRemoveSync(key);
            else idbSetSync(key, out, origin);
            return;
          }
        }
        if (wroteRef.current) return;
        const next = text === null ? defaultRef.current : deserializeRef.current(text);
        // The same value again would only render the component once more.
        if (Object.is(next, valueRef.current)) return;
        valueRef.current = next;
        setState({ key, value: next });
      } catch (err) {
        console.warn(`Failed to sync ${key} after IDB ready:`, err);
      }
    });
    return () => {
      live = false;
    };
    // `joinStored` and the origin are fixed for the hook's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  useEffect(() => {
    const onSync = (detail: StorageSyncDetail) => {
      if (detail.key !== key || (detail.origin !== undefined && detail.origin === origin)) return;
      try {
        let next: T;
        // A write is announced once it is stored, which can be after a newer write of the same key
        // (another hook's, or a restore's): the mirror holds the newest value, the event may not.
        const held = detail.value === null || detail.value === undefined ? null : idbGetSync(key);
        if (detail.value === null || detail.value === undefined) {
          next = defaultRef.current;
        } else if (held !== null) {
          try {
            next = deserializeRef.current(held);
          } catch {
            next = held as T;
          }
        } else if (typeof detail.value === 'string') {
          try {
            next = deserializeRef.current(detail.value);
          } catch {
            next = detail.value as T;
          }
        } else {
          next = deserializeRef.current(JSON.stringify(detail.value));
        }
        valueRef.current = next;
        setState({ key, value: next });
      } catch (err) {
        console.warn(`Failed to deserialize synced value for ${key}:`, err);
      }
    };
    return subscribeSync(key, onSync);
  }, [key, origin]);

  const setValue = useCallback<StoredValueSetter<T>>(
    (next) => {
      const update = typeof next === 'function' ? (next as (current: T) => T) : () => next;
      const resolved = update(valueRef.current);
      valueRef.current = resolved;
      setState({ key, value: resolved });
      const early = earlyRef.current;
      if (joinStored && early.key === key && !early.read) {
        // Shown at once; stored once it has joined the stored value.
        early.updates.push(update);
        return;
      }
      wroteRef.current = true;
      try {
        const text = serializeRef.current(resolved);
        if (text === null || text === 'null') idbRemoveSync(key);
        else idbSetSync(key, text, origin);
      } catch (err) {
        console.warn(`Failed to save ${key} to IDB:`, err);
      }
    },
    [key, origin, joinStored],
  );

  return [value, setValue];
}

/**
 * Binds the page's device key of a per-device setting. Until the device key
 * holds a value, the plain key's value stands in for the default.
 */
export function useDeviceStoredValue<T>(
  key: string,
  defaultValue: T,
  serializer?: StoredValueSerializer<T>,
): [T, StoredValueSetter<T>] {
  const ownKey = deviceKey(pageDeviceClass, key);
  // Read when storage is ready too: bound at start-up, the plain key is not loaded yet.
  const fallbackText = useCallback(() => idbGetSync(key), [key]);
  return useStoredValue(ownKey, defaultValue, { ...serializer, fallbackText });
}
