// The backup's formats and pure rules: the snapshot text, the encrypted blob,
// the manifest (current and older forms), the "d" tags, the tracked-state
// record, the guards that keep a save or a merge from losing data.
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';
import { verifyEvent, type NostrEvent } from 'nostr-tools';
import { fnv1aHex } from '../bridge';
import {
  BACKUP_KEYS,
  STORAGE_KEYS,
  parseTombstoneMap,
  type StorageSnapshot,
  type TombstoneMap,
} from '../storage';
import type { Signer } from '../auth/types';

const K = STORAGE_KEYS;

export const SNAPSHOT_VERSION = 5;
export const MANIFEST_VERSION = 4;
export const MANIFEST_KIND = 30078;
export const UPLOAD_AUTH_KIND = 24242;
export const BACKUP_TAG = 'sorvaline:backup';
export const AUTO_TAG = `${BACKUP_TAG}:auto`;
export const WARMUP_TAG = `${BACKUP_TAG}:warmup`;
export const DEBUG_LOG_TAG = 'sorvaline:debug-log';
export const SLOT_COUNT = 5;
/** A snapshot may be written at most this long before its manifest's time. */
export const MAX_SNAPSHOT_LAG_SECS = 900;

/** The backup's keys without repeats, in their listed order. */
export const BACKUP_KEY_LIST: readonly string[] = [...new Set(BACKUP_KEYS)];

/** Keys whose change makes a backup due. */
export const TRACKED_KEYS: readonly string[] = [
  K.CUSTOM_FEEDS,
  K.COLLAPSED_NOTES,
  K.DISMISSED_NOTES,
  K.DISMISSED_THREAD_ROOTS,
  K.FRIENDS,
  K.BROWSE_RELAYS,
  K.RSS_FEEDS,
  K.SAVED_MINIMIZED_NOTES,
  K.BOOKMARK_IDS,
  K.PINNED_NOTE_IDS,
  K.TAB_FILTERS,
  K.ONBOARDING_SKIPPED,
  K.BANNER_HEIGHT_PCT,
  K.BANNER_FIT_MODE,
  K.RENDER_MARKDOWN,
];

export const slotTag = (slot: number): string => `${BACKUP_TAG}:s${((slot % SLOT_COUNT) + SLOT_COUNT) % SLOT_COUNT}`;
export const chunkTag = (n: number): string => `${BACKUP_TAG}:${n}`;
/** The "d" tags of the current manifests: the automatic one and the five slots. */
export const MANIFEST_TAGS: readonly string[] = [AUTO_TAG, ...Array.from({ length: SLOT_COUNT }, (_, i) => slotTag(i))];

export const NO_NIP44_SAVE =
  'Backup failed: your signer does not support NIP-44 encryption, which is required to encrypt a backup.';
export const NO_NIP44 = 'Signer does not support NIP-44 encryption';
export const PROXY_PAUSE =
  'Backup paused: a proxy is required but this window is not proxied. Set a valid proxy and restart the app.';
export const INTEGRITY_FAILED =
  'Backup integrity check failed — downloaded data does not match stored hash. The file may be corrupted or tampered with.';
export const CHECKPOINT_INTEGRITY_FAILED =
  'Checkpoint integrity check failed — downloaded data does not match its stored hash.';

// ---- small helpers ---------------------------------------------------------------

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

function parse(text: string | null | undefined): unknown {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function sha256Hex(data: string | Uint8Array): string {
  return bytesToHex(sha256(typeof data === 'string' ? utf8ToBytes(data) : data));
}

/** The 32-bit FNV-1a of a text, as the tracked-state record keeps it. */
export const textHash = (text: string): string => fnv1aHex(text);

function listLength(text: string | null): number {
  const v = parse(text);
  return Array.isArray(v) ? v.length : 0;
}

function stringIds(text: string | null): string[] {
  const v = parse(text);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

// ---- snapshot --------------------------------------------------------------------

export type KeyReader = (key: string) => string | null;

/** The snapshot of the backup keys, as compact JSON. */
export function serializeSnapshot(read: KeyReader, tombstones: TombstoneMap, savedAt: number): string {
  const keys: Record<string, string | null> = {};
  for (const key of BACKUP_KEY_LIST) keys[key] = read(key);
  return JSON.stringify({ v: SNAPSHOT_VERSION, savedAt, keys, tombstones });
}

/** Reads a snapshot text (also a bare key map, the oldest form); throws on text that is not JSON. */
export function parseSnapshot(text: string): StorageSnapshot {
  const value = JSON.parse(text) as unknown;
  if (isObj(value) && 'keys' in value) {
    const keys = isObj(value.keys) ? toKeyMap(value.keys) : {};
    return {
      keys,
      savedAt: typeof value.savedAt === 'number' && Number.isFinite(value.savedAt) ? value.savedAt : 0,
      tombstones: value.tombstones === undefined ? {} : parseTombstoneMap(JSON.stringify(value.tombstones)),
    };
  }
  return { keys: isObj(value) ? toKeyMap(value) : {}, savedAt: 0, tombstones: {} };
}

function toKeyMap(obj: Obj): Record<string, string | null> {
  const out: Record<string, string | null> = {};
  for (const [k, v] of Object.entries(obj)) out[k] = typeof v === 'string' ? v : null;
  return out;
}

// ---- encryption ------------------------------------------------------------------

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const s = atob(text.trim());
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

export interface EncryptedBlob {
  /** base64 of IV ‖ ciphertext ‖ tag */
  blob: string;
  /** The fresh key, as 64 lower-case hex digits (kept in memory only). */
  keyHex: string;
}

/** Encrypts a text with a fresh AES-256-GCM key. */
export async function encryptText(plain: string): Promise<EncryptedBlob> {
  const raw = crypto.getRandomValues(new Uint8Array(32));
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const key = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, utf8ToBytes(plain)));
  const out = new Uint8Array(iv.length + sealed.length);
  out.set(iv);
  out.set(sealed, iv.length);
  return { blob: toBase64(out), keyHex: bytesToHex(raw) };
}

/** Decrypts a blob with its key; throws when the key or the data is wrong. */
export async function decryptText(blob: string, keyHex: string): Promise<string> {
  if (!/^[0-9a-f]{64}$/i.test(keyHex.trim())) throw new Error('Backup key is malformed');
  const bytes = fromBase64(blob);
  if (bytes.length < 12 + 16) throw new Error('Backup data is too short');
  const key = await crypto.subtle.importKey('raw', new Uint8Array(hexToBytes(keyHex.trim().toLowerCase())), 'AES-GCM', false, ['decrypt']);
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, 12) }, key, bytes.subarray(12));
  return new TextDecoder().decode(plain);
}

/** Wraps a key for the user alone (NIP-44 to self). */
export async function wrapKey(signer: Signer, pubkey: string, keyHex: string): Promise<string> {
  if (!signer.nip44) throw new Error(NO_NIP44);
  return signer.nip44.encrypt(pubkey, keyHex);
}

export async function unwrapKey(signer: Signer, pubkey: string, wrapped: string, method: string): Promise<string> {
  if (method === 'nip04') {
    if (!signer.nip04) throw new Error('Signer does not support NIP-04 encryption');
    return signer.nip04.decrypt(pubkey, wrapped);
  }
  if (!signer.nip44) throw new Error(NO_NIP44);
  return signer.nip44.decrypt(pubkey, wrapped);
}

// ---- manifest --------------------------------------------------------------------

export interface BackupStats {
  sorvalines: number;
  savedForLater: number;
  dismissed: number;
}

export interface ManifestV4 {
  v: 4;
  timestamp: number;
  encryption: 'aes-gcm';
  wrappedKey: string;
  signerMethod: string;
  blossomUrl: string;
  blossomServers: string[];
  deviceId: string;
  blossomHash?: string;
  keys: string[];
  stats: BackupStats;
  sorvalineNames: string[];
}

/** A manifest of the older chunked form. */
export interface LegacyManifest {
  v: number;
  timestamp: number;
  chunks: number;
  relays: string[];
  encryption?: string;
  wrappedKey?: string;
  signerMethod?: string;
  keys: string[];
  stats?: BackupStats;
  sorvalineNames?: string[];
}

export type Manifest = ({ kind: 'v4' } & ManifestV4) | ({ kind: 'legacy' } & LegacyManifest);

function boardsOf(read: KeyReader): Obj[] {
  const v = parse(read(K.CUSTOM_FEEDS));
  return Array.isArray(v) ? v.filter(isObj) : [];
}

export function backupStats(read: KeyReader): BackupStats {
  const saved = new Set([...stringIds(read(K.COLLAPSED_NOTES)), ...stringIds(read(K.BOOKMARK_IDS))]);
  return {
    sorvalines: boardsOf(read).length,
    savedForLater: saved.size,
    dismissed: listLength(read(K.DISMISSED_NOTES)),
  };
}

/** Board titles; `untitled` stands in for a board without one (left out when null). */
export function boardNames(read: KeyReader, untitled: string | null = null): string[] {
  const out: string[] = [];
  for (const b of boardsOf(read)) {
    const t = typeof b.title === 'string' ? b.title.trim() : '';
    if (t) out.push(t);
    else if (untitled !== null) out.push(untitled);
  }
  return out;
}

export interface ManifestInput {
  timestamp: number;
  wrappedKey: string;
  blossomUrl: string;
  blossomServers: string[];
  blossomHash?: string;
  deviceId: string;
}

export function buildManifest(read: KeyReader, input: ManifestInput): ManifestV4 {
  return {
    v: 4,
    timestamp: input.timestamp,
    encryption: 'aes-gcm',
    wrappedKey: input.wrappedKey,
    signerMethod: 'nip44',
    blossomUrl: input.blossomUrl,
    blossomServers: input.blossomServers,
    deviceId: input.deviceId,
    ...(input.blossomHash ? { blossomHash: input.blossomHash } : {}),
    keys: BACKUP_KEY_LIST.filter((k) => read(k) !== null),
    stats: backupStats(read),
    sorvalineNames: boardNames(read),
  };
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function statsOf(v: unknown): BackupStats | undefined {
  if (!isObj(v)) return undefined;
  return { sorvalines: num(v.sorvalines), savedForLater: num(v.savedForLater), dismissed: num(v.dismissed) };
}

/** Reads a manifest's plaintext; null when it is neither the current nor the chunked form. */
export function parseManifest(text: string): Manifest | null {
  const v = parse(text);
  if (!isObj(v)) return null;
  const timestamp = num(v.timestamp);
  if (v.v === 4 && typeof v.blossomUrl === 'string') {
    const stats = statsOf(v.stats) ?? { sorvalines: 0, savedForLater: 0, dismissed: 0 };
    return {
      kind: 'v4',
      v: 4,
      timestamp,
      encryption: 'aes-gcm',
      wrappedKey: typeof v.wrappedKey === 'string' ? v.wrappedKey : '',
      signerMethod: typeof v.signerMethod === 'string' ? v.signerMethod : 'nip44',
      blossomUrl: v.blossomUrl,
      blossomServers: strings(v.blossomServers),
      deviceId: typeof v.deviceId === 'string' ? v.deviceId : '',
      ...(typeof v.blossomHash === 'string' && /^[0-9a-f]{64}$/i.test(v.blossomHash)
        ? { blossomHash: v.blossomHash.toLowerCase() }
        : {}),
      keys: strings(v.keys),
      stats,
      sorvalineNames: strings(v.sorvalineNames),
    };
  }
  if (typeof v.chunks === 'number' && Number.isInteger(v.chunks) && v.chunks >= 0) {
    const stats = statsOf(v.stats);
    return {
      kind: 'legacy',
      v: num(v.v),
      timestamp,
      chunks: v.chunks,
      relays: strings(v.relays),
      ...(typeof v.encryption === 'string' ? { encryption: v.encryption } : {}),
      ...(typeof v.wrappedKey === 'string' ? { wrappedKey: v.wrappedKey } : {}),
      ...(typeof v.signerMethod === 'string' ? { signerMethod: v.signerMethod } : {}),
      keys: strings(v.keys),
      ...(stats ? { stats } : {}),
      ...(v.sorvalineNames !== undefined ? { sorvalineNames: strings(v.sorvalineNames) } : {}),
    };
  }
  return null;
}

/** A plaintext (older) manifest: content that reads as JSON with `chunks`. */
export function isPlaintextManifest(content: string): boolean {
  const v = parse(content);
  return isObj(v) && 'chunks' in v;
}

const dTagOf = (e: NostrEvent): string => e.tags.find((t) => t[0] === 'd')?.[1] ?? '';
export { dTagOf };

/**
 * Only the user's own, correctly signed events are backup events: anything
 * else (another author, a bad signature, another kind) is dropped.
 */
export function isOwnEvent(event: NostrEvent, pubkey: string, kind: number = MANIFEST_KIND): boolean {
  if (event.pubkey !== pubkey || event.kind !== kind) return false;
  try {
    // A fresh copy: the library remembers a verdict on the object it checked,
    // and a copied object would carry that verdict along.
    const { id, pubkey: author, created_at, kind: k, tags, content, sig } = event;
    return verifyEvent({ id, pubkey: author, created_at, kind: k, tags, content, sig });
  } catch {
    return false;
  }
}

/** Newest by `created_at`; a tie goes to the smaller id. */
export function newestFirst(a: NostrEvent, b: NostrEvent): number {
  return b.created_at - a.created_at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

// ---- tracked state ---------------------------------------------------------------

export interface SavedState {
  data: Record<string, string>;
  hashes: Record<string, string>;
  counts: { dismissed: number; feeds: number; collapsed: number; bookmarks: number };
}

export function savedStateOf(read: KeyReader): SavedState {
  const data: Record<string, string> = {};
  const hashes: Record<string, string> = {};
  for (const key of TRACKED_KEYS) {
    const text = read(key) ?? '';
    data[key] = text;
    hashes[key] = textHash(text);
  }
  return {
    data,
    hashes,
    counts: {
      dismissed: listLength(read(K.DISMISSED_NOTES)),
      feeds: listLength(read(K.CUSTOM_FEEDS)),
      collapsed: listLength(read(K.COLLAPSED_NOTES)),
      bookmarks: listLength(read(K.BOOKMARK_IDS)),
    },
  };
}

const nonEmptyList = (text: string | null): boolean => text !== null && text !== '[]' && text !== '' && text !== 'null';

/** Boards, dismissed or saved notes hold something. */
export function hasMeaningfulData(read: KeyReader): boolean {
  return (
    nonEmptyList(read(K.CUSTOM_FEEDS)) ||
    nonEmptyList(read(K.DISMISSED_NOTES)) ||
    nonEmptyList(read(K.COLLAPSED_NOTES)) ||
    nonEmptyList(read(K.BOOKMARK_IDS))
  );
}

/** Whether the tracked keys changed since the last recorded save. */
export function hasUnsavedChangesIn(read: KeyReader, hashesText: string | null, lastBackupTs: number): boolean {
  if (hashesText === null) {
    return (
      nonEmptyList(read(K.CUSTOM_FEEDS)) ||
      nonEmptyList(read(K.DISMISSED_NOTES)) ||
      nonEmptyList(read(K.COLLAPSED_NOTES)) ||
      nonEmptyList(read(K.BOOKMARK_IDS)) ||
      read(K.ONBOARDING_SKIPPED) === 'true'
    );
  }
  const recorded = parse(hashesText);
  if (!isObj(recorded)) return lastBackupTs === 0;
  const empty = textHash('');
  return TRACKED_KEYS.some((key) => {
    const was = typeof recorded[key] === 'string' ? recorded[key] : empty;
    return textHash(read(key) ?? '') !== was;
  });
}

export type ShrinkVerdict =
  | { kind: 'ok' }
  | { kind: 'blocked'; detail: string }
  | { kind: 'cleanup'; previous: number; now: number };

/** The auto-save's guard against uploading a state that lost data. */
export function shrinkGuard(read: KeyReader, countsText: string | null): ShrinkVerdict {
  const prev = parse(countsText);
  if (!isObj(prev)) return { kind: 'ok' };
  const now = savedStateOf(read).counts;
  const p = { dismissed: num(prev.dismissed), feeds: num(prev.feeds), saved: num(prev.collapsed) + num(prev.bookmarks) };
  if (p.dismissed > 20 && now.dismissed < p.dismissed * 0.5) {
    return {
      kind: 'blocked',
      detail: `dismissed notes dropped from ${p.dismissed} to ${now.dismissed} — storage may be partially cleared`,
    };
  }
  if (p.feeds > 0 && now.feeds === 0) {
    return { kind: 'blocked', detail: 'custom sorvalines dropped to zero — storage may be partially cleared' };
  }
  const n = now.collapsed + now.bookmarks;
  if (p.saved > 10 && n < p.saved * 0.5) return { kind: 'cleanup', previous: p.saved, now: n };
  return { kind: 'ok' };
}

// ---- merge guard -----------------------------------------------------------------

export const SAVED_REMOVAL_KEYS: readonly string[] = [K.COLLAPSED_NOTES, K.BOOKMARK_IDS, K.SAVED_MINIMIZED_NOTES];
const DISMISSED_REMOVAL_KEYS: readonly string[] = [K.DISMISSED_NOTES, K.DISMISSED_THREAD_ROOTS];

export interface RemovalTally {
  saved: number;
  boards: number;
  dismissed: number;
  other: number;
}

export function tallyRemovals(removals: ReadonlyArray<{ key: string; ids: readonly string[] }>): RemovalTally {
  const t: RemovalTally = { saved: 0, boards: 0, dismissed: 0, other: 0 };
  for (const { key, ids } of removals) {
    if (SAVED_REMOVAL_KEYS.includes(key)) t.saved += ids.length;
    else if (key === K.CUSTOM_FEEDS) t.boards += ids.length;
    else if (DISMISSED_REMOVAL_KEYS.includes(key)) t.dismissed += ids.length;
    else t.other += ids.length;
  }
  return t;
}

/** A merge that would remove any board, or more than 25 dismissed and other items, waits for the user. */
export function mergeNeedsConsent(t: RemovalTally): boolean {
  return t.boards > 0 || t.dismissed + t.other > 25;
}

/** The count the hold reports: every removal but the saved ones. */
export const guardedRemovals = (t: RemovalTally): number => t.boards + t.dismissed + t.other;

/** A current-form snapshot must be written no later than its manifest and at most 900 s before it. */
export function snapshotMatchesManifest(savedAt: number, manifestTs: number): boolean {
  if (savedAt === 0) return true;
  return savedAt <= manifestTs && manifestTs - savedAt <= MAX_SNAPSHOT_LAG_SECS;
}

export function snapshotMismatchText(savedAt: number, manifestTs: number): string {
  return `Backup content does not match its manifest (data written ${new Date(savedAt * 1000).toISOString()}, manifest claims ${new Date(manifestTs * 1000).toISOString()}) — not applying it. Try an earlier checkpoint from the backup menu.`;
}

// ---- times -----------------------------------------------------------------------

/** "Restore point from …": how long ago a Unix time was. */
export function relativeAgo(thenSecs: number, nowSecs: number): string {
  const s = Math.max(0, Math.floor(nowSecs - thenSecs));
  if (s < 60) return 'just now';
  const m = Math.floor(s / 60) % 60;
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  const h = Math.floor(s / 3600) % 24;
  if (s < 86_400) return m === 0 ? `${h} ${h === 1 ? 'hour' : 'hours'} ago` : `${h}h ${m}m ago`;
  const d = Math.floor(s / 86_400);
  if (h === 0) return `${d} ${d === 1 ? 'day' : 'days'} ago`;
  return m === 0 ? `${d}d ${h}h ago` : `${d}d ${h}h ${m}m ago`;
}

/** The menu's short form: "never", "just now", "<m>m ago", "<h>h ago". */
export function shortAgo(thenSecs: number, nowSecs: number): string {
  if (!thenSecs) return 'never';
  const s = Math.max(0, nowSecs - thenSecs);
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  return `${Math.round(s / 3600)}h ago`;
}
