// The page's own relay pool on a clean slate, for tests that read and publish
// through it against the rig's relays. The native bridge is the stand-in of
// `tests/relay/bridgeMock.ts`: a test file mocks it itself (a mock only takes
// hold from the test file) and loads this module after that line:
//   vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());
//   const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
import { resetBridgeState } from '../relay/bridgeMock';
import { closeNet } from '../relay/net';
import { resetAuthPolicy } from '../../src/relay/authPolicy';
import { resetConnectionCache } from '../../src/relay/connection';
import { resetRelayInfo } from '../../src/relay/nip11';
import { createRelayPool, type RelayPool } from '../../src/relay/pool';
import { resetRelayCache } from '../../src/relay/relayCache';
import { resetRelayBookkeeping } from '../../src/relay/relayHealthState';
import { resetRouter, setRouterRandomForTests } from '../../src/relay/router';
import { memoryRelayStoreForTests, setRelayStoreForTests } from '../../src/relay/store';

export interface FreshPoolOptions {
  /** A fixed draw for the router's random picks, so they repeat; unset, the router draws at random. */
  routerDraw?: number;
}

/**
 * Forgets what earlier tests left in the relay layer (bridge answers, relay
 * health, relay information, AUTH choices, relay lists, the router, the relay
 * store, kept in memory) and opens a new pool. It opens no socket until read.
 */
export function freshRelayPool(options: FreshPoolOptions = {}): RelayPool {
  resetBridgeState();
  resetRelayBookkeeping();
  resetRelayInfo();
  resetAuthPolicy();
  resetRelayCache();
  resetRouter();
  const draw = options.routerDraw;
  if (draw !== undefined) setRouterRandomForTests(() => draw);
  setRelayStoreForTests(memoryRelayStoreForTests());
  return createRelayPool();
}

/** Closes the pool, the cached connections and every relay the rig's net reached. */
export async function closeRelayPool(pool: RelayPool): Promise<void> {
  await pool.close();
  resetConnectionCache();
  await closeNet();
}
