// The thread caches: found-event LRU with its age limit, the miss tracker
// under fake timers, the unresolved registry and the sweep's decisions.
import type { NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  FoundEventCache,
  MissTracker,
  UnresolvedRegistry,
  missCooldown,
  planSweep,
  sweepDecision,
  sweepSpacing,
} from '../../src/lookups/caches';

const ev = (id: string) => ({ id }) as NostrEvent;

describe('found-event cache', () => {
  it('evicts the least recently used and drops entries older than 10 minutes when read', () => {
    let t = 0;
    const cache = new FoundEventCache(3, 600_000, () => t);
    for (const id of ['a', 'b', 'c']) cache.set(id, ev(id));
    expect(cache.get('a')?.id).toBe('a'); // a is now newest
    cache.set('d', ev('d'));
    expect(['a', 'b', 'c', 'd'].map((id) => cache.get(id)?.id ?? null)).toEqual(['a', null, 'c', 'd']);
    t = 600_001;
    expect(cache.get('a')).toBeUndefined();
    expect(cache.size).toBe(2);
  });
});

describe('miss tracker', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it.each([
    [1, 30_000],
    [2, 60_000],
    [3, 120_000],
    [5, 480_000],
    [6, 900_000],
    [12, 900_000],
  ])('cooldown after miss %i is %i ms', (n, ms) => {
    expect(missCooldown(n)).toBe(ms);
  });

  it('spaces retries, stops after 3 misses and forgets exhausted ids a full max cooldown later', () => {
    const tracker = new MissTracker();
    expect(tracker.shouldRetry('x')).toBe(true);
    tracker.markMiss('x');
    expect(tracker.shouldRetry('x')).toBe(false);
    vi.advanceTimersByTime(29_999);
    expect(tracker.shouldRetry('x')).toBe(false);
    vi.advanceTimersByTime(1);
    expect(tracker.shouldRetry('x')).toBe(true);
    tracker.markMiss('x');
    vi.advanceTimersByTime(60_000);
    expect(tracker.shouldRetry('x')).toBe(true);
    tracker.markMiss('x');
    vi.advanceTimersByTime(10 * 60 * 60_000);
    expect(tracker.shouldRetry('x')).toBe(false);
    expect(tracker.exhausted('x')).toBe(true);
    tracker.prune();
    expect(tracker.size).toBe(0);
    expect(tracker.shouldRetry('x')).toBe(true);
  });

  it('prune keeps exhausted ids until their time, and a reset forgets at once', () => {
    const tracker = new MissTracker();
    for (let i = 0; i < 3; i++) tracker.markMiss('y');
    vi.advanceTimersByTime(120_000 + 900_000 - 1);
    tracker.prune();
    expect(tracker.exhausted('y')).toBe(true);
    vi.advanceTimersByTime(1);
    tracker.prune();
    expect(tracker.exhausted('y')).toBe(false);
    tracker.markMiss('z');
    tracker.reset('z');
    expect(tracker.shouldRetry('z')).toBe(true);
  });

  it('keeps at most 2,000 ids, oldest out', () => {
    const tracker = new MissTracker();
    for (let i = 0; i <= 2_000; i++) tracker.markMiss(`id${i}`);
    expect(tracker.size).toBe(2_000);
    expect(tracker.misses('id0')).toBe(0);
    expect(tracker.misses('id2000')).toBe(1);
  });
});

describe('the unresolved sweep', () => {
  const base = { inFlight: false, hidden: false, force: false, live: 3, sinceLastMs: 30_000 };
  it.each([
    [{}, 'sweep'],
    [{ inFlight: true, force: true }, 'in-flight'],
    [{ hidden: true, force: true }, 'hidden'],
    [{ live: 0 }, 'below-threshold'],
    [{ sinceLastMs: 29_999 }, 'too-soon'],
    [{ live: 0, sinceLastMs: 0, force: true }, 'sweep'],
  ])('%j → %s', (over, expected) => {
    expect(sweepDecision({ ...base, ...over })).toBe(expected);
  });

  it.each([
    [1, 500],
    [56, 500],
    [57, 491.2280701754386],
    [200, 140],
    [560, 50],
    [5_000, 50],
  ])('spacing for %i ids is %d ms', (n, ms) => {
    expect(sweepSpacing(n)).toBeCloseTo(ms, 6);
  });

  it('takes the 12 least swept (all when forced) and gives ids up after 10 sweeps', () => {
    const reg = new UnresolvedRegistry();
    for (let i = 0; i < 15; i++) reg.add(`n${i}`);
    for (let k = 0; k < 10; k++) reg.bump('n0');
    reg.bump('n1');
    const plan = planSweep(reg, false);
    expect(plan.ids).toHaveLength(12);
    expect(plan.ids).not.toContain('n0');
    expect(plan.ids).not.toContain('n1');
    expect(plan.log).toBe('[unresolvedRetry] sweeping 12 of 14 unresolved (1 given up)');
    expect(planSweep(reg, true).ids).toHaveLength(14);
    for (let i = 0; i < 501; i++) reg.add(`m${i}`);
    expect(reg.size).toBe(500);
  });
});
