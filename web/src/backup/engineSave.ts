// The backup engine's saves: the upload and manifest steps, the save on request
// and the automatic save with its guards.
import { errorText } from '../bridge';
import type { NostrEvent } from '@nostrify/types';
import {
  LAST_SYNCED_MANIFEST_ID_KEY,
  getStoredTombstones,
  idbGetSync,
  idbSetSync,
  isIdbHealthy,
} from '../storage';
import {
  AUTO_TAG,
  MANIFEST_KIND,
  NO_NIP44,
  NO_NIP44_SAVE,
  PROXY_PAUSE,
  buildManifest,
  chunkTag,
  dTagOf,
  encryptText,
  hasMeaningfulData,
  serializeSnapshot,
  shrinkGuard,
  slotTag,
  wrapKey,
  type Manifest,
} from './format';
import {
  backupServers,
  orderServers,
  parseRejects,
  uploadToBlossom,
} from './blossom';
import {
  normalizeCheckpoints,
  parseCheckpoints,
  withAutoCheckpoint,
  type Checkpoint,
} from './checkpoints';

import {
  K,
  read,
  type AutoSaveResult, type BackupUser, type Lock,
} from './engineBase';
import { EngineIo } from './engineIo';

export abstract class EngineSave extends EngineIo {
  // ---- saving ------------------------------------------------------------------

  protected async encryptSnapshot(user: BackupUser): Promise<{ blob: string; wrappedKey: string; savedAt: number }> {
    const savedAt = this.nowSecs();
    const text = serializeSnapshot(read, getStoredTombstones(), savedAt);
    if (!user.signer.nip44) throw new Error(NO_NIP44);
    const { blob, keyHex } = await encryptText(text);
    const wrappedKey = await wrapKey(user.signer, user.pubkey, keyHex);
    return { blob, wrappedKey, savedAt };
  }

  protected serverOrder(): string[] {
    const now = this.now();
    const servers = backupServers(idbGetSync(K.BLOSSOM_SERVERS));
    return orderServers(servers, parseRejects(idbGetSync(K.BLOSSOM_BLOB_REJECTS), now), now);
  }

  protected rememberRefusals(refused: readonly string[]): void {
    if (refused.length === 0) return;
    const now = this.now();
    const map = parseRejects(idbGetSync(K.BLOSSOM_BLOB_REJECTS), now);
    for (const s of refused) map[s] = now;
    idbSetSync(K.BLOSSOM_BLOB_REJECTS, JSON.stringify(map));
  }

  protected async signManifest(user: BackupUser, dTag: string, manifestText: string, createdAt: number): Promise<NostrEvent> {
    if (!user.signer.nip44) throw new Error(NO_NIP44);
    const content = await user.signer.nip44.encrypt(user.pubkey, manifestText);
    return user.signer.signEvent({ kind: MANIFEST_KIND, content, tags: [['d', dTag]], created_at: createdAt });
  }

  protected checkpointOf(event: NostrEvent, m: Manifest & { kind: 'v4' }): Checkpoint {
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

  protected storeCheckpoints(list: Checkpoint[]): void {
    const normal = normalizeCheckpoints(list);
    idbSetSync(K.REMOTE_CHECKPOINTS, JSON.stringify(normal));
    this.set({ checkpoints: normal });
  }

  getCheckpoints(): Checkpoint[] {
    return parseCheckpoints(idbGetSync(K.REMOTE_CHECKPOINTS));
  }

  /** The upload and manifest steps shared by both saves. */
  protected async uploadAndAnnounce(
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
      if (errorText(err) === NO_NIP44) return { ok: false, result: auto ? 'error' : false, error: NO_NIP44_SAVE };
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

  protected afterSave(event: NostrEvent, manifest: Manifest & { kind: 'v4' }, auto: boolean): void {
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

  protected savedSoon(): void {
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
      const text = errorText(err);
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
  protected async autoSave(restoring: Lock | null): Promise<AutoSaveResult> {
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
        err instanceof AggregateError ? 'No relay accepted the backup — check your relay list in Advanced Settings.' : errorText(err);
      this.log(text, true);
      this.set({ lastError: text });
      return 'error';
    } finally {
      this.releaseLock('save', lock);
      if (this.state.status === 'encrypting' || this.state.status === 'saving') this.set({ status: 'idle', message: '' });
    }
  }

}
