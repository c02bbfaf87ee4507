import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const state = await import('../../src/relay/relayHealthState');
const { connectionCacheKey } = await import('../../src/relay/connection');
type Opts = import('../../src/relay/connection').RelayConnectionOptions;

const URL_A = 'wss://a.example/';

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  state.resetRelayBookkeeping();
});
afterEach(() => vi.useRealTimers());

describe('throttle', () => {
  it('lets 3 starts through at once and the 4th about 1,001 ms after the first', async () => {
    const started: number[] = [];
    const run = () => state.throttle(URL_A).then(() => started.push(Date.now() - 1_000_000));
    const all = Promise.all([run(), run(), run(), run()]);
    await vi.advanceTimersByTimeAsync(2_000);
    await all;
    expect(started).toEqual([0, 0, 0, 1001]);
  });

  it('counts per relay key (trailing slash ignored), not across relays', async () => {
    await state.throttle('wss://a.example');
    await state.throttle('wss://a.example/');
    await state.throttle(URL_A);
    let done = false;
    void state.throttle('wss://b.example').then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
  });
});

describe('back-off', () => {
  it.each([
    [1, 5_000],
    [2, 10_000],
    [3, 20_000],
    [4, 40_000],
    [5, 80_000],
    [6, 120_000],
    [9, 120_000],
  ])('failure %i → %i ms', (n, ms) => expect(state.backoffDelay(n)).toBe(ms));

  it('grows 5 s, 10 s, 20 s over consecutive failures; failures inside a period do not extend it; success clears', () => {
    expect(state.recordFailure(URL_A, 'read')).toBe(true);
    expect(state.isRelayBackedOff(URL_A)).toBe(true);
    expect(state.recordFailure(URL_A, 'read')).toBe(false);
    expect(state.backoffRecordForTests(URL_A)).toEqual({ failCount: 1, blockedUntil: 1_005_000 });
    vi.advanceTimersByTime(5_000);
    expect(state.isRelayBackedOff(URL_A)).toBe(false);
    state.recordFailure(URL_A, 'read');
    expect(state.backoffRecordForTests(URL_A)?.blockedUntil).toBe(Date.now() + 10_000);
    vi.advanceTimersByTime(10_000);
    state.recordFailure(URL_A, 'read');
    expect(state.backoffRecordForTests(URL_A)?.blockedUntil).toBe(Date.now() + 20_000);
    state.recordSuccess(URL_A);
    expect(state.isRelayBackedOff(URL_A)).toBe(false);
    state.recordFailure(URL_A, 'read');
    expect(state.backoffRecordForTests(URL_A)?.failCount).toBe(1);
  });

  it('marks failed reads recently failed for 10 minutes, failed publishes not', () => {
    state.recordFailure(URL_A, 'publish');
    expect(state.recentlyFailed(URL_A)).toBe(false);
    state.recordFailure(URL_A, 'read');
    vi.advanceTimersByTime(599_999);
    expect(state.recentlyFailed(URL_A)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(state.recentlyFailed(URL_A)).toBe(false);
  });
});

describe('relayQuality', () => {
  it('is 0.5 without data and decays toward the newest outcomes', () => {
    expect(state.relayQuality(URL_A)).toBe(0.5);
    state.recordSuccess(URL_A);
    state.recordSuccess(URL_A);
    state.recordSuccess(URL_A);
    state.recordFailure(URL_A, 'read');
    expect(state.relayQuality(URL_A)).toBe(0.75);
    // Decay scales hits and misses alike, so an idle relay keeps its ratio.
    vi.advanceTimersByTime(3_600_000);
    expect(state.relayQuality(URL_A)).toBeCloseTo(0.75);
    // A new outcome counts in full and restarts the clock of the whole record.
    state.recordFailure(URL_A, 'read');
    expect(state.relayQuality('wss://a.example')).toBeCloseTo(3 / 5, 5);
  });
});

describe('connection cache key', () => {
  it.each([
    [{}, 'wss://a.example'],
    [{ backoff: false }, 'wss://a.example#backoff=false'],
    [{ idleTimeout: 5000, backoff: false, auth: () => Promise.reject(new Error('x')) }, 'wss://a.example#backoff=false,idleTimeout=5000'],
    [{ log: () => {} }, 'wss://a.example'],
  ])('%o → %s', (opts, key) => expect(connectionCacheKey(URL_A, opts as Opts)).toBe(key));
});
