import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { Relay, useWebSocketImplementation } from 'nostr-tools/relay';
import { SimplePool, useWebSocketImplementation as usePoolWebSocket } from 'nostr-tools/pool';
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools/pure';
import { makeAuthEvent } from 'nostr-tools/nip42';
import type { Filter } from 'nostr-tools/filter';
import { startTestRelay, type TestRelay } from './relay';
import { makeTestCa } from './tls';

useWebSocketImplementation(WebSocket);
usePoolWebSocket(WebSocket);

const sk = generateSecretKey();
const other = generateSecretKey();
let clock = 1_700_000_000;
const note = (fields: Partial<NostrEvent> = {}, key = sk) =>
  finalizeEvent({ kind: 1, created_at: clock++, tags: [], content: 'hello', ...fields }, key);

let relay: TestRelay;
beforeAll(async () => {
  relay = await startTestRelay({ maxLimit: 3 });
});
afterAll(() => relay.close());
afterEach(() => relay.reset());

async function query(filter: Filter, wait = 2000): Promise<{ events: NostrEvent[]; end: string }> {
  const r = await Relay.connect(relay.url);
  try {
    return await new Promise((resolve) => {
      const events: NostrEvent[] = [];
      const timer = setTimeout(() => resolve({ events, end: 'timeout' }), wait);
      r.subscribe([filter], {
        onevent: (e) => events.push(e),
        oneose: () => (clearTimeout(timer), resolve({ events, end: 'eose' })),
        onclose: (reason) => (clearTimeout(timer), resolve({ events, end: `closed: ${reason}` })),
        eoseTimeout: wait * 2,
      });
    });
  } finally {
    r.close();
  }
}

describe('test relay', () => {
  it('publishes, answers newest first within max_limit, and serves the NIP-11 document', async () => {
    const pool = new SimplePool();
    const events = [note({ content: 'one' }), note({ content: 'Two words' }), note({ content: 'three' }), note({ content: 'four' })];
    for (const e of events) await Promise.all(pool.publish([relay.url], e));
    const all = await pool.querySync([relay.url], { kinds: [1] });
    expect(all.map((e) => e.content).sort()).toEqual(['four', 'three', 'Two words'].sort());
    expect(relay.events()).toHaveLength(4);
    const { events: page } = await query({ kinds: [1], limit: 10 });
    expect(page.map((e) => e.content)).toEqual(['four', 'three', 'Two words']);
    const { events: found } = await query({ search: 'two' });
    expect(found.map((e) => e.content)).toEqual(['Two words']);
    pool.destroy();

    const doc = await fetch(relay.httpUrl, { headers: { Accept: 'application/nostr+json' } }).then((r) => r.json());
    expect(doc).toMatchObject({ limitation: { max_limit: 3 }, supported_nips: expect.arrayContaining([11, 50]) });
  });

  it('keeps the newest replaceable and addressable versions and honours deletions by the author only', async () => {
    const old = note({ kind: 0, content: 'old' });
    const fresh = note({ kind: 0, content: 'new' });
    const a1 = note({ kind: 30023, tags: [['d', 'x']], content: 'a1' });
    const a2 = note({ kind: 30023, tags: [['d', 'x']], content: 'a2' });
    const b = note({ kind: 30023, tags: [['d', 'y']], content: 'b' });
    const doomed = note({ content: 'doomed' });
    const kept = note({ content: 'kept' });
    relay.seed(fresh, old, a1, a2, b, doomed, kept);
    const pk = getPublicKey(sk);
    const r = await Relay.connect(relay.url);
    await r.publish(note({ kind: 5, tags: [['e', kept.id]] }, other)); // not the author: no effect
    await r.publish(note({ kind: 5, tags: [['e', doomed.id], ['a', `30023:${pk}:y`]] }));
    await expect(r.publish(doomed)).rejects.toThrow('deleted');
    r.close();
    const contents = relay.events().map((e) => e.content);
    expect(contents).toEqual(expect.arrayContaining(['new', 'a2', 'kept']));
    expect(contents).not.toEqual(expect.arrayContaining(['old']));
    for (const gone of ['old', 'a1', 'b', 'doomed']) expect(contents).not.toContain(gone);
  });

  it('streams new events to open subscriptions', async () => {
    const r = await Relay.connect(relay.url);
    const got = new Promise<string>((resolve) => r.subscribe([{ kinds: [1] }], { onevent: (e) => resolve(e.content) }));
    await r.publish(note({ content: 'live' }));
    expect(await got).toBe('live');
    r.close();
  });

  it('asks for AUTH and serves only after a valid answer', async () => {
    relay.switches.requireAuth = true;
    expect((await query({ kinds: [1] })).end).toMatch(/^closed: auth-required/);
    const r = await Relay.connect(relay.url);
    await new Promise((resolve) => setTimeout(resolve, 50));
    await r.auth(async (t) => finalizeEvent(t, sk));
    expect(relay.authed()).toEqual([getPublicKey(sk)]);
    expect(await r.publish(note({ content: 'after auth' }))).toBe('');
    r.close();
    expect(makeAuthEvent(relay.url, 'x').kind).toBe(22242);
  });

  it.each([
    ['silence', { silent: true }, 'timeout'],
    ['CLOSED', { closeWith: 'blocked: not today' }, 'closed: blocked: not today'],
    ['no EOSE', { noEose: true }, 'timeout'],
    ['dropped connection', { dropOnMessage: true }, 'closed'],
  ] as const)('misbehaves on request: %s', async (_name, sw, end) => {
    relay.seed(note());
    Object.assign(relay.switches, sw);
    const got = await query({ kinds: [1] }, 300);
    expect(got.end.startsWith(end)).toBe(true);
  });

  it('refuses events with OK false, delays answers and serves bad signatures on request', async () => {
    const r = await Relay.connect(relay.url);
    relay.switches.rejectWith = 'blocked: you are muted';
    await expect(r.publish(note())).rejects.toThrow('blocked: you are muted');
    relay.switches.rejectWith = null;
    const forged = { ...note(), content: 'forged' };
    await expect(r.publish(forged)).rejects.toThrow('invalid: bad signature');
    r.close();

    relay.seed(note({ content: 'signed' }));
    relay.switches.badSignatures = true;
    const pool = new SimplePool();
    expect(await pool.querySync([relay.url], { kinds: [1] }, { maxWait: 1000 })).toEqual([]);
    pool.destroy();

    relay.switches.badSignatures = false;
    relay.switches.delayMs = 150;
    const started = Date.now();
    const { events } = await query({ kinds: [1] });
    expect(events.map((e) => e.content)).toEqual(['signed']);
    expect(Date.now() - started).toBeGreaterThanOrEqual(150);
  });
});

describe('test relay over TLS', () => {
  it('serves wss with a certificate from the test CA', async () => {
    const ca = makeTestCa(['localhost', '127.0.0.1']);
    const tlsRelay = await startTestRelay({ tls: { cert: ca.cert, key: ca.key } });
    try {
      expect(tlsRelay.url).toMatch(/^wss:\/\/127\.0\.0\.1:\d+$/);
      tlsRelay.seed(note({ content: 'secure' }));
      const socket = new WebSocket(tlsRelay.url, { ca: ca.ca });
      const frames: unknown[][] = [];
      await new Promise<void>((resolve, reject) => {
        socket.on('error', reject);
        socket.on('open', () => socket.send(JSON.stringify(['REQ', 's', { kinds: [1] }])));
        socket.on('message', (data) => {
          const frame = JSON.parse(data.toString()) as unknown[];
          frames.push(frame);
          if (frame[0] === 'EOSE') resolve();
        });
      });
      socket.close();
      expect(frames.map((f) => f[0])).toEqual(['EVENT', 'EOSE']);
    } finally {
      await tlsRelay.close();
      ca.remove();
    }
  });
});
