// The relay health probe while the page's own reads hold every slot of the
// shared read limiter (the real limiter here, not the stand-in's unlimited
// one): the probe still reaches its relay at once, and its latency is the
// relay's answer time, not the time spent behind the page's reads.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { resetBridgeState } from './bridgeMock';
import { closeNet, installNet, relayAt } from './net';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModuleWithRealLimiter());

const { acquireQuerySlot, runLimited, setQueryConcurrency } = await import('../../src/bridge/hashCore');
const { resetConnectionCache } = await import('../../src/relay/connection');
const { resetRelayInfo } = await import('../../src/relay/nip11');
const { resetRelayBookkeeping, isRelayBackedOff } = await import('../../src/relay/relayHealthState');
const { checkRelay, resetRelayHealth, PROBE_TIMEOUT_MS, SLOW_ABOVE_MS } = await import('../../src/relay/relayHealth');

const SLOTS = 2;
let held: Array<() => void> = [];

beforeEach(() => {
  resetBridgeState();
  resetRelayBookkeeping();
  resetRelayInfo();
  resetRelayHealth();
  setQueryConcurrency({ maxConcurrent: SLOTS });
});
afterEach(async () => {
  for (const release of held) release();
  held = [];
  resetConnectionCache();
  await closeNet();
});

/** The page's reads take every slot and keep it, as reads of relays that cannot be reached do until their limit. */
async function fillLimiter(): Promise<void> {
  held = await Promise.all(Array.from({ length: SLOTS }, () => acquireQuerySlot()));
}

/** The probe's answer, or "still waiting" once the longest a probe may take has passed. */
async function within(probe: ReturnType<typeof checkRelay>): Promise<Awaited<typeof probe> | 'still waiting'> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<'still waiting'>((resolve) => (timer = setTimeout(() => resolve('still waiting'), PROBE_TIMEOUT_MS)));
  try {
    return await Promise.race([probe, late]);
  } finally {
    clearTimeout(timer);
  }
}

it.each([
  { relay: 'answers', silent: false, limit: PROBE_TIMEOUT_MS, expected: { status: 'healthy', errorCount: 0 } },
  { relay: 'never answers', silent: true, limit: 300, expected: { status: 'slow', latency: null, errorCount: 1 } },
])('with every read slot held, a relay that $relay is judged within the probe limit', async ({ silent, limit, expected }) => {
  const relay = await relayAt('probe.test');
  relay.switches.silent = silent;
  installNet();
  await fillLimiter();
  // A page read queued behind the held slots stays queued: the probe took no slot from the page.
  let pageReadRan = false;
  const pageRead = runLimited(() => {
    pageReadRan = true;
  });

  const record = await within(checkRelay('wss://probe.test/', limit));

  expect(record).toMatchObject(expected);
  if (record !== 'still waiting' && record.latency !== null) expect(record.latency).toBeLessThan(SLOW_ABOVE_MS);
  // A failed probe counts as a failed read of the relay, as any read does.
  expect(isRelayBackedOff('wss://probe.test/')).toBe(silent);
  expect(pageReadRan).toBe(false);
  for (const release of held) release();
  await pageRead;
  expect(pageReadRan).toBe(true);
});
