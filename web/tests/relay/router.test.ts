import type { NostrEvent } from '@nostrify/types';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeState } from './bridgeMock';
import { hex, rw, setUserRelays } from './fixtures';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const { resetRelayCache, setWriteRelays, setReadRelays } = await import('../../src/relay/relayCache');
const { recordFailure, resetRelayBookkeeping } = await import('../../src/relay/relayHealthState');
const { DEFAULT_RELAYS, INDEXER_RELAYS } = await import('../../src/relay/relaySets');
const router = await import('../../src/relay/router');
const { memoryRelayStoreForTests, setRelayStoreForTests } = await import('../../src/relay/store');

const defaults = [...DEFAULT_RELAYS, ...INDEXER_RELAYS];

beforeEach(() => {
  setRelayStoreForTests(memoryRelayStoreForTests());
  resetRelayCache();
  resetRelayBookkeeping();
  resetBridgeState();
  router.setRouterRandomForTests(() => 0.5);
});
afterEach(() => router.resetRouter());

const authors = (n: number, prefix = 'a') => Array.from({ length: n }, (_, i) => hex(i + 1, prefix));

function event(pubkey: string, pTags: string[]): NostrEvent {
  return { id: hex(1, 'e'), pubkey, kind: 1, created_at: 1, content: '', sig: '', tags: pTags.map((p) => ['p', p]) };
}

describe('read routing tiers', () => {
  it('9 authors go through the router, 10 take the bulk rule', () => {
    const nine = authors(9);
    nine.forEach((a, i) => setWriteRelays(a, [`wss://author${i}.example`]));
    const routed = router.readRouting([{ kinds: [1], authors: nine }]);
    for (let i = 0; i < 9; i++) expect(routed.get(`wss://author${i}.example`)?.[0]?.authors).toEqual([nine[i]]);
    // Every default relay without filters gets all of them.
    expect(routed.get('wss://relay.damus.io')).toEqual([{ kinds: [1], authors: nine }]);

    const ten = authors(10);
    const bulk = router.readRouting([{ kinds: [1], authors: ten }]);
    expect([...bulk.keys()]).toEqual(router.bulkReadRelays(ten));
    expect([...bulk.keys()].slice(0, 6)).toEqual(defaults);
    for (const filters of bulk.values()) expect(filters).toEqual([{ kinds: [1], authors: ten }]);
  });

  it('1,200 authors reach every relay as runs of 500, 500 and 200; filters without authors once', () => {
    const many = authors(1200);
    const routed = router.readRouting([{ kinds: [1], authors: many }, { kinds: [0], limit: 1 }]);
    for (const filters of routed.values()) {
      expect(filters.map((f) => f.authors?.length ?? 0)).toEqual([500, 0, 500, 200]);
      expect(filters[0]?.authors?.[0]).toBe(many[0]);
      expect(filters[3]?.authors?.[199]).toBe(many[1199]);
    }
  });

  it('a read by reference goes to at most 8: read relays, defaults, indexer; relays in back-off last', () => {
    setUserRelays([rw('wss://mine1.example'), rw('wss://mine2.example', true, false)]);
    recordFailure('wss://relay.damus.io', 'read');
    const routed = router.readRouting([{ '#e': [hex(1, 'e')] }]);
    expect([...routed.keys()]).toEqual([
      'wss://mine1.example',
      'wss://mine2.example',
      'wss://nos.lol',
      'wss://relay.primal.net',
      'wss://relay.nostr.band',
      'wss://nostr.wine',
      'wss://purplepag.es',
      'wss://relay.damus.io',
    ]);
  });

  it('no authors and no reference falls back to the first 3 defaults plus the base relays', () => {
    const routed = router.readRouting([{ kinds: [1], limit: 10 }]);
    expect([...routed.keys()]).toEqual(DEFAULT_RELAYS.map((u) => u));
  });
});

describe('bulkReadRelays', () => {
  it('10 read relays and 6 built-in relays are cut to 12, leaving no room for author relays', () => {
    setUserRelays(Array.from({ length: 10 }, (_, i) => rw(`wss://read${i}.example`)));
    const many = authors(20);
    many.forEach((a) => setWriteRelays(a, ['wss://popular.example']));
    const relays = router.bulkReadRelays(many);
    expect(relays).toHaveLength(12);
    expect(relays).not.toContain('wss://popular.example');
    expect(relays.slice(10)).toEqual(['wss://relay.damus.io', 'wss://nos.lol']);
  });

  it('adds author relays by count, ties in the order first met, skipping relays in back-off', () => {
    const [a, b, c] = authors(3);
    setWriteRelays(a as string, ['wss://x.example', 'wss://y.example']);
    setWriteRelays(b as string, ['wss://y.example', 'wss://z.example', 'wss://down.example']);
    setWriteRelays(c as string, ['wss://w.example/']);
    recordFailure('wss://down.example', 'read');
    expect(router.bulkReadRelays([a, b, c] as string[]).slice(6)).toEqual([
      'wss://y.example',
      'wss://x.example',
      'wss://z.example',
      'wss://w.example',
    ]);
  });
});

describe('readRelaysForFilter', () => {
  it('strict choice skips bad relays, but answers them when all are bad', () => {
    for (const url of defaults) recordFailure(url, 'read');
    const strict = router.readRelaysForFilter({ kinds: [1] }, true);
    expect(strict).toEqual(defaults);
    setUserRelays([rw('wss://good.example')]);
    expect(router.readRelaysForFilter({ kinds: [1], authors: [hex(1)] }, true)).toEqual(['wss://good.example']);
    expect(router.readRelaysForFilter({ kinds: [1], authors: [hex(1)] }, false)[0]).toBe('wss://good.example');
  });

  it('1 to 9 authors: their relays, the read list, the defaults; no indexer', () => {
    setWriteRelays(hex(1), ['wss://author.example/']);
    expect(router.readRelaysForFilter({ authors: [hex(1)] })).toEqual(['wss://author.example', ...DEFAULT_RELAYS]);
  });
});

describe('publish routing', () => {
  it.each([
    [0, 0, 5],
    [6, 4, 14],
    [1, 0, 3],
    [20, 10, 24],
  ])('w=%i p=%i → at most %i relays', (w, p, limit) => {
    expect(router.publishRelayLimit(w, p)).toBe(limit);
  });

  it('6 write relays and a reply naming 4 people goes to 14 relays', () => {
    const me = hex(1, 'b');
    const mine = Array.from({ length: 6 }, (_, i) => `wss://w${i}.example`);
    setUserRelays(mine.map((u) => rw(u, false, true)));
    setWriteRelays(me, mine);
    const people = authors(4);
    people.forEach((p, i) => setReadRelays(p, [`wss://p${i}a.example`, `wss://p${i}b.example`, `wss://p${i}c.example`]));
    const relays = router.publishRouting(event(me, people));
    expect(relays).toHaveLength(14);
    for (const u of mine) expect(relays).toContain(u);
  });

  it('nobody with relays: one random default relay', () => {
    router.setRouterRandomForTests(() => 0.99);
    expect(router.publishRouting(event(hex(1, 'b'), []))).toEqual(['wss://nostr.wine']);
  });

  it('relays in back-off are not chosen', () => {
    const me = hex(1, 'b');
    setWriteRelays(me, ['wss://up.example', 'wss://down.example']);
    recordFailure('wss://down.example', 'publish');
    expect(router.publishRouting(event(me, []))).toEqual(['wss://up.example']);
  });
});
