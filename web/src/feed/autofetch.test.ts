import { describe, expect, it } from 'vitest';
import { AutofetchTimer, autofetchCountdown } from './autofetch';
import { followScrollTarget } from './useReadingPosition';

/** A fake clock with timers that fire as time is advanced. */
function rig(opts: { busy?: boolean; visible?: boolean } = {}) {
  let now = 0;
  let seq = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const state = { busy: opts.busy ?? false, visible: opts.visible ?? true, loads: [] as number[], seconds: 0 };
  const timer = new AutofetchTimer(
    {
      now: () => now,
      setTimeout: (fn, ms) => {
        timers.set(++seq, { at: now + ms, fn });
        return seq;
      },
      clearTimeout: (h) => timers.delete(h as number),
      visible: () => state.visible,
      busy: () => state.busy,
      loadNewer: () => state.loads.push(now),
      onSecondTick: () => state.seconds++,
    },
    120,
  );
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].fn();
    }
    now = end;
  };
  return { timer, state, advance, pending: () => timers.size };
}

describe('autofetch timer', () => {
  it('switching on loads at once, then every interval; every second tick refreshes the notification count', () => {
    const r = rig();
    r.timer.setEnabled(true);
    r.advance(360_000);
    expect(r.state.loads).toEqual([0, 120_000, 240_000, 360_000]);
    expect(r.state.seconds).toBe(1);
  });

  it.each([
    ['a load runs when switched on', { busy: true }, []],
    ['the document is hidden at a tick', { visible: false }, [0]],
  ])('no fetch when %s', (_n, opts, loads) => {
    const r = rig(opts);
    r.timer.setEnabled(true);
    r.advance(120_000);
    expect(r.state.loads).toEqual(loads);
  });

  it('returning to a visible document starts the interval over', () => {
    const r = rig();
    r.timer.setEnabled(true);
    r.advance(100_000);
    r.timer.onVisible();
    r.advance(100_000);
    expect(r.state.loads).toEqual([0]);
    r.advance(20_000);
    expect(r.state.loads).toEqual([0, 220_000]);
  });

  it('a tab change loads 500 ms later, only while on; repeated changes load once', () => {
    const r = rig();
    r.timer.onTabChange();
    r.advance(1_000);
    expect(r.state.loads).toEqual([]);
    r.timer.setEnabled(true);
    r.timer.onTabChange();
    r.advance(200);
    r.timer.onTabChange();
    r.advance(1_000);
    expect(r.state.loads).toEqual([1_000, 1_700]);
  });

  it('switching off stops everything', () => {
    const r = rig();
    r.timer.setEnabled(true);
    r.timer.onTabChange();
    r.timer.setEnabled(false);
    expect(r.pending()).toBe(0);
    expect(r.timer.nextAt).toBeNull();
  });

  it('a new interval takes effect from now', () => {
    const r = rig();
    r.timer.setEnabled(true);
    r.advance(10_000);
    r.timer.setInterval(60);
    r.advance(60_000);
    expect(r.state.loads).toEqual([0, 70_000]);
  });
});

describe('autofetch countdown', () => {
  it.each([
    ['off', 50_000, 0, null, null],
    ['within 15 s of the last fetch', 14_999, 0, 120_000, null],
    ['15 s after the last fetch', 15_000, 0, 120_000, 105],
    ['rounds up', 15_500, 0, 120_000, 105],
    ['never fetched', 1_000, null, 120_000, 119],
    ['overdue shows 0', 130_000, 0, 120_000, 0],
  ])('%s', (_n, now, last, next, want) => {
    expect(autofetchCountdown(now, last, next)).toBe(want);
  });
});

describe('following the scroll target of a load', () => {
  it.each([
    [{ autofetchOn: false, sinceTabSwitchMs: 5_000, held: false }, true],
    [{ autofetchOn: true, sinceTabSwitchMs: 5_000, held: false }, false],
    [{ autofetchOn: false, sinceTabSwitchMs: 1_999, held: false }, false],
    [{ autofetchOn: false, sinceTabSwitchMs: 2_000, held: false }, true],
    // The reader is being held in place while newer notes arrive above.
    [{ autofetchOn: false, sinceTabSwitchMs: 5_000, held: true }, false],
  ])('%j → %s', (o, want) => {
    expect(followScrollTarget(o)).toBe(want);
  });
});
