// A read of the page's own sockets always ends, even when the relay never
// ends its stored events: the library's pool waits for every relay's EOSE or
// CLOSED, so a relay that closes the subscription or drops the socket must
// still be said as CLOSED, or the read would wait for ever (a read with its
// own time limit included: the limit's timer has nothing left to end).
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { resetBridgeState } from './bridgeMock';
import { closeNet, installNet, relayAt } from './net';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const { createRelayPool } = await import('../../src/relay/pool');
const { resetConnectionCache } = await import('../../src/relay/connection');
const { resetRelayInfo } = await import('../../src/relay/nip11');
const { isRelayBackedOff, resetRelayBookkeeping } = await import('../../src/relay/relayHealthState');

beforeEach(() => {
  resetBridgeState();
  resetRelayBookkeeping();
  resetRelayInfo();
});
afterEach(async () => {
  resetConnectionCache();
  await closeNet();
});

const filter = { kinds: [1], limit: 5 };

it.each([
  { relay: 'closes the subscription', switches: { closeWith: 'rate-limited: slow down' }, options: {}, failed: false },
  { relay: 'closes the subscription', switches: { closeWith: 'rate-limited: slow down' }, options: { timeoutMs: 60_000 }, failed: false },
  { relay: 'drops the socket', switches: { dropOnMessage: true }, options: {}, failed: true },
  { relay: 'drops the socket', switches: { dropOnMessage: true }, options: { timeoutMs: 60_000 }, failed: true },
])('a read of a relay that $relay ends with nothing found (options $options)', async ({ switches, options, failed }) => {
  await relayAt('ends.test', { switches });
  installNet();

  const events = await createRelayPool().relay('wss://ends.test/').query([filter], options);

  expect(events).toEqual([]);
  expect(isRelayBackedOff('wss://ends.test/')).toBe(failed);
});
