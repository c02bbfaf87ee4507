// The backup engine's ground floor: its types, limits and small helpers, and the
// engine state with its listeners, the save/restore lock and the account bookkeeping.
// The floors above add relay I/O, saving, restoring and the checkpoints (engine.ts).
import type { NostrEvent } from '@nostrify/types';
import {
  ACTIVE_USER_KEY,
  BACKUP_CHECKED_LS_PREFIX,
  BACKUP_CHECKED_PREFIX,
  STORAGE_KEYS,
  idbGetSync,
  idbRemoveSync,
  idbSetSync,
} from '../storage';
import type { Signer } from '../auth/types';
import {
  BACKUP_TAG,
  hasUnsavedChangesIn,
  savedStateOf,
  type BackupStats,
  type KeyReader,
  type Manifest,
} from './format';
import {
  type Fetch,
} from './blossom';
import {
  parseCheckpoints,
  type Checkpoint,
} from './checkpoints';
import { type RelayIo } from './io';


export const K = STORAGE_KEYS;

export type BackupStatus =
  | 'idle'
  | 'checking'
  | 'found'
  | 'no-backup'
  | 'restoring'
  | 'restored'
  | 'restore-error'
  | 'encrypting'
  | 'saving'
  | 'saved'
  | 'save-error';

export type IndicatorState = 'idle' | 'unsaved' | 'saving' | 'saved' | 'error';
export type AutoSaveResult = 'saved' | 'skipped' | 'blocked' | 'no-servers' | 'no-relays' | 'error';

export interface RemoteBackupInfo {
  timestamp: number;
  keys: string[];
  chunks: number;
  encryption: string;
  relays: string[];
  sorvalineNames: string[];
  stats: BackupStats | null;
}

export interface BackupState {
  status: BackupStatus;
  message: string;
  checkSettled: boolean;
  remoteBackup: RemoteBackupInfo | null;
  lastBackupTs: number;
  logs: string[];
  checkpoints: Checkpoint[];
  indicator: IndicatorState;
  scanning: boolean;
  merging: boolean;
  lastError: string | null;
}

export interface LoadResult {
  applied: boolean;
  error?: string;
  heldRemovals?: number;
}

export interface SyncResult {
  status: 'merged' | 'held' | 'up-to-date' | 'none-found' | 'error';
  remoteTs: number | null;
  localTs: number;
  detail: string;
}

export interface DeviceLog {
  deviceId: string;
  platform: string;
  savedAt: number;
  lines: string[];
}

export interface BackupUser {
  pubkey: string;
  signer: Signer;
  method?: string;
}

export interface BackupDeps {
  getUser(): BackupUser | null;
  fetch: Fetch;
  io: RelayIo;
  /** The page's relay pool (publishing); absent when there is none. */
  pool?: { event(event: NostrEvent, opts: { signal: AbortSignal }): Promise<void> } | null;
  primaryRelays(pubkey: string): string[];
  fallbackRelays(primary: readonly string[]): string[];
  blockedRelays(): Set<string>;
  /** True while traffic must be refused (a failed question counts as unprotected). */
  unprotected(): Promise<boolean>;
  now?: () => number;
  platform?: 'desktop' | 'web';
  /** Resolves when the start-up relay list has loaded. */
  relayListLoaded?: () => Promise<void>;
  /** Looks up the user's write relays (kind 10002) when none are known; how many were found. */
  findWriteRelays?: (pubkey: string) => Promise<number>;
  /** Applies a changed image or title proxy template through its setter; false when refused. */
  applyProxyTemplate?: (key: string, value: string | null) => boolean;
  /** A window-level event dispatcher (defaults to window). */
  dispatch?: (name: string, detail: unknown) => void;
}

export const LOCK_STALE_MS = 90_000;
export const CHECK_SHARE_MS = 45_000;
export const MANIFEST_CACHE_KEY = 'sorvaline:manifest-plain-cache';
export const MANIFEST_CACHE_MAX = 40;
export const KEY_CACHE_MAX = 16;

export class TimeoutError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'TimeoutError';
  }
}

export function withTimeout<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const t = setTimeout(() => reject(new TimeoutError(message)), ms);
    work.then(
      (v) => {
        clearTimeout(t);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(t);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

export const read: KeyReader = (key) => idbGetSync(key);
export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function localTime(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export interface Found {
  event: NostrEvent;
  manifest: Manifest | null;
}

export interface Lock {
  at: number;
}


export const WARMUP = `${BACKUP_TAG}:warmup`;

export function parseExplicit(text: string | null): { id: string; timestamp: number; decidedAt: number } | null {
  try {
    const v = JSON.parse(text ?? 'null') as { id?: unknown; timestamp?: unknown; decidedAt?: unknown } | null;
    if (!v || typeof v.id !== 'string') return null;
    return {
      id: v.id,
      timestamp: typeof v.timestamp === 'number' ? v.timestamp : 0,
      decidedAt: typeof v.decidedAt === 'number' ? v.decidedAt : 0,
    };
  } catch {
    return null;
  }
}



export abstract class EngineState {
  protected deps: BackupDeps;
  protected listeners = new Set<() => void>();
  protected state: BackupState;
  protected saveLock: Lock | null = null;
  protected restoreLock: Lock | null = null;
  protected epoch = 0;
  protected savedCleanup = false;
  protected checkedAccount: string | null = null;
  protected running: { account: string; promise: Promise<number | null>; at: number } | null = null;
  protected found: Found | null = null;
  protected answered = new Set<string>();
  protected lastAllRead: { asked: string[]; answered: string[]; failed: string[] } | null = null;
  protected manifestTexts = new Map<string, string>();
  protected decrypting = new Map<string, Promise<string>>();
  protected keyCache = new Map<string, string>();
  protected lastHeld = -1;
  protected noNip44Shown = false;
  protected scanRunning = false;
  protected savedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: BackupDeps) {
    this.deps = deps;
    this.state = {
      status: 'idle',
      message: '',
      checkSettled: false,
      remoteBackup: null,
      lastBackupTs: this.lastBackupTs(),
      logs: [],
      checkpoints: parseCheckpoints(idbGetSync(K.REMOTE_CHECKPOINTS)),
      indicator: 'idle',
      scanning: false,
      merging: false,
      lastError: null,
    };
  }

  // ---- state -------------------------------------------------------------------

  getState(): BackupState {
    return this.state;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  protected set(patch: Partial<BackupState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  protected now(): number {
    return this.deps.now?.() ?? Date.now();
  }

  protected nowSecs(): number {
    return Math.floor(this.now() / 1000);
  }

  log(text: string, warn = false): void {
    const line = `[${localTime(this.now())}] ${text}`;
    const logs = [...this.state.logs, line].slice(-100);
    this.set({ logs });
    if (warn) console.warn('[backup]', text);
  }

  setIndicator(indicator: IndicatorState): void {
    this.set({ indicator });
  }

  /** Applies a restored image or title proxy template through its setter; false when refused. */
  applyProxyTemplate(key: string, value: string | null): boolean {
    return this.deps.applyProxyTemplate?.(key, value) ?? false;
  }

  setMerging(merging: boolean): void {
    if (this.state.merging !== merging) this.set({ merging });
  }

  /**
   * A save cut off by the window closing must not book itself as done later:
   * raising the epoch makes any save still running skip its bookkeeping, so
   * the changes stay unsaved and the next start saves them.
   */
  abandonInFlight(): void {
    this.epoch += 1;
  }

  /** Takes the one-shot "saved-cleanup" notice. */
  takeSavedCleanupNotice(): boolean {
    const was = this.savedCleanup;
    this.savedCleanup = false;
    return was;
  }

  /** Whether the "Backup error" notice for a signer without NIP-44 may show (once per page life). */
  takeNoNip44Notice(): boolean {
    if (this.noNip44Shown) return false;
    this.noNip44Shown = true;
    return true;
  }

  lastBackupTs(): number {
    const v = Number(idbGetSync(K.LAST_BACKUP_TS) ?? '0');
    return Number.isFinite(v) ? v : 0;
  }

  /** Raised on every account change: work started before it does no bookkeeping. */
  accountChanged(): void {
    this.epoch += 1;
    this.found = null;
    this.checkedAccount = null;
    this.running = null;
    this.manifestTexts.clear();
    this.decrypting.clear();
    this.keyCache.clear();
    idbRemoveSync(MANIFEST_CACHE_KEY);
    this.set({
      status: 'idle',
      message: '',
      checkSettled: false,
      remoteBackup: null,
      lastBackupTs: this.lastBackupTs(),
      checkpoints: parseCheckpoints(idbGetSync(K.REMOTE_CHECKPOINTS)),
      indicator: 'idle',
      lastError: null,
    });
  }

  isBusy(): boolean {
    return this.saveLock !== null || this.restoreLock !== null;
  }

  /** Resolves when no save or restore runs, or after `maxMs`. */
  async waitIdle(maxMs = 5_000): Promise<void> {
    const end = this.now() + maxMs;
    while (this.isBusy() && this.now() < end) await sleep(100);
  }

  /**
   * Takes the save or restore lock at once (no await before it), or answers
   * null when another call holds it. A lock older than the stale limit is
   * taken over with a warning. The token answered is what `releaseLock`
   * needs: a call releases only the lock it took, never one that a later
   * call took over.
   */
  protected takeLock(which: 'save' | 'restore'): Lock | null {
    const lock = which === 'save' ? this.saveLock : this.restoreLock;
    if (lock && this.now() - lock.at >= LOCK_STALE_MS) {
      this.log(
        which === 'save'
          ? 'Previous save never finished — releasing the lock so this one can run'
          : 'Previous restore never finished — releasing the lock so this one can run',
        true,
      );
    } else if (lock) {
      return null;
    }
    const token: Lock = { at: this.now() };
    if (which === 'save') this.saveLock = token;
    else this.restoreLock = token;
    return token;
  }

  protected releaseLock(which: 'save' | 'restore', token: Lock): void {
    if (which === 'save' && this.saveLock === token) this.saveLock = null;
    if (which === 'restore' && this.restoreLock === token) this.restoreLock = null;
  }

  protected lockHeld(which: 'save' | 'restore'): boolean {
    const lock = which === 'save' ? this.saveLock : this.restoreLock;
    return lock !== null && this.now() - lock.at < LOCK_STALE_MS;
  }

  protected storedAccountDiffers(pubkey: string): boolean {
    const active = idbGetSync(ACTIVE_USER_KEY);
    return active !== null && active !== pubkey;
  }

  protected deviceId(): string {
    let id = idbGetSync(K.DEVICE_ID);
    if (!id) {
      id = crypto.randomUUID().toLowerCase();
      idbSetSync(K.DEVICE_ID, id);
    }
    return id;
  }

  hasUnsavedChanges(): boolean {
    return hasUnsavedChangesIn(read, idbGetSync(K.LAST_BACKUP_HASHES), this.lastBackupTs());
  }

  protected recordSavedState(reader: KeyReader): void {
    const s = savedStateOf(reader);
    idbSetSync(K.LAST_BACKUP_DATA, JSON.stringify(s.data));
    idbSetSync(K.LAST_BACKUP_HASHES, JSON.stringify(s.hashes));
    idbSetSync(K.LAST_BACKUP_COUNTS, JSON.stringify(s.counts));
  }

  protected setFlags(pubkey: string): void {
    idbSetSync(`${BACKUP_CHECKED_PREFIX}${pubkey}`, 'true');
    try {
      localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${pubkey}`, '1');
    } catch {
      // localStorage unavailable
    }
  }

}
