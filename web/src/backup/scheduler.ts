// When the automatic save runs (after changes settle, on leaving, a safety
// poll) and when the page looks for a newer backup from other devices.
import type { AutoSaveResult, BackupEngine } from './engine';

export const COOLDOWN_MS = 120_000;
export const FLOOR_MS = 10_000;
export const QUIET_MS = 3_000;
export const SAFETY_POLL_MS = 60_000;
export const REPEAT_NOTICE_MS = 600_000;

export interface Notify {
  (title: string, description: string, variant?: 'default' | 'destructive'): void;
}

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** The notice for an automatic save's result, or null. */
export function autoSaveNotice(
  result: AutoSaveResult,
  lastError: string | null,
): { kind: string; title: string; description: string } | null {
  switch (result) {
    case 'blocked':
      return {
        kind: result,
        title: 'Auto-save paused',
        description: `${lastError ?? 'Local data looks smaller than your last backup, so auto-save is holding off to avoid overwriting it.'} Use Save now in the backup menu to save anyway.`,
      };
    case 'no-servers':
      return {
        kind: result,
        title: 'Backup not saved — no storage server accepted it',
        description: `${lastError ?? 'Every configured Blossom server refused the upload.'} Check your Blossom servers in Advanced Settings; the app keeps retrying.`,
      };
    case 'no-relays':
      return {
        kind: result,
        title: 'Backup stored, but not announced',
        description: `${lastError ?? 'No relay accepted the backup manifest.'} Your data reached storage, but other devices can’t discover it until a relay accepts the manifest. Check your relays in Advanced Settings.`,
      };
    case 'error':
      return {
        kind: result,
        title: 'Backup error',
        description: lastError
          ? `${lastError} — use the backup menu to retry or download a local copy.`
          : 'Something went wrong while saving. Use the backup menu to retry or download a local copy.',
      };
    default:
      return null;
  }
}

export class AutoSaveScheduler {
  private timer: unknown = null;
  private startedAt: number;
  private lastNotice = new Map<string, number>();
  private poll: unknown = null;
  private stopped = false;

  constructor(
    private engine: BackupEngine,
    private notify: Notify,
    private clock: Clock = realClock,
    private onSaved: () => void = () => {},
  ) {
    this.startedAt = clock.now();
  }

  start(): void {
    const tick = () => {
      if (this.stopped) return;
      if (this.timer === null && this.engine.hasUnsavedChanges()) {
        this.engine.setIndicator('unsaved');
        void this.attempt('safety-poll');
      }
      this.poll = this.clock.setTimeout(tick, SAFETY_POLL_MS);
    };
    this.poll = this.clock.setTimeout(tick, SAFETY_POLL_MS);
    if (this.engine.hasUnsavedChanges()) void this.attempt('mount');
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    if (this.poll !== null) this.clock.clearTimeout(this.poll);
    this.timer = null;
  }

  /** Replaces the pending timer. */
  schedule(reason: string, ms: number): void {
    if (this.stopped) return;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.attempt(reason);
    }, ms);
  }

  /** A watched key changed. */
  dirty(key: string): void {
    if (!this.engine.hasUnsavedChanges()) return;
    this.engine.setIndicator('unsaved');
    console.log(`[AutoSave] dirty (${key}), will save in ${QUIET_MS / 1000}s of quiet`);
    this.schedule(`dirty:${key}`, QUIET_MS);
  }

  /** Leaving the page or going to the background: save at once, past the cooldown. */
  leaving(message: string): void {
    if (this.clock.now() - this.startedAt < COOLDOWN_MS || !this.engine.hasUnsavedChanges()) return;
    console.log(message);
    void this.attempt('background', true);
  }

  async attempt(reason: string, noFloor = false): Promise<AutoSaveResult | null> {
    const status = this.engine.getState().status;
    if (status === 'restoring' || status === 'restored') {
      console.log(`[AutoSave] skip (${reason}): backup ${status}, waiting for restore to complete`);
      return null;
    }
    const now = this.clock.now();
    const sinceStart = now - this.startedAt;
    if (!noFloor && sinceStart < COOLDOWN_MS) {
      console.log(`[AutoSave] defer (${reason}): ${Math.round(sinceStart / 1000)}s since page load, will fire at cooldown end`);
      this.schedule(`${reason}→cooldown-end`, COOLDOWN_MS - sinceStart + 250);
      return null;
    }
    const sinceUpload = now - this.engine.lastBackupTs() * 1000;
    if (!noFloor && sinceUpload < FLOOR_MS) {
      console.log(`[AutoSave] defer (${reason}): ${Math.round(sinceUpload / 1000)}s since last upload, will fire at floor expiry`);
      this.schedule(`${reason}→floor-end`, FLOOR_MS - sinceUpload + 250);
      return null;
    }
    if (!this.engine.hasUnsavedChanges()) {
      console.log(`[AutoSave] nothing to save (${reason})`);
      return null;
    }
    console.log(`[AutoSave] triggering (${reason})`);
    const result = await this.engine.autoSaveBackup();
    this.report(result);
    return result;
  }

  private report(result: AutoSaveResult): void {
    if (result === 'saved') {
      this.engine.setIndicator('saved');
      this.onSaved();
      if (this.engine.takeSavedCleanupNotice()) {
        this.notify(
          'Saved notes cleaned up',
          'Looks like you just cleaned your Saved for Later notes — if not, something may be wrong. Checkpoints in the backup menu can restore an earlier state.',
        );
      }
      return;
    }
    if (result === 'skipped') {
      console.log('[AutoSave] skipped (nothing to save)');
      return;
    }
    this.engine.setIndicator(result === 'blocked' ? 'unsaved' : 'error');
    const notice = autoSaveNotice(result, this.engine.getState().lastError);
    if (!notice) return;
    const noNip44 = this.engine.getState().lastError?.includes('does not support NIP-44') ?? false;
    if (noNip44 && !this.engine.takeNoNip44Notice()) return;
    const last = this.lastNotice.get(notice.kind);
    const now = this.clock.now();
    if (last !== undefined && now - last < REPEAT_NOTICE_MS) {
      console.log(`[AutoSave] suppressing repeat failure toast (${notice.kind})`);
      return;
    }
    this.lastNotice.set(notice.kind, now);
    this.notify(notice.title, notice.description, result === 'blocked' ? 'default' : 'destructive');
  }
}

export const SYNC_TICK_MS = 30_000;
export const SYNC_IDLE_AFTER = 3;
export const SYNC_IDLE_GAP_MS = 300_000;
export const SYNC_STUCK_MS = 90_000;
export const SYNC_MIN_GAP_MS = 20_000;

/** Background cloud sync: looks for a newer backup and merges it silently (guarded). */
export class CloudSync {
  private emptyChecks = 0;
  private lastStart = 0;
  private running: { at: number } | null = null;
  private statusSince = { status: '', at: 0 };
  private tickTimer: unknown = null;
  private stopped = false;

  constructor(
    private engine: BackupEngine,
    private clock: Clock = realClock,
    private hidden: () => boolean = () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  ) {}

  get idle(): boolean {
    return this.emptyChecks >= SYNC_IDLE_AFTER;
  }

  resetIdle(): void {
    this.emptyChecks = 0;
  }

  start(): void {
    const tick = () => {
      if (this.stopped) return;
      void this.trigger();
      this.tickTimer = this.clock.setTimeout(tick, SYNC_TICK_MS);
    };
    this.tickTimer = this.clock.setTimeout(tick, SYNC_TICK_MS);
    this.clock.setTimeout(() => void this.trigger('login'), 4_000);
  }

  stop(): void {
    this.stopped = true;
    if (this.tickTimer !== null) this.clock.clearTimeout(this.tickTimer);
  }

  /** A trigger; one with a reason leaves the idle state. */
  async trigger(reason?: string): Promise<void> {
    if (this.stopped) return;
    const now = this.clock.now();
    if (reason) this.emptyChecks = 0;
    if (!reason && this.idle) {
      if (now - this.lastStart < SYNC_IDLE_GAP_MS) return;
      console.log('[cloudSync] idle heartbeat check');
    }
    if (this.hidden()) return;
    if (this.running) {
      if (now - this.running.at < SYNC_STUCK_MS) return;
      console.log('[cloudSync] previous sync never settled — starting a fresh one');
    }
    const status = this.engine.getState().status;
    if (status !== this.statusSince.status) this.statusSince = { status, at: now };
    if (status === 'restoring' || status === 'checking') {
      if (now - this.statusSince.at < SYNC_STUCK_MS) return;
      console.log(`[cloudSync] backupStatus stuck at '${status}' — syncing anyway`);
    }
    if (now - this.lastStart < SYNC_MIN_GAP_MS) return;
    this.lastStart = now;
    const mine = { at: now };
    this.running = mine;
    try {
      const remote = await Promise.race([
        this.engine.checkRemoteBackup(true),
        new Promise<'late'>((r) => this.clock.setTimeout(() => r('late'), SYNC_STUCK_MS)),
      ]);
      if (remote === 'late' || remote === null || this.engine.getState().status !== 'found') {
        if (remote !== 'late') this.emptyChecks += 1;
        return;
      }
      this.emptyChecks = 0;
      console.log(`[cloudSync] cloud manifest ${new Date(remote * 1000).toISOString()} not yet merged here — merging`);
      this.engine.setMerging(true);
      await new Promise<void>((r) => this.clock.setTimeout(r, 100));
      await this.engine.loadRemoteBackup({ silent: true, askOnRemovals: true });
    } catch (err) {
      console.warn('[cloudSync] sync failed (will retry):', err);
    } finally {
      this.engine.setMerging(false);
      if (this.running === mine) this.running = null;
    }
  }
}
