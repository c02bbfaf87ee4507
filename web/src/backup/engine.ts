// The backup module: saving the user's settings and lists as an encrypted
// blob on Blossom servers announced by an encrypted manifest, finding and
// merging the newest one from other devices, and the checkpoints.
// The engine itself is built in floors: engineBase (state, lock), engineIo (relays,
// Blossom, manifests), engineSave, engineRestore, and here the checkpoints and device logs.
import { errorText } from '../bridge';
import type { NostrEvent } from '@nostrify/types';
import {
  LAST_SYNCED_MANIFEST_ID_KEY,
  idbReady,
  idbSetSync,
  snapshotHasAny,
  withoutTombstoneRecording,
  type StorageSnapshot,
} from '../storage';
import {
  BACKUP_KEY_LIST,
  BACKUP_TAG,
  DEBUG_LOG_TAG,
  MANIFEST_KIND,
  NO_NIP44,
  PROXY_PAUSE,
  boardNames,
  dTagOf,
  isPlaintextManifest,
  parseManifest,
  parseSnapshot,
  type Manifest,
} from './format';
import {
  type Checkpoint,
} from './checkpoints';

import {
  CHECK_SHARE_MS, K, LOCK_STALE_MS, MANIFEST_CACHE_KEY, TimeoutError, WARMUP,
  read, withTimeout,
  type DeviceLog,
} from './engineBase';
import { EngineRestore } from './engineRestore';

export { CHECK_SHARE_MS, LOCK_STALE_MS, MANIFEST_CACHE_KEY };
export type {
  AutoSaveResult, BackupDeps, BackupState, BackupStatus, BackupUser, DeviceLog, IndicatorState, LoadResult, RemoteBackupInfo, SyncResult,
} from './engineBase';

export class BackupEngine extends EngineRestore {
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
        const r = await this.autoSave(lock).catch((err: unknown) => errorText(err));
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
      const text = errorText(err);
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
      this.log(`Scan failed: ${errorText(err)}`, true);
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
      this.log(`Debug log publish failed: ${errorText(err)}`, true);
      return { published: 0, error: errorText(err) };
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
        this.log(`Debug log decrypt failed for ${e.id.slice(0, 8)}: ${errorText(err)}`, true);
      }
    }
    return out.sort((a, b) => b.savedAt - a.savedAt);
  }
}

export { boardNames };
