// Other people's relay lists (the outbox model): write and read relays per
// public key, most recent last, at most 5,000 keys per map. Saved under
// "sorvaline:relay-cache" 2 s after the last change and shared with other tabs
// through the "sorvaline-relay-cache" channel.
import { isVessa } from '../bridge';
import { isValidRelayUrl } from './relayUrl';
import { RELAY_CACHE_KEY, relayStore } from './store';

export const RELAY_CACHE_LIMIT = 5_000;
const SAVE_DELAY_MS = 2_000;
export const RELAY_CACHE_CHANNEL = 'sorvaline-relay-cache';

type RelayMap = Map<string, string[]>;

const writeMap: RelayMap = new Map();
const readMap: RelayMap = new Map();
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let channel: BroadcastChannel | null = null;

function validUrls(list: unknown): string[] {
  return Array.isArray(list) ? list.filter((u): u is string => isValidRelayUrl(u)) : [];
}

function touchKey(map: RelayMap, pubkey: string, relays: string[]): void {
  map.delete(pubkey);
  map.set(pubkey, relays);
}

function fillMap(map: RelayMap, source: unknown): void {
  if (!source || typeof source !== 'object' || Array.isArray(source)) return;
  for (const [pubkey, list] of Object.entries(source as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    const urls = validUrls(list);
    if (urls.length) map.set(pubkey, urls);
  }
}

let markLoaded: () => void = () => undefined;
const loaded = new Promise<void>((resolve) => {
  markLoaded = resolve;
});

/** Settles once the stored relay lists have been read at start-up. */
export function relayCacheLoaded(): Promise<void> {
  return loaded;
}

/** Loads the stored cache (the current form, or the older form that was the write map alone). */
export function loadRelayCache(): void {
  writeMap.clear();
  readMap.clear();
  let parsed: unknown;
  try {
    parsed = JSON.parse(relayStore().get(RELAY_CACHE_KEY) ?? 'null');
  } catch {
    parsed = null;
  }
  if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
    const obj = parsed as Record<string, unknown>;
    if (obj.v === 2) {
      fillMap(writeMap, obj.write);
      fillMap(readMap, obj.read);
    } else {
      fillMap(writeMap, obj);
    }
  }
  if (isVessa) {
    console.log(`[NostrProvider] loadRelayCache: ${writeMap.size} write + ${readMap.size} read pubkeys cached`);
  }
  markLoaded();
}

export function saveRelayCache(): void {
  if (saveTimer !== null) {
    clearTimeout(saveTimer);
    saveTimer = null;
  }
  const data = { v: 2, write: Object.fromEntries(writeMap), read: Object.fromEntries(readMap) };
  relayStore().set(RELAY_CACHE_KEY, JSON.stringify(data));
}

/** Saves at once when a save is pending (page hidden, unloading, provider gone). */
export function flushRelayCache(): void {
  if (saveTimer !== null) saveRelayCache();
}

function scheduleSave(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(saveRelayCache, SAVE_DELAY_MS);
}

function setRelays(kind: 'write' | 'read', pubkey: string, relays: readonly string[]): void {
  const urls = validUrls(relays);
  if (!urls.length) return;
  const map = kind === 'write' ? writeMap : readMap;
  touchKey(map, pubkey, urls);
  while (map.size > RELAY_CACHE_LIMIT) {
    const oldest = map.keys().next().value;
    if (oldest === undefined) break;
    map.delete(oldest);
  }
  try {
    channel?.postMessage({ type: 'relay-cache-entry', pubkey, relays: urls, kind });
  } catch {
    // another tab simply misses this entry until its next load
  }
  scheduleSave();
}

export function setWriteRelays(pubkey: string, relays: readonly string[]): void {
  setRelays('write', pubkey, relays);
}

export function setReadRelays(pubkey: string, relays: readonly string[]): void {
  setRelays('read', pubkey, relays);
}

/** The cached write list (empty when none); marks the key as most recent. */
export function getWriteRelays(pubkey: string): string[] {
  const list = writeMap.get(pubkey);
  if (!list) return [];
  touchKey(writeMap, pubkey, list);
  return list;
}

/** The cached read list without touching recency. */
export function peekReadRelays(pubkey: string): string[] {
  return readMap.get(pubkey) ?? [];
}

/** The cached write list without touching recency. */
export function peekWriteRelays(pubkey: string): string[] {
  return writeMap.get(pubkey) ?? [];
}

/** Another tab's entry: stored as most recent, nothing broadcast, evicted or saved. */
export function applyRelayCacheMessage(data: unknown): void {
  if (!data || typeof data !== 'object') return;
  const msg = data as { type?: unknown; pubkey?: unknown; relays?: unknown; kind?: unknown };
  if (msg.type !== 'relay-cache-entry' || typeof msg.pubkey !== 'string') return;
  const urls = validUrls(msg.relays);
  if (!urls.length) return;
  touchKey(msg.kind === 'read' ? readMap : writeMap, msg.pubkey, urls);
}

/** Opens the channel to other tabs; answers a function that closes it. */
export function listenRelayCacheChannel(): () => void {
  if (typeof BroadcastChannel === 'undefined' || channel) return () => {};
  const ch = new BroadcastChannel(RELAY_CACHE_CHANNEL);
  ch.onmessage = (e: MessageEvent) => applyRelayCacheMessage(e.data);
  channel = ch;
  return () => {
    if (channel === ch) channel = null;
    ch.close();
  };
}

export function relayCacheSizesForTests(): { write: number; read: number } {
  return { write: writeMap.size, read: readMap.size };
}

export function resetRelayCache(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  writeMap.clear();
  readMap.clear();
}

/**
 * Empties the relay lists held in memory (at logout and wipe). The stored
 * form is shared by the accounts of this installation: a pending save is
 * written first, so nothing of it is lost.
 */
export function forgetRelayLists(): void {
  flushRelayCache();
  writeMap.clear();
  readMap.clear();
}
