// A board's background reads against a real test relay: the vanish check in
// batches of 300, and hashtag notes read by "#t" with the spam rule applied.
import type { NostrEvent } from '@nostrify/types';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { TestRelay } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { VanishChecker, fetchHashtagNotes, hashtagFilter } = await import('../../src/feed/index');
const { getCachedRelay, resetConnectionCache } = await import('../../src/relay/connection');

const URL = 'wss://extras.relay.example';
const NOW = Math.floor(Date.now() / 1000);
let relay: TestRelay;
const keys = Array.from({ length: 4 }, () => generateSecretKey());
const pks = keys.map((k) => getPublicKey(k));
const sign = (k: Uint8Array, kind: number, created_at: number, tags: string[][] = [], content = '') =>
  finalizeEvent({ kind, created_at, tags, content }, k) as NostrEvent;

beforeAll(async () => {
  installNet(null);
  relay = await relayAt('extras.relay.example');
  relay.seed(
    // Asked to vanish, nothing newer: vanished.
    sign(keys[0]!, 62, NOW - 100, [['relay', 'ALL_RELAYS']]),
    sign(keys[0]!, 1, NOW - 200, [], 'before'),
    // Asked to vanish, then wrote again: not vanished.
    sign(keys[1]!, 62, NOW - 300, [['relay', 'ALL_RELAYS']]),
    sign(keys[1]!, 1, NOW - 10, [], 'after'),
    // Hashtag notes: used in the text, tagged alone, and spam-tagged among others.
    sign(keys[2]!, 1, NOW - 20, [['t', 'sorv']], 'reading #sorv today'),
    sign(keys[2]!, 1, NOW - 30, [['t', 'sorv']], 'tagged only'),
    sign(keys[3]!, 1, NOW - 40, [['t', 'sorv'], ['t', 'deals'], ['t', 'crypto']], 'buy now'),
    sign(keys[3]!, 1, NOW - 50, [['t', 'other']], 'other tag'),
  );
});

afterAll(async () => {
  resetConnectionCache();
  await closeNet();
});

const query = (filters: import('@nostrify/types').NostrFilter[], opts: { signal?: AbortSignal } = {}) =>
  getCachedRelay(URL).query(filters, { signal: opts.signal, timeoutMs: 6_000 });

describe('board background reads against a relay', () => {
  it('the vanish check asks in batches of 300 and sees who vanished', async () => {
    const strangers = Array.from({ length: 598 }, (_, i) => (i + 1).toString(16).padStart(64, '0'));
    const before = relay.received.length;
    const checker = new VanishChecker((filter, budgetMs) => getCachedRelay(URL).query([filter], { timeoutMs: budgetMs }));
    expect(await checker.check([pks[0]!, pks[1]!, ...strangers])).toBe(true);
    const reqs = relay.received.slice(before).map((m) => m.message as unknown[]).filter((m) => m[0] === 'REQ');
    expect(reqs.map((m) => (m[2] as { authors: string[] }).authors.length).sort()).toEqual([300, 300]);
    const notes = relay.events().filter((e) => e.kind === 1);
    expect([...checker.vanished(notes)]).toEqual([pks[0]]);
  });

  it('hashtag notes keep the text use and the lone tag, not the spam tagging', async () => {
    const got = await fetchHashtagNotes(query, hashtagFilter(['sorv'], 60, NOW, 1), ['sorv']);
    expect(got.map((e) => e.content)).toEqual(['reading #sorv today', 'tagged only']);
  });
});
