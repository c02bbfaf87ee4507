import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const cache = await import('../../src/relay/relayCache');
const { RELAY_CACHE_KEY, memoryRelayStoreForTests, relayStore, setRelayStoreForTests } = await import('../../src/relay/store');

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);

beforeEach(() => {
  setRelayStoreForTests(memoryRelayStoreForTests());
  cache.resetRelayCache();
});
afterEach(() => vi.useRealTimers());

describe('relay cache', () => {
  it.each([
    ['an array', '[["x"]]', { write: 0, read: 0 }],
    ['unreadable text', '{nope', { write: 0, read: 0 }],
    ['the older form (the write map alone)', JSON.stringify({ [A]: ['wss://a.example/', 'wss://10.0.0.1'], [B]: ['ws://b.example'] }), { write: 1, read: 0 }],
    ['the current form', JSON.stringify({ v: 2, write: { [A]: ['wss://a.example'] }, read: { [B]: ['wss://b.example', 7] } }), { write: 1, read: 1 }],
  ])('loads %s', (_name, text, sizes) => {
    relayStore().set(RELAY_CACHE_KEY, text);
    cache.loadRelayCache();
    expect(cache.relayCacheSizesForTests()).toEqual(sizes);
  });

  it('stores valid URLs only, saves 2 s after the last change, and flushes a pending save at once', () => {
    vi.useFakeTimers();
    cache.setWriteRelays(A, ['wss://a.example', 'http://x.example']);
    cache.setReadRelays(A, ['wss://192.168.0.1']);
    expect(cache.relayCacheSizesForTests()).toEqual({ write: 1, read: 0 });
    vi.advanceTimersByTime(1_999);
    expect(relayStore().get(RELAY_CACHE_KEY)).toBeNull();
    vi.advanceTimersByTime(1);
    expect(JSON.parse(relayStore().get(RELAY_CACHE_KEY) as string)).toEqual({ v: 2, write: { [A]: ['wss://a.example'] }, read: {} });
    cache.setWriteRelays(B, ['wss://b.example']);
    cache.flushRelayCache();
    expect(JSON.parse(relayStore().get(RELAY_CACHE_KEY) as string).write[B]).toEqual(['wss://b.example']);
  });

  it('evicts the least recently used key beyond 5,000; reading a key makes it recent', () => {
    vi.useFakeTimers();
    const key = (i: number) => i.toString(16).padStart(64, '0');
    for (let i = 0; i < 5_000; i++) cache.setWriteRelays(key(i), ['wss://r.example']);
    cache.getWriteRelays(key(0));
    cache.setWriteRelays(key(5_000), ['wss://r.example']);
    expect(cache.peekWriteRelays(key(0))).toEqual(['wss://r.example']);
    expect(cache.peekWriteRelays(key(1))).toEqual([]);
    expect(cache.relayCacheSizesForTests().write).toBe(5_000);
  });

  it('takes another tab’s entries without saving them', () => {
    vi.useFakeTimers();
    cache.applyRelayCacheMessage({ type: 'relay-cache-entry', pubkey: A, relays: ['wss://a.example', 3], kind: 'read' });
    cache.applyRelayCacheMessage({ type: 'relay-cache-entry', pubkey: B, relays: ['wss://b.example'], kind: 'other' });
    cache.applyRelayCacheMessage({ type: 'relay-cache-entry', pubkey: B, relays: ['ws://x.example'] });
    expect(cache.peekReadRelays(A)).toEqual(['wss://a.example']);
    expect(cache.peekWriteRelays(B)).toEqual(['wss://b.example']);
    vi.advanceTimersByTime(5_000);
    expect(relayStore().get(RELAY_CACHE_KEY)).toBeNull();
  });
});
