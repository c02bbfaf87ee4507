// The backup engine's restore side: the check for a newer backup from another
// device, and downloading, merging and applying it.
import { errorText } from '../bridge';
import type { NostrEvent } from '@nostrify/types';
import {
  BACKUP_CHECKED_LS_PREFIX,
  BACKUP_CHECKED_PREFIX,
  LAST_SYNCED_MANIFEST_ID_KEY,
  SESSION_STORAGE_KEYS,
  getStoredTombstones,
  hasItemsMissingFrom,
  idbGetSync,
  idbReady,
  idbRemoveSync,
  idbSetSync,
  restoredConfigText,
  importTombstones,
  mergeSnapshots,
  snapshotHasAny,
  withoutTombstoneRecording,
  type StorageSnapshot,
} from '../storage';
import {
  BACKUP_KEY_LIST,
  CHECKPOINT_INTEGRITY_FAILED,
  INTEGRITY_FAILED,
  MANIFEST_KIND,
  MANIFEST_TAGS,
  NO_NIP44,
  PROXY_PAUSE,
  backupStats,
  chunkTag,
  decryptText,
  dTagOf,
  guardedRemovals,
  hasMeaningfulData,
  mergeNeedsConsent,
  parseSnapshot,
  relativeAgo,
  sha256Hex,
  snapshotMatchesManifest,
  snapshotMismatchText,
  tallyRemovals,
  unwrapKey,
  type KeyReader,
  type Manifest,
} from './format';
import {
  BUILT_IN_BLOSSOM_SERVERS,
  backupServers,
  blobCandidates,
  downloadBlob,
  hostOf,
} from './blossom';
import {
  pickRestoreCandidate,
  thinnerThan,
} from './checkpoints';

import {
  CHECK_SHARE_MS, K, KEY_CACHE_MAX, TimeoutError,
  parseExplicit, read, withTimeout,
  type BackupUser, type Found, type LoadResult,
  type SyncResult,
} from './engineBase';
import { EngineSave } from './engineSave';

export abstract class EngineRestore extends EngineSave {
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

  protected checkFailed = false;

  protected async runCheck(user: BackupUser, force: boolean): Promise<number | null> {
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
          else this.log(`Decrypt failed: ${errorText(err)}`, true);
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
      this.log(`Check failed: ${errorText(err)}`, true);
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

  protected async unwrap(user: BackupUser, wrapped: string, method: string): Promise<string> {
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
  protected async fetchV4(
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

  protected async fetchLegacy(user: BackupUser, m: Manifest & { kind: 'legacy' }): Promise<string> {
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

  protected localSnapshot(): StorageSnapshot {
    const keys: Record<string, string | null> = {};
    for (const k of BACKUP_KEY_LIST) keys[k] = idbGetSync(k);
    return { keys, savedAt: this.lastBackupTs(), tombstones: getStoredTombstones() };
  }

  /** Writes a restored configuration member by member: an invalid member keeps this device's own. */
  protected writeRestoredConfig(text: string): void {
    const checked = restoredConfigText(text, idbGetSync(K.APP_CONFIG));
    if (checked === null) {
      this.log('Restored app configuration is not a configuration object — keeping this device\'s own', true);
      return;
    }
    if (checked !== text) this.log('Restored app configuration had invalid members — kept this device\'s own for those', true);
    idbSetSync(K.APP_CONFIG, checked);
  }

  /** Writes a merge result; the number of keys changed and the removal summary. */
  protected applyMerge(remote: StorageSnapshot, label: string): { changed: number; localAhead: boolean } {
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

  protected readerOf(snapshot: StorageSnapshot): KeyReader {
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
      const text = errorText(err);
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
            : errorText(err),
      };
    }
  }

  protected dispatch(name: string, detail: unknown): void {
    if (this.deps.dispatch) this.deps.dispatch(name, detail);
    else if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(name, { detail }));
  }

}
