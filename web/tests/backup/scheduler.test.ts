// When the automatic save fires, which notices it gives, and the texts of
// the sync and logout results.
import { describe, expect, it, vi } from 'vitest';
import { AutoSaveScheduler, COOLDOWN_MS, FLOOR_MS, QUIET_MS, type Clock } from '../../src/backup/scheduler';
import type { AutoSaveResult, BackupEngine, BackupState } from '../../src/backup/engine';
import { syncNotice } from '../../src/backup/screens/texts';
import { logoutSaveLine, type BackupSaveResult } from '../../src/auth/accounts';

function fakeClock(): Clock & { advance(ms: number): Promise<void> } {
  let now = 1_000_000_000;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let next = 1;
  return {
    now: () => now,
    setTimeout: (fn, ms) => {
      const id = next++;
      timers.push({ at: now + ms, fn, id });
      return id;
    },
    clearTimeout: (id) => {
      timers = timers.filter((t) => t.id !== id);
    },
    async advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        timers = timers.filter((t) => t !== due);
        now = due.at;
        due.fn();
        await Promise.resolve();
      }
      now = end;
    },
  };
}

function fakeEngine(clock: Clock, results: AutoSaveResult[] = []) {
  const state: Partial<BackupState> = { status: 'idle', lastError: null, indicator: 'idle' };
  const calls: number[] = [];
  let unsaved = true;
  let lastTs = 0;
  let cleanup = false;
  const e = {
    getState: () => state as BackupState,
    hasUnsavedChanges: () => unsaved,
    lastBackupTs: () => lastTs,
    setIndicator: (i: BackupState['indicator']) => void (state.indicator = i),
    takeSavedCleanupNotice: () => {
      const was = cleanup;
      cleanup = false;
      return was;
    },
    takeNoNip44Notice: () => true,
    autoSaveBackup: async () => {
      calls.push(clock.now());
      return results.shift() ?? 'saved';
    },
  };
  return {
    engine: e as unknown as BackupEngine,
    calls,
    state,
    set unsaved(v: boolean) {
      unsaved = v;
    },
    set lastTs(v: number) {
      lastTs = v;
    },
    set cleanup(v: boolean) {
      cleanup = v;
    },
  };
}

describe('the auto-save scheduler', () => {
  it('defers to the cooldown end, then to the floor after the last upload, then saves after 3 s of quiet', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const clock = fakeClock();
    const f = fakeEngine(clock);
    const s = new AutoSaveScheduler(f.engine, () => {}, clock);
    const start = clock.now();
    s.dirty('nostr-custom-feeds');
    await clock.advance(QUIET_MS);
    expect(f.calls).toEqual([]);
    await clock.advance(COOLDOWN_MS);
    expect(f.calls).toEqual([start + COOLDOWN_MS + 250]);
    f.lastTs = Math.floor(clock.now() / 1000);
    s.dirty('dismissed-notes');
    await clock.advance(QUIET_MS);
    expect(f.calls).toHaveLength(1);
    await clock.advance(FLOOR_MS);
    expect(f.calls).toHaveLength(2);
    expect(f.state.indicator).toBe('saved');
  });

  it('a new change replaces the pending timer; nothing unsaved means no save', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const clock = fakeClock();
    const f = fakeEngine(clock);
    const s = new AutoSaveScheduler(f.engine, () => {}, clock);
    await clock.advance(COOLDOWN_MS + 1);
    s.dirty('a');
    await clock.advance(2_000);
    s.dirty('b');
    await clock.advance(2_000);
    expect(f.calls).toHaveLength(0);
    await clock.advance(1_000);
    expect(f.calls).toHaveLength(1);
    f.unsaved = false;
    s.dirty('c');
    await clock.advance(QUIET_MS);
    expect(f.calls).toHaveLength(1);
  });

  it('shows a failure notice once per kind within ten minutes, and the one-shot cleanup notice', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const clock = fakeClock();
    const f = fakeEngine(clock, ['no-servers', 'no-servers', 'blocked', 'saved']);
    const notices: string[] = [];
    const s = new AutoSaveScheduler(f.engine, (t) => notices.push(t), clock);
    await clock.advance(COOLDOWN_MS + 1);
    await s.attempt('a');
    await s.attempt('b');
    await s.attempt('c');
    f.cleanup = true;
    await s.attempt('d');
    expect(notices).toEqual([
      'Backup not saved — no storage server accepted it',
      'Auto-save paused',
      'Saved notes cleaned up',
    ]);
  });

  it('waits while a restore runs', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const clock = fakeClock();
    const f = fakeEngine(clock);
    f.state.status = 'restoring';
    const s = new AutoSaveScheduler(f.engine, () => {}, clock);
    await clock.advance(COOLDOWN_MS + 1);
    expect(await s.attempt('x')).toBeNull();
    expect(f.calls).toHaveLength(0);
  });
});

describe('result texts', () => {
  const base = { remoteTs: 1000 - 120, localTs: 0 };
  it.each([
    [{ ...base, status: 'merged' as const, detail: '' }, null, 'Synced', 'Merged a newer backup saved 2m ago from another device.'],
    [
      { ...base, status: 'held' as const, detail: 'That backup would remove 3 items this device still has, so nothing was applied.' },
      'x',
      'Sync paused — needs your say-so',
      'That backup would remove 3 items this device still has, so nothing was applied. Note: x. Open Backup & Restore to review it.',
    ],
    [
      { ...base, status: 'none-found' as const, detail: '' },
      null,
      'Can’t find newer',
      'No backup manifest was found on any of your relays. Check your relay list in Advanced Settings.',
    ],
    [{ ...base, status: 'error' as const, detail: '' }, null, 'Sync failed', 'Could not reach your relays.'],
  ])('sync notice %#', (r, note, title, description) => {
    expect(syncNotice(r, 1000, note)).toMatchObject({ title, description });
  });
  it.each<[BackupSaveResult, string]>([
    [{ status: 'saved' }, 'Backup saved to Blossom.'],
    [{ status: 'nothing' }, 'No new changes needed saving.'],
    [{ status: 'no-blossom', lastSavedAt: null }, 'Could not reach any Blossom server. No previous backup found.'],
    [{ status: 'guard', lastSavedAt: 1000 - 30 }, 'Save held back by a safety guard (local data looks smaller than the backup). Last saved just now.'],
    [{ status: 'no-manifest-relay', lastSavedAt: 1000 - 600 }, 'Uploaded to Blossom, but no relay accepted the manifest. Last saved 10m ago.'],
  ])('logout line %#', (r, line) => {
    expect(logoutSaveLine(r, 1000)).toBe(line);
  });
});
