// A read's own time limit (`timeoutMs`) while the page's other reads hold
// every slot of the shared read limiter (the real limiter here): the limit
// starts when the read takes its slot, so a read that waited behind others
// still gets its whole time; a signal's time-out, by contrast, is used up in
// the queue. A read of a silent relay still ends at its limit.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { finalizeEvent, generateSecretKey } from 'nostr-tools';
import { resetBridgeState } from './bridgeMock';
import { closeNet, installNet, relayAt } from './net';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModuleWithRealLimiter());

const { acquireQuerySlot, setQueryConcurrency } = await import('../../src/bridge/hashCore');
const { createRelayPool } = await import('../../src/relay/pool');
const { resetConnectionCache } = await import('../../src/relay/connection');
const { resetRelayInfo } = await import('../../src/relay/nip11');
const { resetRelayBookkeeping } = await import('../../src/relay/relayHealthState');

const SLOTS = 2;
const LIMIT_MS = 300;
// The other reads keep their slots past the read's limit, as reads of relays
// that cannot be reached do until their own.
const HELD_MS = 2 * LIMIT_MS;

beforeEach(() => {
  resetBridgeState();
  resetRelayBookkeeping();
  resetRelayInfo();
  setQueryConcurrency({ maxConcurrent: SLOTS });
});
afterEach(async () => {
  resetConnectionCache();
  await closeNet();
});

async function holdEverySlot(ms: number): Promise<void> {
  const held = await Promise.all(Array.from({ length: SLOTS }, () => acquireQuerySlot()));
  setTimeout(() => held.forEach((release) => release()), ms);
}

const sk = generateSecretKey();
const request = finalizeEvent({ kind: 62, created_at: 1_700_000_000, tags: [['relay', 'ALL_RELAYS']], content: '' }, sk);
const filter = { kinds: [5, 62], authors: [request.pubkey], limit: 10 };

it.each([
  { how: 'a signal that times out from the call', options: () => ({ signal: AbortSignal.timeout(LIMIT_MS) }), found: 0 },
  { how: 'its own time limit, from the slot', options: () => ({ timeoutMs: LIMIT_MS }), found: 1 },
])('a read queued behind held slots, limited by $how, finds $found stored events', async ({ options, found }) => {
  const relay = await relayAt('limit.test');
  relay.seed(request);
  installNet();
  await holdEverySlot(HELD_MS);

  const events = await createRelayPool().relay('wss://limit.test/').query([filter], { priority: 'high', ...options() });

  expect(events.map((e) => e.id)).toEqual(found ? [request.id] : []);
});

it('a read of a silent relay ends at its own limit, counted from its slot', async () => {
  const relay = await relayAt('silent.test');
  relay.switches.silent = true;
  installNet();
  const asked = Date.now();
  await holdEverySlot(HELD_MS);

  const events = await createRelayPool().relay('wss://silent.test/').query([filter], { timeoutMs: LIMIT_MS });

  expect(events).toEqual([]);
  expect(Date.now() - asked).toBeGreaterThanOrEqual(HELD_MS + LIMIT_MS);
});
