// The reference lookups and thread gathering against test relays under
// public-looking names: a note only on a hint relay, only on its author's
// outbox relays, silent relays around it, a hint that fails the relay rules,
// and a long-form root whose comments point at it with "A" tags.
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestRelay } from '../rig';
import { installNet, mapHost, relayAt } from '../relay/net';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const cache = await import('../../src/relay/relayCache');
const { lookupEvent, lookupEventDeep, lookupAddressable, authorWriteRelays, resetLookups } = await import('../../src/lookups/lookup');
const { fetchTreeEvents, fetchAncestors, assembleThread, chooseRoot } = await import('../../src/threads/gather');
const { eventAddress } = await import('../../src/lookups/lookup');

const author = generateSecretKey();
const authorPk = getPublicKey(author);
const other = generateSecretKey();
let t = 1_700_000_000;
const sign = (fields: { kind?: number; tags?: string[][]; content?: string }, key = author): NostrEvent =>
  finalizeEvent({ kind: 1, tags: [], content: '', created_at: t++, ...fields }, key);

let pool: RelayPool;
beforeEach(() => {
  pool = freshRelayPool();
  resetLookups();
});
afterEach(() => closeRelayPool(pool));

describe('finding one note', () => {
  it('asks a valid hint relay beside the pool and caches the find', async () => {
    installNet(await startTestRelay());
    const hint = await relayAt('hint.example.com');
    const note = sign({ content: 'only on the hint relay' });
    hint.seed(note);
    expect((await lookupEvent(note.id, pool, { hints: ['wss://hint.example.com'] }))?.content).toBe('only on the hint relay');
    const reqs = hint.received.length;
    expect((await lookupEvent(note.id, pool, { hints: ['wss://hint.example.com'] }))?.id).toBe(note.id);
    expect(hint.received.length).toBe(reqs);
  });

  it('never opens a socket for a hint that fails the relay rules', async () => {
    installNet(await startTestRelay());
    const privateRelay = await startTestRelay();
    for (const host of ['10.0.0.5', '127.0.0.1', 'relay.local']) mapHost(host, privateRelay);
    const note = sign({ content: 'on a private address' });
    privateRelay.seed(note);
    const found = await lookupEvent(note.id, pool, { hints: ['wss://10.0.0.5', 'ws://127.0.0.1:7777', 'wss://relay.local', 'javascript:x'] });
    expect(found).toBeNull();
    expect(privateRelay.received).toEqual([]);
    expect(privateRelay.connectionCount()).toBe(0);
  });

  it("finds a note only on its author's outbox relays, through their relay list on the indexer", async () => {
    installNet(await startTestRelay());
    const indexer = await relayAt('purplepag.es');
    const outbox = await relayAt('outbox.example.com');
    indexer.seed(sign({ kind: 10002, tags: [['r', 'wss://outbox.example.com'], ['r', 'wss://read.example.com', 'read']] }));
    const note = sign({ content: 'only on the outbox' });
    outbox.seed(note);
    expect((await lookupEvent(note.id, pool, { author: authorPk }))?.content).toBe('only on the outbox');
    expect(cache.getWriteRelays(authorPk)).toEqual(['wss://outbox.example.com']);
    // A candidate author works too, when the given one has nothing.
    resetLookups();
    const found = await lookupEvent(note.id, pool, { author: getPublicKey(other), candidateAuthors: [authorPk] });
    expect(found?.id).toBe(note.id);
  });

  it('one relay-list read per author at a time', async () => {
    installNet(await startTestRelay());
    const indexer = await relayAt('purplepag.es');
    indexer.seed(sign({ kind: 10002, tags: [['r', 'wss://w.example.com', 'write']] }));
    const answers = await Promise.all([authorWriteRelays(authorPk), authorWriteRelays(authorPk)]);
    expect(answers).toEqual([['wss://w.example.com'], ['wss://w.example.com']]);
    const reqs = indexer.received.filter((m) => Array.isArray(m.message) && m.message[0] === 'REQ');
    expect(reqs).toHaveLength(1);
  });

  it('silent pool relays do not hold up a hint that answers', async () => {
    const silent = await startTestRelay({ switches: { silent: true } });
    installNet(silent);
    const hint = await relayAt('hint.example.com');
    const note = sign({ content: 'found despite silence' });
    hint.seed(note);
    const started = Date.now();
    expect((await lookupEvent(note.id, pool, { hints: ['wss://hint.example.com'] }))?.id).toBe(note.id);
    expect(Date.now() - started).toBeLessThan(3_000);
  });

  it('the deep lookup asks the last-resort relays; a missing note is nothing, not an error', async () => {
    installNet(await startTestRelay());
    const lastResort = await relayAt('nostr.mom');
    const note = sign({ content: 'last resort' });
    lastResort.seed(note);
    expect(await lookupEvent(note.id, pool)).toBeNull();
    expect((await lookupEventDeep(note.id, pool))?.id).toBe(note.id);
    expect(await lookupEventDeep('ff'.repeat(32), pool)).toBeNull();
  }, 20_000);

  it('drops events with a bad signature', async () => {
    installNet(await startTestRelay());
    const hint = await relayAt('hint.example.com', { switches: { badSignatures: true } });
    const note = sign({ content: 'tampered on the way' });
    hint.seed(note);
    expect(await lookupEvent(note.id, pool, { hints: ['wss://hint.example.com'] })).toBeNull();
  });
});

describe('gathering a thread', () => {
  it('a long-form root gathers the comments that point at its address with "A" tags', async () => {
    const relay = await startTestRelay();
    installNet(relay);
    const article = sign({ kind: 30023, tags: [['d', 'essay'], ['title', 'An essay']], content: '# Essay' });
    const address = eventAddress(article)!;
    const top = sign({ kind: 1111, tags: [['A', address], ['K', '30023'], ['P', authorPk], ['a', address], ['k', '30023'], ['p', authorPk]], content: 'first' }, other);
    const answer = sign({ kind: 1111, tags: [['A', address], ['K', '30023'], ['P', authorPk], ['e', top.id], ['k', '1111'], ['p', getPublicKey(other)]], content: 'second' });
    const unrelated = sign({ kind: 1, content: 'elsewhere' });
    relay.seed(article, top, answer, unrelated);

    expect((await lookupAddressable(30023, authorPk, 'essay', pool))?.id).toBe(article.id);
    const events = await fetchTreeEvents(pool, article.id, address, article);
    expect(events.map((e) => e.content).sort()).toEqual(['# Essay', 'first', 'second']);
    const root = chooseRoot(events, { rootAddress: address, ancestors: [], rootId: article.id, targetId: article.id });
    const { rows } = assembleThread(events, root, article.id, null, new Set());
    expect(rows.map((r) => [r.node.event.content, r.depth])).toEqual([['# Essay', 0], ['first', 1], ['second', 2]]);

    // From the answer upwards: the comment, then the article by its address.
    const ancestors = await fetchAncestors(pool, answer);
    expect(ancestors.map((e) => e.id)).toEqual([article.id, top.id]);
  });

  it('rounds pick up replies to replies', async () => {
    const relay = await startTestRelay();
    installNet(relay);
    const root = sign({ content: 'root' });
    let parent = root;
    const chain: NostrEvent[] = [root];
    for (let i = 0; i < 4; i++) {
      parent = sign({ content: `r${i}`, tags: [['e', parent.id, '', 'reply']] }, other);
      chain.push(parent);
    }
    relay.seed(...chain);
    const events = await fetchTreeEvents(pool, root.id, null, root);
    expect(events.map((e) => e.content).sort()).toEqual(['r0', 'r1', 'r2', 'r3', 'root']);
  });
});
