// The pool, publishing, relay lists, the health probe and the profile lookup
// against loopback relays under public-looking names.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { NostrEvent } from 'nostr-tools';
import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestRelay } from '../rig';
import { bridgeState } from './bridgeMock';
import { rw, setUserRelays } from './fixtures';
import { installNet, relayAt } from './net';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const health = await import('../../src/relay/relayHealthState');
const cache = await import('../../src/relay/relayCache');
const { fetchRelaysForPubkey, syncOwnRelayList } = await import('../../src/relay/relayLists');
const publish = await import('../../src/relay/publish');
const lists = await import('../../src/relay/relayListPublish');
const probe = await import('../../src/relay/relayHealth');
const { fetchAuthorProfile, AUTHOR_QUERY_OPTIONS, PROFILE_LOOKUP_FAILED, PROFILE_LOOKUP_TIMEOUT_MS } = await import('../../src/relay/profileLookup');
const { getCachedProfile, putCachedProfile } = await import('../../src/storage/profileCache');
const { readRelayMetadata } = await import('../../src/relay/userRelays');

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const signer = new NSecSigner(sk);
const sign = (t: { kind: number; created_at: number; tags?: string[][]; content?: string }, key = sk): NostrEvent =>
  finalizeEvent({ tags: [], content: '', ...t }, key);

let pool: RelayPool;

beforeEach(() => {
  pool = freshRelayPool({ routerDraw: 0.5 });
  lists.resetRelayListSaves();
});
afterEach(() => closeRelayPool(pool));

describe('relay lists of other people', () => {
  it('fall back to the profile relays when the pool has no kind 10002, and take the newest', async () => {
    installNet(await startTestRelay());
    const profiles = await relayAt('user.kindpag.es');
    const other = await relayAt('relay.primal.net');
    profiles.seed(sign({ kind: 10002, created_at: 100, tags: [['r', 'wss://old.example']] }));
    other.seed(sign({ kind: 10002, created_at: 200, tags: [['r', 'wss://new.example'], ['r', 'wss://in.example', 'read']] }));
    // relay.primal.net is also a default relay, so keep it silent for the pool's own read.
    other.switches.silent = true;
    setTimeout(() => (other.switches.silent = false), 300);
    const relays = await fetchRelaysForPubkey(pool, pk);
    expect(relays).toEqual(['wss://new.example/', 'wss://in.example/']);
    expect(cache.getWriteRelays(pk)).toEqual(['wss://new.example/']);
    expect(cache.peekReadRelays(pk)).toEqual(['wss://new.example/', 'wss://in.example/']);
  }, 15_000);

  it('the own list is stored when newer and refreshes the own cache entries', async () => {
    const home = await startTestRelay();
    installNet(home);
    setUserRelays([rw('wss://stale.example/')], 50);
    home.seed(sign({ kind: 10002, created_at: 100, tags: [['r', 'wss://a.example'], ['r', 'wss://b.example', 'inbox'], ['r', 'wss://10.0.0.1']] }));
    expect(await syncOwnRelayList(pool, pk)).toBe(true);
    expect(readRelayMetadata()).toEqual({ relays: [rw('wss://a.example/'), rw('wss://b.example/')], updatedAt: 100 });
    expect(cache.getWriteRelays(pk)).toEqual(['wss://a.example/', 'wss://b.example/']);
    // Not newer than what is stored: nothing changes.
    expect(await syncOwnRelayList(pool, pk)).toBe(false);
  });
});

describe('publishing', () => {
  const me = { pubkey: pk, signer };

  it('sends to the publish relays; failure text counts the relays', async () => {
    const home = await startTestRelay();
    installNet(home);
    setUserRelays([rw('wss://w1.example', false, true)], 1, { publishClientTag: true });
    cache.setWriteRelays(pk, ['wss://w1.example']);
    const ev = await publish.publishAsUser(pool, me, { kind: 1, content: 'hi' });
    expect(ev.tags).toEqual([['client', 'sorvalines.app']]);
    expect(home.events().map((e) => e.id)).toEqual([ev.id]);

    home.switches.rejectWith = 'blocked: no';
    await expect(publish.publishAsUser(pool, me, { kind: 1, content: 'again' })).rejects.toThrow(
      'Could not send to any relay (0 of 1 relays accepted it). Please check your connection and try again.',
    );
  });

  it('refuses before signing while the web view is unprotected', async () => {
    const home = await startTestRelay();
    installNet(home);
    bridgeState.isVessa = true;
    bridgeState.unprotected = true;
    const spy = vi.spyOn(signer, 'signEvent');
    await expect(publish.publishAsUser(pool, me, { kind: 1 })).rejects.toThrow(publish.PUBLISH_PROXY_REFUSAL);
    expect(spy).not.toHaveBeenCalled();
    expect(home.received).toEqual([]);
    spy.mockRestore();
  });

  it('refuses without a user and when the signer answers for another account', async () => {
    installNet(await startTestRelay());
    await expect(publish.publishAsUser(pool, null, { kind: 1 })).rejects.toThrow('User is not logged in');
    const stranger = new NSecSigner(generateSecretKey());
    await expect(publish.publishAsUser(pool, { pubkey: pk, signer: stranger }, { kind: 1 })).rejects.toThrow(
      publish.SIGNER_MISMATCH,
    );
  });
});

describe('relay list publishing', () => {
  it('refuses every publish over an unconfirmed read', async () => {
    const home = await startTestRelay({ switches: { silent: true } });
    installNet(home);
    const r1 = await lists.publishRelayList(pool, pk, signer, [rw('wss://a.example/')], [], 300);
    expect(r1).toMatchObject({ published: false, updatedAt: 0, refusedReason: lists.REFUSE_UNCONFIRMED_ADDITION });
    const r2 = await lists.publishRelayList(pool, pk, signer, [], ['wss://a.example/'], 300);
    expect(r2.refusedReason).toBe(lists.REFUSE_UNCONFIRMED_REMOVAL);
  });

  it('confirmed empty publishes; a found list keeps its other tags and content; emptying is refused', async () => {
    const home = await startTestRelay();
    installNet(home);
    const first = await lists.publishRelayList(pool, pk, signer, [rw('wss://a.example/')], []);
    expect(first).toMatchObject({ published: true, entries: [rw('wss://a.example/')] });

    home.reset();
    home.seed(sign({ kind: 10002, created_at: 10, tags: [['r', 'wss://a.example/'], ['client', 'x']], content: 'kept' }));
    const second = await lists.publishRelayList(pool, pk, signer, [rw('wss://b.example', true, false)], []);
    expect(second.entries).toEqual([rw('wss://a.example/'), rw('wss://b.example/', true, false)]);
    const stored = home.events()[0] as NostrEvent;
    expect(stored.tags).toEqual([['r', 'wss://a.example/'], ['r', 'wss://b.example/', 'read'], ['client', 'x']]);
    expect(stored.content).toBe('kept');

    const empty = await lists.publishRelayList(pool, pk, signer, [], ['wss://a.example/', 'wss://b.example/']);
    expect(empty).toMatchObject({ published: false, refusedReason: lists.REFUSE_EMPTY });
  });
});

describe('editing the relay list', () => {
  const user = { pubkey: pk, signer };

  it('two quick edits save one at a time: a relay just removed does not come back', async () => {
    const home = await startTestRelay();
    installNet(home);
    const a = rw('wss://a.example/');
    const b = rw('wss://b.example/');
    home.seed(sign({ kind: 10002, created_at: 10, tags: [['r', a.url], ['r', b.url]] }));
    const notices: string[] = [];
    const deps = { pool, user, notify: (n: { title: string }) => void notices.push(n.title) };
    // Remove b, then at once turn off reading on a: the second save starts before the first is written.
    const first = lists.saveRelayList([a], [b.url], deps);
    const second = lists.saveRelayList([{ ...a, read: false }], [], deps);
    await Promise.all([first, second]);
    expect(notices).toEqual(['Relay list published to Nostr', 'Relay list published to Nostr']);
    const stored = home.events().find((e) => e.kind === 10002) as NostrEvent;
    expect(stored.tags).toEqual([['r', a.url, 'write']]);
    expect(readRelayMetadata().relays).toEqual([{ ...a, read: false }]);
  });

  it.each([
    ['answers true', true],
    ['fails', new Error('no answer')],
  ])('while the question whether the window is protected %s, the notice is the proxy refusal', async (_n, answer) => {
    const home = await startTestRelay();
    installNet(home);
    bridgeState.isVessa = true;
    bridgeState.unprotected = answer;
    const notices: Array<{ title: string; description?: string }> = [];
    await lists.saveRelayList([rw('wss://a.example/')], ['wss://b.example/'], { pool, user, notify: (n) => void notices.push(n) });
    expect(notices).toEqual([{ title: 'Relay list not published', description: publish.PUBLISH_PROXY_REFUSAL, variant: 'destructive' }]);
    expect(home.received).toEqual([]);
  });
});

describe('health probe', () => {
  it('healthy, slow above 3 s, error after 3 failures, reset by a success, blocked while unprotected', async () => {
    const relay = await relayAt('probe.test');
    installNet();
    const url = 'wss://probe.test/';
    expect((await probe.checkRelay(url)).status).toBe('healthy');

    relay.switches.delayMs = 3_500;
    const slow = await probe.checkRelay(url);
    expect(slow.status).toBe('slow');
    expect(slow.latency).toBeGreaterThan(3_000);
    relay.switches.delayMs = 0;

    relay.switches.dropOnMessage = true;
    const outcomes: string[] = [];
    for (let i = 0; i < 3; i++) {
      health.resetRelayBookkeeping(); // the throttle and back-off do not matter here
      outcomes.push((await probe.checkRelay(url, 200)).status);
    }
    expect(outcomes).toEqual(['slow', 'slow', 'error']);
    relay.switches.dropOnMessage = false;
    expect(await probe.checkRelay(url)).toMatchObject({ status: 'healthy', errorCount: 0 });

    bridgeState.isVessa = true;
    bridgeState.unprotected = true;
    relay.received.length = 0;
    expect((await probe.checkRelay(url)).status).toBe('blocked');
    expect(relay.received).toEqual([]);
  }, 15_000);
});

describe('profile lookup', () => {
  it('picks the newest kind 0 of two relays', async () => {
    const home = await startTestRelay();
    installNet(home);
    const profiles = await relayAt('user.kindpag.es');
    home.seed(sign({ kind: 0, created_at: 100, content: JSON.stringify({ name: 'old' }) }));
    profiles.seed(sign({ kind: 0, created_at: 200, content: JSON.stringify({ name: 'new' }) }));
    profiles.switches.delayMs = 100;
    const got = await fetchAuthorProfile(pool, pk);
    expect(got.metadata?.name).toBe('new');
  });

  it.each([
    ['no relay answers within the time limit: the look-up fails', true],
    ['the relays answer without a profile: an empty answer', false],
  ])('%s', async (_name, silent) => {
    const home = await startTestRelay();
    installNet(home);
    home.switches.silent = silent;
    const nobody = getPublicKey(generateSecretKey());
    const lookup = fetchAuthorProfile(pool, nobody);
    if (silent) await expect(lookup).rejects.toThrow(PROFILE_LOOKUP_FAILED);
    else expect(await lookup).toEqual({});
  }, PROFILE_LOOKUP_TIMEOUT_MS + 5_000);

  it('a failed look-up is retried on the author query\'s schedule, and the retry finds the profile', async () => {
    const home = await startTestRelay();
    installNet(home);
    const other = generateSecretKey();
    const key = getPublicKey(other);
    home.seed(sign({ kind: 0, created_at: 100, content: JSON.stringify({ name: 'back again' }) }, other));
    home.switches.silent = true;
    const client = new QueryClient();
    const queryKey = ['author', key];
    const answer = client.fetchQuery({ queryKey, queryFn: ({ signal }) => fetchAuthorProfile(pool, key, signal), ...AUTHOR_QUERY_OPTIONS });
    // The first attempt ends at the look-up's own time limit; the relay is back before the retry.
    await vi.waitFor(() => expect(client.getQueryState(queryKey)?.fetchFailureCount).toBe(1), { timeout: PROFILE_LOOKUP_TIMEOUT_MS + 2_000 });
    home.switches.silent = false;
    expect((await answer).metadata?.name).toBe('back again');
    client.clear();
  }, 3 * PROFILE_LOOKUP_TIMEOUT_MS);

  it('a fetched kind 0 older than the one cached (stale) gives way to it and leaves the cache as it was', async () => {
    const home = await startTestRelay();
    installNet(home);
    const other = generateSecretKey();
    const key = getPublicKey(other);
    const newer = sign({ kind: 0, created_at: 300, content: JSON.stringify({ name: 'newer' }) }, other);
    vi.useFakeTimers({ now: Date.now() - 49 * 3_600_000, toFake: ['Date'] });
    await putCachedProfile(key, { name: 'newer' }, newer);
    vi.useRealTimers();
    home.seed(sign({ kind: 0, created_at: 100, content: JSON.stringify({ name: 'older' }) }, other));
    const got = await fetchAuthorProfile(pool, key);
    expect([got.metadata, got.event?.id]).toEqual([{ name: 'newer' }, newer.id]);
    const held = await getCachedProfile(key, 72 * 3_600_000);
    expect(held?.event.id).toBe(newer.id);
    // Not refreshed by the older one: it is still past the look-up's 48 hours.
    expect(await getCachedProfile(key, 48 * 3_600_000)).toBeNull();
  });
});
