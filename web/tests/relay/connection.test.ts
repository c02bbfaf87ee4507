// The page's own relay connections against real relays on loopback.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { NostrEvent } from 'nostr-tools';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridgeState, resetBridgeState } from './bridgeMock';
import { rw, setUserRelays } from './fixtures';
import { closeNet, installNet, relayAt } from './net';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const { CONNECTION_LOST, NO_AUTH_OPTIONS, openRelay, getCachedRelay, resetConnectionCache } = await import('../../src/relay/connection');
const { fetchRelayInfoNow, relayMaxLimit, resetRelayInfo } = await import('../../src/relay/nip11');
const health = await import('../../src/relay/relayHealthState');
const { allowAuthRelay, resetAuthPolicy, setAuthSigner } = await import('../../src/relay/authPolicy');
const { CONNECTION_PUBLISH_REFUSAL } = await import('../../src/relay/guard');
const { memoryRelayStoreForTests, setRelayStoreForTests } = await import('../../src/relay/store');
const { resetRelayCache } = await import('../../src/relay/relayCache');

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const note = (i: number, extra: Partial<NostrEvent> = {}): NostrEvent =>
  finalizeEvent({ kind: 1, created_at: 1_700_000_000 + i, tags: [], content: `note ${i}`, ...extra }, sk);

beforeEach(() => {
  resetBridgeState();
  health.resetRelayBookkeeping();
  resetRelayInfo();
  resetAuthPolicy();
  resetRelayCache();
  setRelayStoreForTests(memoryRelayStoreForTests());
});
afterEach(async () => {
  resetConnectionCache();
  await closeNet();
});

describe('truncation refill', () => {
  it('pages back under the advertised maximum until the limit, matching the relay’s newest events', async () => {
    const relay = await relayAt('capped.test', { maxLimit: 10 });
    installNet();
    const all = Array.from({ length: 35 }, (_, i) => note(i));
    relay.seed(...all);
    const truth = all.map((e) => e.id).reverse();
    await fetchRelayInfoNow('wss://capped.test');
    expect(relayMaxLimit('wss://capped.test/')).toBe(10);

    const conn = openRelay('wss://capped.test', { backoff: false });
    const got = await conn.query([{ kinds: [1], limit: 30 }], { timeoutMs: 5_000 });
    expect(got.map((e) => e.id).sort()).toEqual(truth.slice(0, 30).sort());

    const streamed: string[] = [];
    for await (const msg of conn.req([{ kinds: [1], limit: 15 }])) {
      if (msg[0] === 'EVENT') streamed.push(msg[2].id);
      if (msg[0] === 'EOSE') break;
    }
    expect(streamed.sort()).toEqual(truth.slice(0, 15).sort());

    // Asking beyond what the relay holds stops when a page comes back short.
    const everything = await conn.query([{ kinds: [1], limit: 100 }], { timeoutMs: 5_000 });
    expect(everything).toHaveLength(35);
    await conn.close();
  }, 20_000);

  it('a relay whose document cannot be fetched is not asked again for a day and is never refilled', async () => {
    const relay = await relayAt('nodoc.test', { maxLimit: 10 });
    installNet();
    let fetches = 0;
    const { setRelayInfoFetchForTests } = await import('../../src/relay/nip11');
    setRelayInfoFetchForTests(() => {
      fetches++;
      return Promise.resolve(new Response('nope', { status: 500 }));
    });
    relay.seed(...Array.from({ length: 15 }, (_, i) => note(i)));
    await fetchRelayInfoNow('wss://nodoc.test');
    const conn = openRelay('wss://nodoc.test', { backoff: false });
    const got = await conn.query([{ kinds: [1], limit: 15 }], { timeoutMs: 5_000 });
    expect(got).toHaveLength(10);
    await fetchRelayInfoNow('wss://nodoc.test/');
    expect(fetches).toBe(1);
    await conn.close();
  });
});

describe('a streaming read that stays open after the stored events', () => {
  it('hands every later event to the reader and keeps none of them', async () => {
    setFlagsFromString('--expose-gc');
    const gc = runInNewContext('gc') as () => void;
    const relay = await relayAt('live.test', { maxLimit: 10 });
    installNet();
    relay.seed(note(1), note(2));
    await fetchRelayInfoNow('wss://live.test');
    const conn = openRelay('wss://live.test', { backoff: false });
    const stop = new AbortController();
    const stream = conn.req([{ kinds: [1], limit: 10 }], { signal: stop.signal })[Symbol.asyncIterator]();
    const stored: string[] = [];
    for (let m = await stream.next(); m.value?.[0] !== 'EOSE'; m = await stream.next()) if (m.value?.[0] === 'EVENT') stored.push(m.value[2].id);
    expect(stored.sort()).toEqual([note(1).id, note(2).id].sort());

    // Later events, as the relay pushes them to the open subscription.
    const req = relay.received.map((r) => r.message).find((m): m is unknown[] => Array.isArray(m) && m[0] === 'REQ');
    const subId = req?.[1];
    const later = Array.from({ length: 40 }, (_, i) => note(100 + i));
    for (const e of later) relay.broadcastRaw(['EVENT', subId, e]);
    const seen: string[] = [];
    const held: WeakRef<object>[] = [];
    while (seen.length < later.length) {
      const m = await stream.next();
      if (m.value?.[0] !== 'EVENT') continue;
      seen.push(m.value[2].id);
      held.push(new WeakRef(m.value[2]));
    }
    expect(seen).toEqual(later.map((e) => e.id));
    // The subscription is still open; what the reader let go of is gone.
    await new Promise((r) => setTimeout(r, 0));
    gc();
    expect(held.filter((r) => r.deref() !== undefined).length).toBeLessThanOrEqual(1);
    stop.abort();
    await stream.return?.(undefined).catch(() => undefined);
    await conn.close();
  });
});

describe('outcome bookkeeping', () => {
  it('a query that throws counts as a failure: back-off, recently failed, lower quality', async () => {
    const relay = await relayAt('closing.test', { switches: { silent: true } });
    installNet();
    const conn = openRelay('wss://closing.test', { backoff: false });
    await expect(conn.query([{ kinds: [1], limit: 1 }], { timeoutMs: 300 })).rejects.toThrow();
    expect(health.isRelayBackedOff('wss://closing.test')).toBe(true);
    expect(health.recentlyFailed('wss://closing.test/')).toBe(true);
    expect(health.relayQuality('wss://closing.test')).toBe(0);
    relay.switches.silent = false;
    await conn.query([{ kinds: [1], limit: 1 }], { timeoutMs: 3_000 });
    expect(health.isRelayBackedOff('wss://closing.test')).toBe(false);
    await conn.close();
  });

  it('a failure closes idle cached connections but keeps one with a live subscription', async () => {
    const relay = await relayAt('busy.test');
    installNet();
    const live = getCachedRelay('wss://busy.test', { backoff: false });
    const controller = new AbortController();
    const stream = live.req([{ kinds: [1] }], { signal: controller.signal })[Symbol.asyncIterator]();
    expect((await stream.next()).value?.[0]).toBe('EOSE');
    relay.switches.silent = true;
    const other = openRelay('wss://busy.test', { backoff: false });
    await expect(other.query([{ kinds: [1], limit: 1 }], { timeoutMs: 300 })).rejects.toThrow();
    expect(health.isRelayBackedOff('wss://busy.test')).toBe(true);
    expect(getCachedRelay('wss://busy.test', { backoff: false })).toBe(live);
    controller.abort();
    await other.close();
  });

  it('revives a socket that died under an open subscription', async () => {
    const relay = await relayAt('flaky.test');
    installNet();
    relay.seed(note(1));
    const conn = openRelay('wss://flaky.test', { backoff: false, idleTimeout: false });
    const controller = new AbortController();
    const stream = conn.req([{ kinds: [1] }], { signal: controller.signal })[Symbol.asyncIterator]();
    await stream.next();
    await stream.next();
    relay.dropAll();
    await vi.waitFor(() => expect(conn.inner.socket.underlyingWebsocket?.readyState).toBe(3));
    const got = await conn.query([{ kinds: [1], limit: 5 }], { timeoutMs: 3_000 });
    expect(got.map((e) => e.id)).toEqual([note(1).id]);
    controller.abort();
    await conn.close();
  });
});

describe('the signature check of events read over the sockets', () => {
  it('checks a signature once per id and still refuses what was altered or signed by another', async () => {
    const { verifyEventOnce } = await import('../../src/relay/connection');
    // As they come off the wire: plain parsed objects (no mark of an earlier check).
    const wire = (e: NostrEvent): NostrEvent => JSON.parse(JSON.stringify(e)) as NostrEvent;
    const good = wire(note(50));
    const other = wire(finalizeEvent({ kind: 1, created_at: good.created_at, tags: [], content: 'another' }, generateSecretKey()));
    const cases: Array<[string, NostrEvent, boolean]> = [
      ['the event', good, true],
      ['the same event again (a re-read)', { ...good }, true],
      ['its content changed under the same id and signature', { ...good, content: 'changed' }, false],
      ['its id with another signature', { ...good, sig: other.sig }, false],
      ['its id and signature on another author', { ...good, pubkey: other.pubkey }, false],
      ['the same event once more after the refusals', { ...good }, true],
    ];
    for (const [name, event, ok] of cases) expect([name, verifyEventOnce(event)]).toEqual([name, ok]);
  });
});

describe('reading when the connection fails for good', () => {
  // No time limit ends these reads: only the closed socket can, and with it
  // the read gives its limiter slot back.
  it.each([
    ['nobody listens', 'nowhere.test', null],
    ['the relay cuts the connection on the request', 'cutting.test', { dropOnMessage: true }],
  ])('%s: the read ends at once, with CLOSED and the connection text', async (_n, host, switches) => {
    if (switches) await relayAt(host, { switches });
    installNet();
    const conn = openRelay(`wss://${host}`, { ...NO_AUTH_OPTIONS, backoff: false });
    const messages: unknown[] = [];
    for await (const msg of conn.req([{ kinds: [1] }], { signal: new AbortController().signal })) messages.push(msg);
    expect(messages).toEqual([['CLOSED', '', expect.stringContaining(CONNECTION_LOST)]]);
    expect(health.isRelayBackedOff(`wss://${host}/`)).toBe(true);
    await conn.close();
  });

  it('a reconnecting connection keeps its read open until the caller ends it', async () => {
    installNet();
    const conn = openRelay('wss://nowhere.test');
    const stop = new AbortController();
    let ended = false;
    const read = (async () => {
      for await (const msg of conn.req([{ kinds: [1] }], { signal: stop.signal })) void msg;
    })().finally(() => (ended = true));
    await new Promise((r) => setTimeout(r, 300));
    expect(ended).toBe(false);
    stop.abort();
    await read.catch(() => undefined);
    await conn.close();
  });
});

describe('publishing when the connection fails', () => {
  // No time limit ends these sends: only the closed socket can.
  const forever = () => new AbortController().signal;

  it.each([
    ['nobody listens, no reconnect', 'nowhere.test', null, { backoff: false as const }],
    ['nobody listens, a reconnecting connection without subscriptions', 'nowhere.test', null, {}],
    ['the relay cuts the connection on the event', 'cutting.test', { dropOnMessage: true }, { backoff: false as const }],
  ])('%s: fails at once with the connection text', async (_n, host, switches, options) => {
    const relay = switches ? await relayAt(host, { switches }) : null;
    installNet();
    const conn = openRelay(`wss://${host}`, { ...NO_AUTH_OPTIONS, ...options });
    await expect(conn.event(note(1), { signal: forever() })).rejects.toThrow(CONNECTION_LOST);
    expect(relay?.events() ?? []).toEqual([]);
    expect(health.isRelayBackedOff(`wss://${host}/`)).toBe(true);
    await conn.close();
  });

  it('a reachable relay still receives, one after a dead one; a silent relay still waits for the time limit', async () => {
    const good = await relayAt('good.test');
    await relayAt('quiet.test', { switches: { silent: true } });
    installNet();
    const sends = ['wss://nowhere.test', 'wss://good.test'].map(async (url) => {
      const conn = openRelay(url, { ...NO_AUTH_OPTIONS, backoff: false });
      try {
        await conn.event(note(2), { signal: forever() });
        return 'ok';
      } catch (err) {
        return (err as Error).message.startsWith(CONNECTION_LOST) ? 'lost' : 'other';
      } finally {
        await conn.close();
      }
    });
    expect(await Promise.all(sends)).toEqual(['lost', 'ok']);
    expect(good.events().map((e) => e.id)).toEqual([note(2).id]);

    const quiet = openRelay('wss://quiet.test', { ...NO_AUTH_OPTIONS, backoff: false });
    const err = await quiet.event(note(3), { signal: AbortSignal.timeout(300) }).catch((e: unknown) => e as Error);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).not.toContain(CONNECTION_LOST);
    await quiet.close();
  });
});

describe('AUTH', () => {
  it('answers relays of the user’s set and no others', async () => {
    const mine = await relayAt('mine.test', { switches: { requireAuth: true } });
    const stranger = await relayAt('stranger.test', { switches: { requireAuth: true } });
    installNet();
    mine.seed(note(1));
    stranger.seed(note(1));
    setUserRelays([rw('wss://mine.test/')]);
    setAuthSigner(new NSecSigner(sk), pk);

    const a = openRelay('wss://mine.test', { backoff: false });
    expect(await a.query([{ kinds: [1], limit: 1 }], { timeoutMs: 3_000 })).toHaveLength(1);
    expect(mine.authed()).toEqual([pk]);

    // The library ends a subscription the relay closed ("auth-required") with no events.
    const b = openRelay('wss://stranger.test', { backoff: false });
    expect(await b.query([{ kinds: [1], limit: 1 }], { timeoutMs: 3_000 })).toEqual([]);
    expect(stranger.authed()).toEqual([]);
    expect(stranger.received.some((r) => Array.isArray(r.message) && r.message[0] === 'AUTH')).toBe(false);

    // A remote signer's relay is admitted; the no-AUTH options of anonymous posts never answer.
    allowAuthRelay('wss://stranger.test/');
    const c = openRelay('wss://stranger.test', { backoff: false });
    expect(await c.query([{ kinds: [1], limit: 1 }], { timeoutMs: 3_000 })).toHaveLength(1);
    expect(stranger.authed()).toEqual([pk]);
    const anon = openRelay('wss://mine.test', NO_AUTH_OPTIONS);
    expect(await anon.query([{ kinds: [1], limit: 1 }], { timeoutMs: 3_000 })).toEqual([]);
    await Promise.all([a.close(), b.close(), c.close(), anon.close()]);
  });

  it('a signer that signs as another account than the session’s gets no answer to the relay', async () => {
    const mine = await relayAt('mine.test', { switches: { requireAuth: true } });
    installNet();
    mine.seed(note(1));
    setUserRelays([rw('wss://mine.test/')]);
    // The session is pk; the signer (an extension or remote signer that switched accounts) signs as another.
    setAuthSigner(new NSecSigner(generateSecretKey()), pk);
    const { SIGNER_MISMATCH } = await import('../../src/relay/publish');
    const { answerAuthChallenge } = await import('../../src/relay/authPolicy');
    await expect(answerAuthChallenge('wss://mine.test', 'c')).rejects.toThrow(SIGNER_MISMATCH);

    const conn = openRelay('wss://mine.test', { backoff: false });
    expect(await conn.query([{ kinds: [1], limit: 1 }], { timeoutMs: 3_000 })).toEqual([]);
    expect(mine.authed()).toEqual([]);
    expect(mine.received.some((r) => Array.isArray(r.message) && r.message[0] === 'AUTH')).toBe(false);
    await conn.close();
  });

  it.each([
    ['answers true', true as boolean | Error],
    ['fails', new Error('bridge down') as boolean | Error],
  ])('while the web view is unprotected (the question %s) nothing reaches the relay', async (_name, answer) => {
    const mine = await relayAt('guarded.test', { switches: { requireAuth: true } });
    installNet();
    setUserRelays([rw('wss://guarded.test/')]);
    setAuthSigner(new NSecSigner(sk), pk);
    bridgeState.isVessa = true;
    bridgeState.unprotected = answer;

    const conn = openRelay('wss://guarded.test', { backoff: false });
    await expect(conn.query([{ kinds: [1], limit: 1 }], { timeoutMs: 2_000 })).rejects.toThrow(CONNECTION_PUBLISH_REFUSAL);
    await expect(conn.event(note(2))).rejects.toThrow(CONNECTION_PUBLISH_REFUSAL);
    const it = conn.req([{ kinds: [1] }])[Symbol.asyncIterator]();
    await expect(it.next()).rejects.toThrow(CONNECTION_PUBLISH_REFUSAL);
    await fetchRelayInfoNow('wss://guarded.test');

    expect(mine.connectionCount()).toBe(0);
    expect(mine.received).toEqual([]);
    expect(mine.authed()).toEqual([]);
    expect(relayMaxLimit('wss://guarded.test')).toBeUndefined();
    // A refusal is not a relay failure.
    expect(health.isRelayBackedOff('wss://guarded.test')).toBe(false);
    expect(health.recentlyFailed('wss://guarded.test')).toBe(false);
    await conn.close();
  });
});
