import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bridgeState, resetBridgeState } from './bridgeMock';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const { createRelayPool } = await import('../../src/relay/pool');
const { recordFailure, resetRelayBookkeeping } = await import('../../src/relay/relayHealthState');
const { DEFAULT_RELAYS, INDEXER_RELAYS } = await import('../../src/relay/relaySets');
const { memoryRelayStoreForTests, setRelayStoreForTests } = await import('../../src/relay/store');

const ev = (id: string) => ({ id, pubkey: 'p', kind: 1, created_at: 1, tags: [], content: '', sig: '' });

beforeEach(() => {
  resetBridgeState();
  resetRelayBookkeeping();
  setRelayStoreForTests(memoryRelayStoreForTests());
  bridgeState.isVessa = true;
});

describe('desktop read path', () => {
  it('reads every filter natively on the chosen relays and merges the answers by id', async () => {
    bridgeState.nativeAnswer = [ev('a'), ev('b')];
    const pool = createRelayPool();
    const got = await pool.query([{ kinds: [1], limit: 5 }, { kinds: [7], limit: 5 }]);
    expect(got.map((e) => e.id)).toEqual(['a', 'b']);
    expect(bridgeState.nativeCalls).toHaveLength(2);
    expect(bridgeState.nativeCalls[0]?.relays).toEqual([...DEFAULT_RELAYS, ...INDEXER_RELAYS]);
    expect(bridgeState.nativeCalls[1]?.filter).toEqual({ kinds: [7], limit: 5 });
  });

  it('an empty filter list reads one empty filter; a group reads exactly its relays, less those in back-off', async () => {
    const pool = createRelayPool();
    await pool.query([]);
    expect(bridgeState.nativeCalls[0]?.filter).toEqual({});
    recordFailure('wss://b.example', 'read');
    await pool.group(['wss://a.example/', 'wss://b.example']).query([{ ids: ['x'] }]);
    expect(bridgeState.nativeCalls[1]?.relays).toEqual(['wss://a.example']);
    await pool.relay('wss://b.example/').query([{ ids: ['x'] }]);
    expect(bridgeState.nativeCalls[2]?.relays).toEqual(['wss://b.example']);
  });
});
