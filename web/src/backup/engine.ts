// The backup module: saving the user's settings and lists as an encrypted
// blob on Blossom servers announced by an encrypted manifest, finding and
// merging the newest one from other devices, and the checkpoints.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import {
  ACTIVE_USER_KEY,
  BACKUP_CHECKED_LS_PREFIX,
  BACKUP_CHECKED_PREFIX,
  LAST_SYNCED_MANIFEST_ID_KEY,
  SESSION_STORAGE_KEYS,
  STORAGE_KEYS,
  getStoredTombstones,
  hasItemsMissingFrom,
  idbGetSync,
  idbReady,
  idbRemoveSync,
  idbSetSync,
  restoredConfigText,
  importTombstones,
  isIdbHealthy,
  mergeSnapshots,
  snapshotHasAny,
  withoutTombstoneRecording,
  type StorageSnapshot,
} from '../storage';
import type { Signer } from '../auth/types';
import { noteBackupRelayAnswered } from '../relay';
import {
  AUTO_TAG,
  BACKUP_KEY_LIST,
  BACKUP_TAG,
  CHECKPOINT_INTEGRITY_FAILED,
  DEBUG_LOG_TAG,
  INTEGRITY_FAILED,
  MANIFEST_KIND,
  MANIFEST_TAGS,
  NO_NIP44,
  NO_NIP44_SAVE,
  PROXY_PAUSE,
  backupStats,
  boardNames,
  buildManifest,
  chunkTag,
  decryptText,
  dTagOf,
  encryptText,
  guardedRemovals,
  hasMeaningfulData,
  hasUnsavedChangesIn,
  isOwnEvent,
  isPlaintextManifest,
  mergeNeedsConsent,
  newestFirst,
  parseManifest,
  parseSnapshot,
  relativeAgo,
  savedStateOf,
  serializeSnapshot,
  sha256Hex,
  shrinkGuard,
  slotTag,
  snapshotMatchesManifest,
  snapshotMismatchText,
  tallyRemovals,
  unwrapKey,
  wrapKey,
  type BackupStats,
  type KeyReader,
  type Manifest,
} from './format';
import {
  BUILT_IN_BLOSSOM_SERVERS,
  backupServers,
  blobCandidates,
  downloadBlob,
  hostOf,
  orderServers,
  parseRejects,
  uploadToBlossom,
  type Fetch,
} from './blossom';
import {
  normalizeCheckpoints,
  parseCheckpoints,
  pickRestoreCandidate,
  thinnerThan,
  withAutoCheckpoint,
  type Checkpoint,
} from './checkpoints';
import { relayKey, type RelayIo } from './io';

const K = STORAGE_KEYS;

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
const MANIFEST_CACHE_MAX = 40;
const KEY_CACHE_MAX = 16;

class TimeoutError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'TimeoutError';
  }
}

function withTimeout<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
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

const errText = (err: unknown): string => (err instanceof Error ? err.message : String(err));
const read: KeyReader = (key) => idbGetSync(key);
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function localTime(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

interface Found {
  event: NostrEvent;
  manifest: Manifest | null;
}

interface Lock {
  at: number;
}

export class BackupEngine {
  private deps: BackupDeps;
  private listeners = new Set<() => void>();
  private state: BackupState;
  private saveLock: Lock | null = null;
  private restoreLock: Lock | null = null;
  private epoch = 0;
  private savedCleanup = false;
  private checkedAccount: string | null = null;
  private running: { account: string; promise: Promise<number | null>; at: number } | null = null;
  private found: Found | null = null;
  private answered = new Set<string>();
  private lastAllRead: { asked: string[]; answered: string[]; failed: string[] } | null = null;
  private manifestTexts = new Map<string, string>();
  private decrypting = new Map<string, Promise<string>>();
  private keyCache = new Map<string, string>();
  private lastHeld = -1;
  private noNip44Shown = false;
  private scanRunning = false;
  private savedTimer: ReturnType<typeof setTimeout> | null = null;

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

  private set(patch: Partial<BackupState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  private now(): number {
    return this.deps.now?.() ?? Date.now();
  }

  private nowSecs(): number {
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
  private takeLock(which: 'save' | 'restore'): Lock | null {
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

  private releaseLock(which: 'save' | 'restore', token: Lock): void {
    if (which === 'save' && this.saveLock === token) this.saveLock = null;
    if (which === 'restore' && this.restoreLock === token) this.restoreLock = null;
  }

  private lockHeld(which: 'save' | 'restore'): boolean {
    const lock = which === 'save' ? this.saveLock : this.restoreLock;
    return lock !== null && this.now() - lock.at < LOCK_STALE_MS;
  }

  private storedAccountDiffers(pubkey: string): boolean {
    const active = idbGetSync(ACTIVE_USER_KEY);
    return active !== null && active !== pubkey;
  }

  private deviceId(): string {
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

  private recordSavedState(reader: KeyReader): void {
    const s = savedStateOf(reader);
    idbSetSync(K.LAST_BACKUP_DATA, JSON.stringify(s.data));
    idbSetSync(K.LAST_BACKUP_HASHES, JSON.stringify(s.hashes));
    idbSetSync(K.LAST_BACKUP_COUNTS, JSON.stringify(s.counts));
  }

  private setFlags(pubkey: string): void {
    idbSetSync(`${BACKUP_CHECKED_PREFIX}${pubkey}`, 'true');
    try {
      localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${pubkey}`, '1');
    } catch {
      // localStorage unavailable
    }
  }

  // ---- relays ------------------------------------------------------------------

  private relaySets(pubkey: string): { primary: string[]; fallback: string[] } {
    const primary = this.deps.primaryRelays(pubkey);
    return { primary, fallback: this.deps.fallbackRelays(primary) };
  }

  /** The unresponsive-relays note of the last all-relay read, or null. */
  unresponsiveNote(): string | null {
    const r = this.lastAllRead;
    if (!r || r.failed.length === 0) return null;
    return `${r.failed.length} of ${r.asked.length} backup relays didn't respond — the newest backup may not have been visible: ${r.failed.map(hostOf).join(', ')}`;
  }

  /** The relays that answered a backup read in this page's life. */
  answeredRelays(): string[] {
    return [...this.answered];
  }

  /** A relay answered a backup read: profile look-ups ask it last from now on. */
  private noteAnswered(url: string): void {
    this.answered.add(url);
    noteBackupRelayAnswered(url);
  }

  /**
   * Reads backup events: only events of the user, correctly signed, are kept.
   * `stopAfter` 0 asks every relay at once (newest wins).
   */
  async readBackup(
    pubkey: string,
    filter: NostrFilter,
    label: string,
    opts: { extra?: readonly string[]; stopAfter?: number; overallMs: number; perRelayMs: number; kind?: number },
  ): Promise<NostrEvent[]> {
    const { primary, fallback } = this.relaySets(pubkey);
    const blocked = this.deps.blockedRelays();
    const seen = new Set<string>();
    const relays: string[] = [];
    for (const u of [...(opts.extra ?? []), ...primary, ...fallback]) {
      const k = relayKey(u);
      if (seen.has(k) || blocked.has(k)) continue;
      seen.add(k);
      relays.push(u);
    }
    const all = !opts.stopAfter;
    this.log(
      `  Checking ${relays.length} relays for ${label}${all ? ' (all, newest wins)' : ` (stop after ${opts.stopAfter} with results)`}`,
    );
    const kind = opts.kind ?? MANIFEST_KIND;
    const byId = new Map<string, NostrEvent>();
    const keep = (events: readonly NostrEvent[]) => {
      let n = 0;
      for (const e of events) {
        if (!isOwnEvent(e, pubkey, kind) || byId.has(e.id)) continue;
        byId.set(e.id, e);
        n += 1;
      }
      return n;
    };
    const overall = AbortSignal.timeout(opts.overallMs);
    if (all) {
      const failed: string[] = [];
      const answered: string[] = [];
      await Promise.all(
        relays.map(async (url) => {
          try {
            const events = await this.deps.io.read(url, filter, opts.perRelayMs, overall);
            answered.push(url);
            this.noteAnswered(url);
            keep(events);
          } catch {
            failed.push(url);
          }
        }),
      );
      this.lastAllRead = { asked: relays, answered, failed };
    } else {
      let withResults = 0;
      for (const url of relays) {
        if (overall.aborted || withResults >= (opts.stopAfter ?? 1)) break;
        try {
          const events = await this.deps.io.read(url, filter, opts.perRelayMs, overall);
          this.noteAnswered(url);
          if (keep(events) > 0 || events.some((e) => isOwnEvent(e, pubkey, kind))) withResults += 1;
        } catch {
          // next relay
        }
      }
    }
    return [...byId.values()].sort(newestFirst);
  }

  /** Sends an event to the pool, then every primary and fallback relay; the relays that took it. */
  private async publishEverywhere(
    pubkey: string,
    event: NostrEvent,
    what: string,
  ): Promise<{ pool: boolean; relays: string[]; errors: string[]; asked: number }> {
    const out = { pool: false, relays: [] as string[], errors: [] as string[], asked: 0 };
    if (this.deps.pool) {
      try {
        await this.deps.pool.event(event, { signal: AbortSignal.timeout(10_000) });
        out.pool = true;
      } catch (err) {
        out.errors.push(`pool: ${errText(err)}`);
      }
    }
    const { primary, fallback } = this.relaySets(pubkey);
    for (const url of [...primary, ...fallback]) {
      out.asked += 1;
      try {
        await this.deps.io.send(url, event, 8_000);
        out.relays.push(url);
        this.log(`  ${url} <- ${what} OK`);
      } catch (err) {
        out.errors.push(`${hostOf(url)}: ${errText(err)}`);
        this.log(`  ${url} <- ${what} FAILED: ${errText(err)}`);
      }
    }
    return out;
  }

  // ---- saving ------------------------------------------------------------------

  private async encryptSnapshot(user: BackupUser): Promise<{ blob: string; wrappedKey: string; savedAt: number }> {
    const savedAt = this.nowSecs();
    const text = serializeSnapshot(read, getStoredTombstones(), savedAt);
    if (!user.signer.nip44) throw new Error(NO_NIP44);
    const { blob, keyHex } = await encryptText(text);
    const wrappedKey = await wrapKey(user.signer, user.pubkey, keyHex);
    return { blob, wrappedKey, savedAt };
  }

  private serverOrder(): string[] {
    const now = this.now();
    const servers = backupServers(idbGetSync(K.BLOSSOM_SERVERS));
    return orderServers(servers, parseRejects(idbGetSync(K.BLOSSOM_BLOB_REJECTS), now), now);
  }

  private rememberRefusals(refused: readonly string[]): void {
    if (refused.length === 0) return;
    const now = this.now();
    const map = parseRejects(idbGetSync(K.BLOSSOM_BLOB_REJECTS), now);
    for (const s of refused) map[s] = now;
    idbSetSync(K.BLOSSOM_BLOB_REJECTS, JSON.stringify(map));
  }

  private async signManifest(user: BackupUser, dTag: string, manifestText: string, createdAt: number): Promise<NostrEvent> {
    if (!user.signer.nip44) throw new Error(NO_NIP44);
    const content = await user.signer.nip44.encrypt(user.pubkey, manifestText);
    return user.signer.signEvent({ kind: MANIFEST_KIND, content, tags: [['d', dTag]], created_at: createdAt });
  }

  private checkpointOf(event: NostrEvent, m: Manifest & { kind: 'v4' }): Checkpoint {
    return {
      eventId: event.id,
      dTag: dTagOf(event),
      timestamp: m.timestamp,
      blossomUrl: m.blossomUrl,
      ...(m.blossomHash ? { blossomHash: m.blossomHash } : {}),
      blossomServers: m.blossomServers,
      wrappedKey: m.wrappedKey,
      signerMethod: m.signerMethod,
      stats: m.stats,
      sorvalineNames: m.sorvalineNames,
    };
  }

  private storeCheckpoints(list: Checkpoint[]): void {
    const normal = normalizeCheckpoints(list);
    idbSetSync(K.REMOTE_CHECKPOINTS, JSON.stringify(normal));
    this.set({ checkpoints: normal });
  }

  getCheckpoints(): Checkpoint[] {
    return parseCheckpoints(idbGetSync(K.REMOTE_CHECKPOINTS));
  }

  /** The upload and manifest steps shared by both saves. */
  private async uploadAndAnnounce(
    user: BackupUser,
    auto: boolean,
  ): Promise<
    | { ok: true; event: NostrEvent; manifest: Manifest & { kind: 'v4' }; relays: string[]; pool: boolean }
    | { ok: false; result: AutoSaveResult | false; error: string; status?: 'skipped' }
  > {
    const epoch = this.epoch;
    this.set({ status: 'encrypting', message: 'Encrypting backup...' });
    let enc: { blob: string; wrappedKey: string; savedAt: number };
    try {
      enc = await this.encryptSnapshot(user);
    } catch (err) {
      if (errText(err) === NO_NIP44) return { ok: false, result: auto ? 'error' : false, error: NO_NIP44_SAVE };
      throw err;
    }
    const servers = this.serverOrder();
    this.set({
      status: 'saving',
      message: `Uploading to Blossom (${servers.length} server${servers.length === 1 ? '' : 's'})...`,
    });
    const up = await uploadToBlossom({
      fileName: auto ? 'sorvaline-autosave.txt' : 'sorvaline-backup.txt',
      text: enc.blob,
      signer: user.signer,
      servers,
      fetch: this.deps.fetch,
      log: (l) => this.log(l),
      now: () => this.now(),
    });
    this.rememberRefusals(up.refused);
    if (!up.blobUrl || !up.hash) {
      if (up.signFailed) {
        return {
          ok: false,
          result: 'error',
          error: `Could not sign the upload authorization (${up.errors.join('; ')}). The app will retry${auto ? ' automatically' : ''}.`,
        };
      }
      return {
        ok: false,
        result: 'no-servers',
        error: auto
          ? `All ${servers.length} Blossom server(s) failed: ${up.errors.join('; ')}`
          : `All ${servers.length} Blossom servers failed:\n${up.errors.join('\n')}`,
      };
    }
    if (this.epoch !== epoch || this.deps.getUser()?.pubkey !== user.pubkey) {
      return {
        ok: false,
        result: auto ? 'skipped' : false,
        error: auto
          ? 'Auto-save aborted: the account changed while the backup was uploading'
          : 'Save aborted: the account changed while the backup was uploading',
        status: 'skipped',
      };
    }
    const timestamp = this.nowSecs();
    const manifest = buildManifest(read, {
      timestamp,
      wrappedKey: enc.wrappedKey,
      blossomUrl: up.blobUrl,
      blossomServers: up.verified,
      blossomHash: up.hash,
      deviceId: this.deviceId(),
    });
    const slot = Number(idbGetSync(K.BACKUP_SLOT_CURSOR) ?? '0') || 0;
    const dTag = auto ? AUTO_TAG : slotTag(slot);
    const event = await this.signManifest(user, dTag, JSON.stringify(manifest), timestamp);
    const sent = await this.publishEverywhere(user.pubkey, event, 'manifest');
    const chunks = Number(idbGetSync(K.LAST_CHUNK_COUNT) ?? '0') || 0;
    if (chunks > 0 && sent.relays.length > 0) {
      for (let i = 0; i < chunks; i++) {
        try {
          const empty = await user.signer.signEvent({
            kind: MANIFEST_KIND,
            content: '',
            tags: [['d', chunkTag(i)]],
            created_at: timestamp,
          });
          await Promise.all(sent.relays.map((u) => this.deps.io.send(u, empty, 5_000).catch(() => undefined)));
        } catch {
          // an old chunk that stays is harmless
        }
      }
    }
    if (!sent.pool && sent.relays.length === 0) {
      if (auto) {
        const error =
          sent.asked === 0 && !this.deps.pool
            ? 'No relays to publish to — your relay list is empty.'
            : `Backup uploaded to Blossom, but none of the ${sent.asked} relay(s) accepted the manifest: ${sent.errors.slice(0, 3).join('; ')}`;
        return { ok: false, result: 'no-relays', error };
      }
      return {
        ok: false,
        result: false,
        error:
          'Backup uploaded to Blossom, but no relay accepted the manifest — other devices cannot discover it. Check your relay list.',
      };
    }
    return { ok: true, event, manifest: { kind: 'v4', ...manifest }, relays: sent.relays, pool: sent.pool };
  }

  private afterSave(event: NostrEvent, manifest: Manifest & { kind: 'v4' }, auto: boolean): void {
    idbSetSync(K.LAST_BACKUP_TS, String(manifest.timestamp));
    idbSetSync(LAST_SYNCED_MANIFEST_ID_KEY, event.id);
    idbSetSync(K.LAST_CHUNK_COUNT, '0');
    this.recordSavedState(read);
    const cp = this.checkpointOf(event, manifest);
    if (auto) {
      this.storeCheckpoints(withAutoCheckpoint(this.getCheckpoints(), cp));
    } else {
      idbSetSync(K.BACKUP_SLOT_CURSOR, String((Number(idbGetSync(K.BACKUP_SLOT_CURSOR) ?? '0') || 0) + 1));
      this.storeCheckpoints([cp, ...this.getCheckpoints()]);
    }
    this.set({ lastBackupTs: manifest.timestamp, lastError: null });
  }

  private savedSoon(): void {
    if (this.savedTimer) clearTimeout(this.savedTimer);
    this.savedTimer = setTimeout(() => {
      if (this.state.status === 'saved') this.set({ status: 'idle' });
    }, 5_000);
  }

  /** A save on request. */
  async saveBackup(): Promise<boolean> {
    const user = this.deps.getUser();
    if (!user) {
      this.log('Save skipped: no user');
      return false;
    }
    if (this.storedAccountDiffers(user.pubkey)) {
      this.log('Save skipped: storage belongs to a different account (switch in progress)');
      return false;
    }
    const lock = this.takeLock('save');
    if (!lock) {
      this.log('Save skipped: already saving');
      return false;
    }
    const epoch = this.epoch;
    try {
      if (await this.deps.unprotected()) {
        this.log(PROXY_PAUSE, true);
        this.set({ lastError: PROXY_PAUSE, status: 'save-error', message: PROXY_PAUSE });
        return false;
      }
      const r = await this.uploadAndAnnounce(user, false);
      if (!r.ok) {
        this.log(r.error, true);
        if (r.status === 'skipped') {
          this.set({ status: 'idle' });
          return false;
        }
        if (r.error === NO_NIP44_SAVE) {
          this.set({ status: 'save-error', message: NO_NIP44_SAVE, lastError: NO_NIP44_SAVE });
          return false;
        }
        const relayFail = r.error.startsWith('Backup uploaded to Blossom, but no relay');
        this.set({
          status: 'save-error',
          message: relayFail ? 'Backup failed: could not reach any relay' : `Backup failed: ${r.error}`,
          lastError: r.error,
        });
        return false;
      }
      if (this.epoch !== epoch || this.deps.getUser()?.pubkey !== user.pubkey) {
        this.log('Save finished after an account switch — skipping local bookkeeping');
        return true;
      }
      this.afterSave(r.event, r.manifest, false);
      const n = r.relays.length;
      this.set({ status: 'saved', message: `Backup uploaded to Blossom, manifest on ${n} relays` });
      this.savedSoon();
      return true;
    } catch (err) {
      const text = errText(err);
      this.log(`Backup failed: ${text}`, true);
      this.set({ status: 'save-error', message: `Backup failed: ${text}`, lastError: text });
      return false;
    } finally {
      this.releaseLock('save', lock);
    }
  }

  /** The automatic save with its guards. */
  async autoSaveBackup(): Promise<AutoSaveResult> {
    return this.autoSave(null);
  }

  /**
   * The automatic save; `restoring` is the restore lock of the checkpoint
   * restore that asks for a save first (that restore does not make it skip).
   */
  private async autoSave(restoring: Lock | null): Promise<AutoSaveResult> {
    const user = this.deps.getUser();
    const otherRestore = this.lockHeld('restore') && this.restoreLock !== restoring;
    if (!user || this.lockHeld('save') || otherRestore) return 'skipped';
    if (this.storedAccountDiffers(user.pubkey)) {
      this.log('Auto-save skipped: storage belongs to a different account (switch in progress)', true);
      return 'skipped';
    }
    if (!this.hasUnsavedChanges()) return 'skipped';
    if (!isIdbHealthy()) {
      const text = 'Auto-save blocked: IDB writes are failing — protecting cloud backup';
      this.log(text, true);
      this.set({ lastError: text });
      return 'blocked';
    }
    if (!hasMeaningfulData(read)) {
      this.log('Auto-save blocked: no meaningful data to save (feeds/dismissed/collapsed all empty)');
      return 'skipped';
    }
    const guard = shrinkGuard(read, idbGetSync(K.LAST_BACKUP_COUNTS));
    if (guard.kind === 'blocked') {
      const text = `Auto-save blocked: ${guard.detail}`;
      this.log(text, true);
      this.set({ lastError: text });
      return 'blocked';
    }
    if (guard.kind === 'cleanup') {
      this.log(
        `Saved notes dropped from ${guard.previous} to ${guard.now} — proceeding (cleanup), surfacing an informational notice`,
      );
      this.savedCleanup = true;
    }
    const lock = this.takeLock('save');
    if (!lock) return 'skipped';
    const epoch = this.epoch;
    try {
      if (await this.deps.unprotected()) {
        this.log(PROXY_PAUSE, true);
        return 'skipped';
      }
      if (!user.signer.nip44) {
        this.log(NO_NIP44_SAVE, true);
        this.set({ lastError: NO_NIP44_SAVE });
        return 'error';
      }
      const r = await this.uploadAndAnnounce(user, true);
      if (!r.ok) {
        this.log(r.error, r.status !== 'skipped');
        if (r.status !== 'skipped') this.set({ lastError: r.error });
        return r.result === false ? 'error' : r.result;
      }
      if (this.epoch !== epoch || this.deps.getUser()?.pubkey !== user.pubkey) {
        this.log('Auto-save finished after an account switch — skipping local bookkeeping');
        return 'saved';
      }
      this.afterSave(r.event, r.manifest, true);
      this.log('Auto-save complete');
      if (this.state.status === 'encrypting' || this.state.status === 'saving') this.set({ status: 'idle', message: '' });
      return 'saved';
    } catch (err) {
      const text =
        err instanceof AggregateError ? 'No relay accepted the backup — check your relay list in Advanced Settings.' : errText(err);
      this.log(text, true);
      this.set({ lastError: text });
      return 'error';
    } finally {
      this.releaseLock('save', lock);
      if (this.state.status === 'encrypting' || this.state.status === 'saving') this.set({ status: 'idle', message: '' });
    }
  }

  // ---- reading manifests -----------------------------------------------------------

  private cachedManifestText(id: string): string | null {
    const mem = this.manifestTexts.get(id);
    if (mem !== undefined) return mem;
    try {
      const map = JSON.parse(idbGetSync(MANIFEST_CACHE_KEY) ?? '{}') as Record<string, unknown>;
      const v = map[id];
      return typeof v === 'string' ? v : null;
    } catch {
      return null;
    }
  }

  private cacheManifestText(id: string, text: string): void {
    this.manifestTexts.set(id, text);
    while (this.manifestTexts.size > MANIFEST_CACHE_MAX) {
      const first = this.manifestTexts.keys().next().value;
      if (first === undefined) break;
      this.manifestTexts.delete(first);
    }
    let map: Record<string, string> = {};
    try {
      const parsed = JSON.parse(idbGetSync(MANIFEST_CACHE_KEY) ?? '{}') as unknown;
      if (typeof parsed === 'object' && parsed !== null) map = parsed as Record<string, string>;
    } catch {
      map = {};
    }
    delete map[id];
    map[id] = text;
    const ids = Object.keys(map);
    for (const old of ids.slice(0, Math.max(0, ids.length - MANIFEST_CACHE_MAX))) delete map[old];
    idbSetSync(MANIFEST_CACHE_KEY, JSON.stringify(map));
  }

  /** The manifest of an event: plaintext (older form), cached, or decrypted within `ms`. */
  async readManifest(user: BackupUser, event: NostrEvent, ms: number): Promise<Manifest | null> {
    if (isPlaintextManifest(event.content)) return parseManifest(event.content);
    let text = this.cachedManifestText(event.id);
    if (text === null) {
      let pending = this.decrypting.get(event.content);
      if (!pending) {
        const signer = user.signer;
        const attempt = async (): Promise<string> => {
          if (signer.nip44) {
            try {
              return await signer.nip44.decrypt(user.pubkey, event.content);
            } catch (err) {
              if (!signer.nip04) throw err;
            }
          }
          if (signer.nip04) return signer.nip04.decrypt(user.pubkey, event.content);
          throw new Error(NO_NIP44);
        };
        pending = attempt();
        this.decrypting.set(event.content, pending);
        void pending.then(
          () => this.decrypting.delete(event.content),
          () => this.decrypting.delete(event.content),
        );
      }
      text = await withTimeout(pending, ms, 'signer timed out');
      this.cacheManifestText(event.id, text);
    }
    return parseManifest(text);
  }

  private remoteInfo(m: Manifest): RemoteBackupInfo {
    return m.kind === 'v4'
      ? {
          timestamp: m.timestamp,
          keys: m.keys,
          chunks: 0,
          encryption: m.encryption,
          relays: [],
          sorvalineNames: m.sorvalineNames,
          stats: m.stats,
        }
      : {
          timestamp: m.timestamp,
          keys: m.keys,
          chunks: m.chunks,
          encryption: m.encryption ?? '',
          relays: m.relays,
          sorvalineNames: m.sorvalineNames ?? [],
          stats: m.stats ?? null,
        };
  }

  // ---- remote check --------------------------------------------------------------

  /** Looks for a newer backup; the newest remote time not yet merged, or null. */
  checkRemoteBackup(force = false): Promise<number | null> {
    const user = this.deps.getUser();
    if (user && this.storedAccountDiffers(user.pubkey)) {
      this.log('Backup check skipped: storage belongs to a different account (switch in progress)');
      return Promise.resolve(null);
    }
    if (!user) {
      this.set({ checkSettled: true });
      return Promise.resolve(null);
    }
    const r = this.running;
    if (r && r.account === user.pubkey && this.now() - r.at < CHECK_SHARE_MS) return r.promise;
    const promise = this.runCheck(user, force);
    const entry = { account: user.pubkey, promise, at: this.now() };
    this.running = entry;
    const clear = () => {
      if (this.running === entry) this.running = null;
    };
    promise.then(clear, clear);
    return promise;
  }

  private checkFailed = false;

  private async runCheck(user: BackupUser, force: boolean): Promise<number | null> {
    const epoch = this.epoch;
    this.checkFailed = false;
    const skip = (line: string) => {
      this.log(line);
      this.set({ checkSettled: true, checkpoints: this.getCheckpoints(), ...(this.state.status === 'checking' ? { status: 'idle' } : {}) });
      return null;
    };
    if (!force) {
      if (this.checkedAccount === user.pubkey) return skip('Check skipped: already checked this session');
      try {
        if (sessionStorage.getItem(SESSION_STORAGE_KEYS.SKIP_BACKUP_CHECK) !== null) {
          sessionStorage.removeItem(SESSION_STORAGE_KEYS.SKIP_BACKUP_CHECK);
          return skip('Check skipped: session asked to skip');
        }
      } catch {
        // no sessionStorage
      }
      try {
        if (localStorage.getItem(`${BACKUP_CHECKED_LS_PREFIX}${user.pubkey}`) === '1') {
          return skip('Check skipped: backup already handled (localStorage mirror)');
        }
      } catch {
        // no localStorage
      }
      await idbReady;
      if (idbGetSync(`${BACKUP_CHECKED_PREFIX}${user.pubkey}`) === 'true') {
        return skip('Check skipped: backup already checked for this user (flag found after IDB ready)');
      }
    }
    this.checkedAccount = user.pubkey;
    this.log(`Signer: ${user.method ?? 'unknown'}`);
    this.set({ status: 'checking', message: 'Checking for backup...' });
    try {
      if (this.deps.primaryRelays(user.pubkey).length === 0) {
        this.set({ message: 'Finding your relays...' });
        if (this.deps.findWriteRelays) this.log(`Found ${await this.deps.findWriteRelays(user.pubkey)} write relays from kind 10002`);
        if (epoch !== this.epoch) return null;
      }
      const events = await this.readBackup(
        user.pubkey,
        { kinds: [MANIFEST_KIND], authors: [user.pubkey], '#d': [...MANIFEST_TAGS], limit: 6 },
        'backup manifests',
        { overallMs: 12_000, perRelayMs: 5_000 },
      );
      if (epoch !== this.epoch) return null;
      const current = events.filter((e) => MANIFEST_TAGS.includes(dTagOf(e)));
      if (current.length === 0) {
        this.setFlags(user.pubkey);
        this.set({ status: 'no-backup', message: 'No backup found', checkSettled: true });
        return null;
      }
      let chosen = current[0] as NostrEvent;
      let chosenManifest: Manifest | null | undefined;
      const lastTs = this.lastBackupTs();
      if (lastTs === 0 && current.length > 1) {
        this.log(`Cold restore with ${current.length} candidates — comparing content, not just the clock`);
        const readable: Array<{ event: NostrEvent; manifest: Manifest & { kind: 'v4' } }> = [];
        for (const e of current) {
          try {
            const m = await this.readManifest(user, e, 15_000);
            if (m?.kind === 'v4') readable.push({ event: e, manifest: m });
          } catch (err) {
            if (err instanceof TimeoutError) break;
          }
        }
        if (readable.length > 0) {
          const cps = readable.map((r) => this.checkpointOf(r.event, r.manifest));
          const pick = pickRestoreCandidate(cps);
          if (pick.eventId !== chosen.id) {
            this.log(`Restore pick overrides the clock-newest event: ${pick.eventId.slice(0, 8)} over ${chosen.id.slice(0, 8)}`);
          }
          const hit = readable.find((r) => r.event.id === pick.eventId);
          if (hit) {
            chosen = hit.event;
            chosenManifest = hit.manifest;
          }
          this.storeCheckpoints([...this.getCheckpoints(), ...cps]);
        }
      }
      const stale = current.filter((e) => dTagOf(e) === dTagOf(chosen) && e.id !== chosen.id);
      if (stale.length > 0) {
        const { primary, fallback } = this.relaySets(user.pubkey);
        const targets = [...primary, ...fallback];
        this.log(`  Manifest differs across relays — mirroring the newest to ${targets.length}`);
        const newest = chosen;
        void Promise.all(targets.map((u) => this.deps.io.send(u, newest, 8_000).catch(() => undefined)));
      }
      if (chosen.id === idbGetSync(LAST_SYNCED_MANIFEST_ID_KEY)) {
        this.log(`Already synced with this manifest (${chosen.created_at}) — skipping decrypt`);
        this.setFlags(user.pubkey);
        this.found = { event: chosen, manifest: null };
        this.set({ status: 'idle', checkSettled: true });
        return null;
      }
      let manifest: Manifest | null = chosenManifest ?? null;
      if (chosenManifest === undefined) {
        try {
          manifest = await this.readManifest(user, chosen, 15_000);
        } catch (err) {
          if (err instanceof TimeoutError) this.log('Signer timed out decrypting the manifest — will retry on the next check.', true);
          else this.log(`Decrypt failed: ${errText(err)}`, true);
          manifest = null;
        }
      }
      if (epoch !== this.epoch) return null;
      this.found = { event: chosen, manifest };
      if (manifest?.kind === 'v4') {
        const thin = thinnerThan(this.getCheckpoints(), manifest.stats);
        if (thin) this.log(`Manifest looks thinner than the stored checkpoint (${thin}) — skipping checkpoint update`);
        else this.storeCheckpoints([this.checkpointOf(chosen, manifest), ...this.getCheckpoints()]);
      }
      const remoteTs = manifest?.timestamp ?? chosen.created_at;
      this.set({ remoteBackup: manifest ? this.remoteInfo(manifest) : null });
      if (hasMeaningfulData(read) && lastTs > 0 && lastTs >= remoteTs) {
        this.log('Local data is current — auto-dismissing');
        this.setFlags(user.pubkey);
        this.set({ status: 'idle', checkSettled: true });
        return remoteTs;
      }
      this.set({
        status: 'found',
        message: `Restore point from ${relativeAgo(chosen.created_at, this.nowSecs())}`,
        checkSettled: true,
      });
      return remoteTs;
    } catch (err) {
      this.checkFailed = true;
      this.log(`Check failed: ${errText(err)}`, true);
      this.set({ status: 'idle', checkSettled: true });
      return null;
    }
  }

  /** The newest manifest found by the last check (for tests and the screens). */
  foundManifest(): Found | null {
    return this.found;
  }

  dismissRemoteBackup(): void {
    const user = this.deps.getUser();
    this.found = null;
    this.set({ remoteBackup: null, status: 'idle' });
    if (user) this.setFlags(user.pubkey);
  }

  // ---- restoring -----------------------------------------------------------------

  private async unwrap(user: BackupUser, wrapped: string, method: string): Promise<string> {
    const hit = this.keyCache.get(wrapped);
    if (hit) return hit;
    const key = await withTimeout(
      unwrapKey(user.signer, user.pubkey, wrapped, method),
      20_000,
      'Signer timed out unwrapping the backup key — it may still answer; retry in a moment',
    );
    this.keyCache.set(wrapped, key);
    while (this.keyCache.size > KEY_CACHE_MAX) {
      const first = this.keyCache.keys().next().value;
      if (first === undefined) break;
      this.keyCache.delete(first);
    }
    return key;
  }

  /** Downloads, checks and decrypts a current-form backup; the snapshot text. */
  private async fetchV4(
    user: BackupUser,
    src: { blossomUrl: string; blossomHash?: string; blossomServers?: string[]; wrappedKey: string; signerMethod: string },
    checkpoint: boolean,
  ): Promise<string> {
    if (this.deps.relayListLoaded) await withTimeout(this.deps.relayListLoaded(), 5_000, 'relay list').catch(() => undefined);
    const urls = blobCandidates(src.blossomUrl, src.blossomHash, [
      src.blossomServers ?? [],
      backupServers(idbGetSync(K.BLOSSOM_SERVERS)),
      BUILT_IN_BLOSSOM_SERVERS,
    ]);
    const got = await downloadBlob(
      urls,
      this.deps.fetch,
      checkpoint ? 15_000 : 30_000,
      (l) => this.log(l),
      (u) => (checkpoint ? `Fetching checkpoint from ${u}...` : `Downloading from ${hostOf(u)}...`),
    );
    if (got.text === null) {
      if (checkpoint) throw new Error('Could not download backup from any Blossom server');
      throw new Error(
        `Could not download the backup from any Blossom server (tried: ${got.tried.length ? got.tried.join(', ') : 'none reachable'})`,
      );
    }
    if (src.blossomHash && sha256Hex(got.text) !== src.blossomHash) {
      throw new Error(checkpoint ? CHECKPOINT_INTEGRITY_FAILED : INTEGRITY_FAILED);
    }
    if (checkpoint) this.set({ message: 'Decrypting...' });
    if (!src.wrappedKey) throw new Error('Manifest missing wrappedKey');
    const key = await this.unwrap(user, src.wrappedKey, src.signerMethod);
    return decryptText(got.text, key);
  }

  private async fetchLegacy(user: BackupUser, m: Manifest & { kind: 'legacy' }): Promise<string> {
    const tags = Array.from({ length: m.chunks }, (_, i) => chunkTag(i));
    const events = await this.readBackup(
      user.pubkey,
      { kinds: [MANIFEST_KIND], authors: [user.pubkey], '#d': tags, limit: Math.max(1, m.chunks * 2) },
      'backup chunks',
      { extra: m.relays, overallMs: 20_000, perRelayMs: 8_000 },
    );
    const byTag = new Map<string, NostrEvent>();
    for (const e of events) if (!byTag.has(dTagOf(e))) byTag.set(dTagOf(e), e);
    const missing = tags.map((t, i) => (byTag.has(t) ? -1 : i)).filter((i) => i >= 0);
    if (missing.length > 0) {
      this.set({ status: 'restore-error', message: `Restore failed: missing chunks ${missing.join(', ')}` });
      throw new Error(`This is an old chunked backup and ${missing.length} chunk(s) are missing from your relays.`);
    }
    const key = m.encryption === 'aes-gcm' && m.wrappedKey ? await this.unwrap(user, m.wrappedKey, m.signerMethod ?? 'nip44') : null;
    const parts: string[] = [];
    for (let i = 0; i < tags.length; i++) {
      const content = (byTag.get(tags[i] as string) as NostrEvent).content;
      if (key) {
        try {
          parts.push(await decryptText(content, key));
        } catch (err) {
          throw new Error(`Chunk ${i} decryption failed (${err instanceof Error ? err.name : 'Error'}). The backup may need to be re-saved.`);
        }
      } else if (m.signerMethod === 'nip44' && user.signer.nip44) {
        parts.push(await user.signer.nip44.decrypt(user.pubkey, content));
      } else if (user.signer.nip04) {
        parts.push(await user.signer.nip04.decrypt(user.pubkey, content));
      } else {
        throw new Error(NO_NIP44);
      }
    }
    return parts.join('');
  }

  private localSnapshot(): StorageSnapshot {
    const keys: Record<string, string | null> = {};
    for (const k of BACKUP_KEY_LIST) keys[k] = idbGetSync(k);
    return { keys, savedAt: this.lastBackupTs(), tombstones: getStoredTombstones() };
  }

  /** Writes a restored configuration member by member: an invalid member keeps this device's own. */
  private writeRestoredConfig(text: string): void {
    const checked = restoredConfigText(text, idbGetSync(K.APP_CONFIG));
    if (checked === null) {
      this.log('Restored app configuration is not a configuration object — keeping this device\'s own', true);
      return;
    }
    if (checked !== text) this.log('Restored app configuration had invalid members — kept this device\'s own for those', true);
    idbSetSync(K.APP_CONFIG, checked);
  }

  /** Writes a merge result; the number of keys changed and the removal summary. */
  private applyMerge(remote: StorageSnapshot, label: string): { changed: number; localAhead: boolean } {
    const local = this.localSnapshot();
    const localAhead = hasItemsMissingFrom(local, remote);
    const merged = mergeSnapshots(local, remote);
    const templates: Array<[string, string | null]> = [];
    withoutTombstoneRecording(() => {
      for (const key of merged.changedKeys) {
        if (!BACKUP_KEY_LIST.includes(key)) continue;
        const v = merged.keys[key] ?? null;
        if (key === K.IMAGE_PROXY_TEMPLATE || key === K.TITLE_PROXY_TEMPLATE) {
          templates.push([key, v]);
          continue;
        }
        if (v === null) idbRemoveSync(key);
        else if (key === K.APP_CONFIG) this.writeRestoredConfig(v);
        else idbSetSync(key, v);
      }
    });
    importTombstones(merged.tombstones);
    for (const [key, v] of templates) this.deps.applyProxyTemplate?.(key, v);
    const changed = merged.changedKeys.filter((k) => BACKUP_KEY_LIST.includes(k)).length;
    this.log(`${label}: ${changed} keys changed, ${merged.removals.length} keys had removals`);
    if (merged.removals.length > 0) {
      this.log(`Applied removals from another device: ${merged.removals.map((r) => `${r.key}×${r.ids.length}`).join(', ')}`);
    }
    return { changed, localAhead };
  }

  private readerOf(snapshot: StorageSnapshot): KeyReader {
    return (key) => snapshot.keys[key] ?? null;
  }

  /** Applies the backup the last check found. */
  async loadRemoteBackup(opts: { silent?: boolean; askOnRemovals?: boolean } = {}): Promise<LoadResult> {
    const silent = opts.silent ?? false;
    const user = this.deps.getUser();
    const fail = (error: string): LoadResult => ({ applied: false, error });
    if (!user) return fail('Not signed in.');
    const found = this.found;
    if (!found) return fail('No backup metadata was loaded to restore from.');
    if (this.storedAccountDiffers(user.pubkey)) return fail('An account switch is in progress.');
    const lock = this.takeLock('restore');
    if (!lock) return fail('Another restore was already running.');
    const epoch = this.epoch;
    try {
      if (await this.deps.unprotected()) {
        this.log(PROXY_PAUSE, true);
        return fail(PROXY_PAUSE);
      }
      if (!silent) this.set({ status: 'restoring' });
      const m = found.manifest;
      if (silent) {
        const explicit = parseExplicit(idbGetSync(K.LAST_EXPLICIT_RESTORE));
        const ts = m?.timestamp ?? found.event.created_at;
        if (
          explicit &&
          explicit.id !== found.event.id &&
          !(this.lastBackupTs() > explicit.timestamp) &&
          !(ts > explicit.decidedAt)
        ) {
          const text =
            'A different backup exists on the relays but conflicts with a restore you chose explicitly. Use Sync from another device to review it.';
          this.log(`Background sync suppressed: ${text}`);
          return fail(text);
        }
        if (!m) return fail('The backup manifest could not be read this round (the signer did not answer).');
      }
      if (!m) throw new Error('The backup manifest could not be read.');
      const text =
        m.kind === 'v4'
          ? await this.fetchV4(user, m, false)
          : await this.fetchLegacy(user, m);
      let remote: StorageSnapshot;
      try {
        remote = parseSnapshot(text);
      } catch {
        throw new Error('Backup data is corrupt. Make a fresh backup from your computer first, then restore.');
      }
      if (m.kind === 'v4' && !snapshotMatchesManifest(remote.savedAt, m.timestamp)) {
        throw new Error(snapshotMismatchText(remote.savedAt, m.timestamp));
      }
      if (!snapshotHasAny(remote, BACKUP_KEY_LIST)) {
        throw new Error(
          'This backup contains no data (saved by a build with a broken serializer) — nothing to merge. Restore an older checkpoint.',
        );
      }
      const dry = mergeSnapshots(this.localSnapshot(), remote);
      const tally = tallyRemovals(dry.removals);
      if (opts.askOnRemovals && mergeNeedsConsent(tally)) {
        const n = guardedRemovals(tally);
        const note = this.unresponsiveNote();
        this.set({
          status: 'found',
          message: `A newer backup is waiting — applying it would remove ${n} item(s), so it needs your confirmation${note ? `. Note: ${note}` : ''}`,
        });
        if (n !== this.lastHeld) this.log(`Sync paused: merge would remove ${n} guarded item(s) — leaving it for the user to confirm`);
        this.lastHeld = n;
        return { applied: false, heldRemovals: n };
      }
      if (opts.askOnRemovals && tally.saved > 25) this.dispatch('sorvaline:sync-notice', { kind: 'saved-cleanup', count: tally.saved });
      if (epoch !== this.epoch || this.deps.getUser()?.pubkey !== user.pubkey) throw new Error('An account switch interrupted the restore.');
      const { changed, localAhead } = this.applyMerge(remote, 'Merged');
      const ts = m.timestamp;
      idbSetSync(K.LAST_BACKUP_TS, String(ts));
      idbSetSync(K.LAST_CHUNK_COUNT, m.kind === 'v4' ? '0' : String(m.chunks));
      idbSetSync(LAST_SYNCED_MANIFEST_ID_KEY, found.event.id);
      if (localAhead) {
        this.log('Local content not yet in cloud — auto-save will push the merged state');
        this.recordSavedState(this.readerOf(remote));
      } else {
        this.recordSavedState(read);
      }
      this.setFlags(user.pubkey);
      this.lastHeld = -1;
      this.set({ lastBackupTs: ts, remoteBackup: null });
      if (silent) {
        this.log(`Background sync merged ${changed} keys`);
        this.set({ status: 'idle' });
      } else {
        this.set({ status: 'restored', message: `Restored ${changed} keys` });
        setTimeout(() => {
          if (this.state.status === 'restored') this.set({ status: 'idle' });
        }, 3_000);
      }
      return { applied: true };
    } catch (err) {
      const text = errText(err);
      this.log(`Restore failed: ${text}`, true);
      if (!silent) this.set({ status: 'restore-error', message: `Restore failed: ${text}` });
      return fail(text);
    } finally {
      this.releaseLock('restore', lock);
    }
  }

  /** "Sync from another device". */
  async syncFromRemote(): Promise<SyncResult> {
    const localTs = this.lastBackupTs();
    const user = this.deps.getUser();
    if (!user) return { status: 'error', remoteTs: null, localTs, detail: 'Not signed in.' };
    if (this.isBusy()) {
      return { status: 'error', remoteTs: null, localTs, detail: 'A backup operation is already running — try again in a moment.' };
    }
    try {
      const remoteTs = await this.checkRemoteBackup(true);
      const found = this.found;
      if (remoteTs === null || this.state.status !== 'found') {
        if (found) {
          const saved = backupStats(read).savedForLater;
          const dismissed = backupStats(read).dismissed;
          return {
            status: 'up-to-date',
            remoteTs: found.event.created_at,
            localTs,
            detail: `This device already merged that backup and holds ${saved} saved notes and ${dismissed} dismissed.`,
          };
        }
        if (this.checkFailed) {
          return {
            status: 'error',
            remoteTs: null,
            localTs,
            detail: 'Could not complete the relay check — see the backup log. Your relays may be unreachable right now.',
          };
        }
        return { status: 'none-found', remoteTs: null, localTs, detail: '' };
      }
      const r = await this.loadRemoteBackup({ askOnRemovals: true });
      if (r.applied) return { status: 'merged', remoteTs, localTs, detail: '' };
      if (r.heldRemovals !== undefined) {
        return {
          status: 'held',
          remoteTs,
          localTs,
          detail: `That backup would remove ${r.heldRemovals} items this device still has, so nothing was applied.`,
        };
      }
      return { status: 'error', remoteTs, localTs, detail: r.error ?? 'The backup was found but could not be applied — see the backup log.' };
    } catch (err) {
      return {
        status: 'error',
        remoteTs: null,
        localTs,
        detail:
          err instanceof AggregateError
            ? 'No relay answered the backup query. Your relays may be slow or unreachable — wait a moment and try again.'
            : errText(err),
      };
    }
  }

  private dispatch(name: string, detail: unknown): void {
    if (this.deps.dispatch) this.deps.dispatch(name, detail);
    else if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(name, { detail }));
  }

  // ---- checkpoints -----------------------------------------------------------------

  renameCheckpoint(index: number, name: string): void {
    const list = this.getCheckpoints();
    const c = list[index];
    if (!c) return;
    const trimmed = name.trim();
    list[index] = trimmed ? { ...c, name: trimmed } : (({ name: _n, ...rest }) => rest)(c);
    this.storeCheckpoints(list);
  }

  /**
   * Removes a checkpoint from the list. A deletion request goes out only when
   * a newer manifest with the same "d" tag is known, and names only the event:
   * an address deletion (or deleting the newest) would remove the live backup.
   */
  async deleteCheckpoint(eventId: string): Promise<void> {
    const list = this.getCheckpoints();
    const target = list.find((c) => c.eventId === eventId);
    if (!target) return;
    this.storeCheckpoints(list.filter((c) => c.eventId !== eventId));
    const user = this.deps.getUser();
    if (!user) return;
    const newerKnown =
      list.some((c) => c.eventId !== eventId && c.dTag === target.dTag && c.timestamp > target.timestamp) ||
      (this.found !== null &&
        this.found.event.id !== eventId &&
        dTagOf(this.found.event) === target.dTag &&
        this.found.event.created_at > target.timestamp);
    if (!newerKnown) {
      this.log(`Checkpoint ${eventId.slice(0, 8)} removed from the list; it is the newest of its slot, so no deletion was sent`);
      return;
    }
    if (await this.deps.unprotected()) return;
    try {
      const ev = await user.signer.signEvent({
        kind: 5,
        content: 'checkpoint deleted',
        tags: [['e', eventId]],
        created_at: this.nowSecs(),
      });
      const { primary, fallback } = this.relaySets(user.pubkey);
      await Promise.all([...primary, ...fallback].slice(0, 5).map((u) => this.deps.io.send(u, ev, 5_000).catch(() => undefined)));
    } catch {
      // failures are ignored
    }
  }

  /** Restores a checkpoint, merged into the current state or replacing the keys it holds. */
  async loadCheckpoint(
    cp: Checkpoint,
    mode: 'merge' | 'replace',
    source: 'user' | 'auto' = 'user',
  ): Promise<{ ok: boolean; restoredCount?: number; error?: string }> {
    const user = this.deps.getUser();
    if (!user) return { ok: false, error: 'Not signed in.' };
    if (this.storedAccountDiffers(user.pubkey)) return { ok: false, error: 'An account switch is in progress.' };
    const lock = this.takeLock('restore');
    if (!lock) {
      this.set({ status: 'restore-error', message: 'Restore failed: Another restore was already running.' });
      return { ok: false, error: 'Another restore was already running.' };
    }
    const epoch = this.epoch;
    try {
      if (await this.deps.unprotected()) {
        this.log(PROXY_PAUSE, true);
        return { ok: false, error: PROXY_PAUSE };
      }
      this.set({ status: 'restoring', message: 'Saving current state before restoring...' });
      if (this.lastBackupTs() > cp.timestamp) {
        this.log('Current state is newer than checkpoint — auto-saving before restore...');
        const r = await this.autoSave(lock).catch((err: unknown) => errText(err));
        if (r !== 'saved' && r !== 'skipped') this.log(`Pre-restore auto-save failed (continuing): ${this.state.lastError ?? r}`);
      }
      this.set({ status: 'restoring', message: 'Restoring from checkpoint...' });
      const text = await this.fetchV4(user, cp, true);
      let snap: StorageSnapshot;
      try {
        snap = parseSnapshot(text);
      } catch {
        throw new Error('Backup data is corrupt. Make a fresh backup from your computer first, then restore.');
      }
      if (epoch !== this.epoch || this.deps.getUser()?.pubkey !== user.pubkey) throw new Error('An account switch interrupted the restore.');
      let count: number;
      let localAhead = false;
      if (mode === 'merge') {
        if (!snapshotHasAny(snap, BACKUP_KEY_LIST)) {
          throw new Error('This backup contains no data (saved by a build with a broken serializer) — nothing to merge. Restore an older checkpoint.');
        }
        const r = this.applyMerge(snap, 'Checkpoint merged');
        count = r.changed;
        localAhead = r.localAhead;
      } else {
        if (!snapshotHasAny(snap, BACKUP_KEY_LIST)) {
          throw new Error(
            'This backup contains no data (saved by a build with a broken serializer) — refusing to restore it. Pick an older checkpoint.',
          );
        }
        const written: Array<[string, string]> = [];
        for (const k of BACKUP_KEY_LIST) {
          const v = snap.keys[k];
          if (typeof v === 'string') written.push([k, v]);
        }
        withoutTombstoneRecording(() => {
          for (const [k, v] of written) {
            if (k === K.IMAGE_PROXY_TEMPLATE || k === K.TITLE_PROXY_TEMPLATE) this.deps.applyProxyTemplate?.(k, v);
            else if (k === K.APP_CONFIG) this.writeRestoredConfig(v);
            else idbSetSync(k, v);
          }
        });
        count = written.length;
        this.log(`Deserialized: ${count} keys written to IDB`);
        this.log(`Checkpoint restored (replace): ${count} keys`);
      }
      if (localAhead) {
        this.log('Local content not yet in this checkpoint — auto-save will push the merged state');
        this.recordSavedState(this.readerOf(snap));
      } else {
        this.recordSavedState(read);
      }
      const ts = mode === 'replace' ? cp.timestamp : Math.max(cp.timestamp, this.lastBackupTs());
      idbSetSync(K.LAST_BACKUP_TS, String(ts));
      if (mode === 'merge') idbSetSync(LAST_SYNCED_MANIFEST_ID_KEY, cp.eventId);
      if (source === 'user') {
        idbSetSync(K.LAST_EXPLICIT_RESTORE, JSON.stringify({ id: cp.eventId, timestamp: ts, decidedAt: this.nowSecs() }));
      }
      this.setFlags(user.pubkey);
      this.set({ status: 'restored', message: `Restored ${count} keys`, lastBackupTs: ts });
      this.log('Restore complete');
      setTimeout(() => {
        if (this.state.status === 'restored') this.set({ status: 'idle' });
      }, 3_000);
      return { ok: true, restoredCount: count };
    } catch (err) {
      const text = errText(err);
      this.log(`Checkpoint restore failed: ${text}`, true);
      this.set({ status: 'restore-error', message: `Restore failed: ${text}` });
      return { ok: false, error: text };
    } finally {
      this.releaseLock('restore', lock);
    }
  }

  isScanning(): boolean {
    return this.scanRunning;
  }

  /** Searches the relays for older manifests and adds them as checkpoints. */
  async scanOlderStates(): Promise<void> {
    const user = this.deps.getUser();
    if (!user || this.scanRunning) return;
    this.scanRunning = true;
    this.set({ scanning: true });
    this.log('Scanning relays for older backup states...');
    try {
      await idbReady;
      const events = await this.readBackup(
        user.pubkey,
        { kinds: [MANIFEST_KIND], authors: [user.pubkey], limit: 20 },
        'older backup states',
        { overallMs: 20_000, perRelayMs: 8_000 },
      );
      const manifests = events.filter((e) => {
        const d = dTagOf(e);
        return (d === BACKUP_TAG || d.startsWith(`${BACKUP_TAG}:`)) && d !== WARMUP && !/^sorvaline:backup:\d+$/.test(d);
      });
      this.log(`Found ${manifests.length} total backup manifests`);
      const found: Checkpoint[] = [];
      let unresponsive = false;
      for (const e of manifests.slice(0, 20)) {
        try {
          let m: Manifest | null;
          if (unresponsive) {
            const cached = isPlaintextManifest(e.content) ? e.content : this.cachedManifestText(e.id);
            m = cached ? parseManifest(cached) : null;
          } else {
            m = await this.readManifest(user, e, 10_000);
          }
          if (m?.kind === 'v4') found.push(this.checkpointOf(e, m));
        } catch (err) {
          if (err instanceof TimeoutError && !unresponsive) {
            unresponsive = true;
            this.log('Signer unresponsive — skipping remaining manifest decrypts this scan', true);
          }
        }
      }
      const before = this.getCheckpoints().length;
      this.storeCheckpoints([...this.getCheckpoints(), ...found]);
      this.log(`Discovered: ${found.length}, existing: ${before} → ${this.getCheckpoints().length} after dedup`);
    } catch (err) {
      this.log(`Scan failed: ${errText(err)}`, true);
    } finally {
      this.scanRunning = false;
      this.set({ scanning: false });
    }
  }

  // ---- device logs -----------------------------------------------------------------

  async publishDebugLog(): Promise<{ published: number; error?: string }> {
    const user = this.deps.getUser();
    if (!user) return { published: 0, error: 'Not signed in.' };
    if (!user.signer.nip44) return { published: 0, error: 'Signer does not support NIP-44 encryption.' };
    if (await this.deps.unprotected()) return { published: 0, error: PROXY_PAUSE };
    try {
      const deviceId = this.deviceId();
      const record: DeviceLog = {
        deviceId,
        platform: this.deps.platform ?? 'web',
        savedAt: this.nowSecs(),
        lines: this.state.logs,
      };
      const content = await user.signer.nip44.encrypt(user.pubkey, JSON.stringify(record));
      const ev = await user.signer.signEvent({
        kind: MANIFEST_KIND,
        content,
        tags: [['d', `${DEBUG_LOG_TAG}:${deviceId}`]],
        created_at: record.savedAt,
      });
      const sent = await this.publishEverywhere(user.pubkey, ev, 'debug log');
      const n = sent.relays.length + (sent.pool ? 1 : 0);
      this.log(`Debug log published to ${n} relay target(s)`);
      return { published: n };
    } catch (err) {
      this.log(`Debug log publish failed: ${errText(err)}`, true);
      return { published: 0, error: errText(err) };
    }
  }

  async fetchDeviceDebugLogs(): Promise<DeviceLog[]> {
    const user = this.deps.getUser();
    if (!user) return [];
    const events = await this.readBackup(
      user.pubkey,
      { kinds: [MANIFEST_KIND], authors: [user.pubkey], limit: 20 },
      'device logs',
      { overallMs: 20_000, perRelayMs: 8_000 },
    );
    const newest = new Map<string, NostrEvent>();
    for (const e of events) {
      const d = dTagOf(e);
      if (!d.startsWith(`${DEBUG_LOG_TAG}:`) || newest.has(d)) continue;
      newest.set(d, e);
    }
    const out: DeviceLog[] = [];
    for (const e of newest.values()) {
      try {
        if (!user.signer.nip44) throw new Error(NO_NIP44);
        const text = await withTimeout(user.signer.nip44.decrypt(user.pubkey, e.content), 10_000, 'signer timed out');
        const v = JSON.parse(text) as Partial<DeviceLog>;
        out.push({
          deviceId: typeof v.deviceId === 'string' ? v.deviceId : '',
          platform: typeof v.platform === 'string' ? v.platform : 'unknown',
          savedAt: typeof v.savedAt === 'number' ? v.savedAt : e.created_at,
          lines: Array.isArray(v.lines) ? v.lines.filter((l): l is string => typeof l === 'string') : [],
        });
      } catch (err) {
        this.log(`Debug log decrypt failed for ${e.id.slice(0, 8)}: ${errText(err)}`, true);
      }
    }
    return out.sort((a, b) => b.savedAt - a.savedAt);
  }
}

const WARMUP = `${BACKUP_TAG}:warmup`;

function parseExplicit(text: string | null): { id: string; timestamp: number; decidedAt: number } | null {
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

export { boardNames };
