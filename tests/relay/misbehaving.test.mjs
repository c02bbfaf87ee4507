// What a real relay never does, from a scripted relay on `ws`: forged and
// mismatching events, foreign subscription ids, CLOSED, silence, frames over
// 4 MiB, a pooled connection dropped while idle, bursts and caps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Tool, makeCerts, tempDir, nostr, signedNotes, allEvents, sleep } from './lib/common.mjs';

const SLOTS_ONE_CPU = 24;  // the general socket limit for one processor
import { startScriptedRelay } from './lib/relays.mjs';

let certs;
let tool;
const relays = [];
const alice = nostr.generateSecretKey();
const mallory = nostr.generateSecretKey();

before(() => {
  certs = makeCerts(tempDir());
  tool = new Tool({ env: { SSL_CERT_FILE: certs.caFile } });
});
after(async () => {
  await tool.close();
  for (const r of relays) await r.close();
});

async function scripted(opts) {
  const r = await startScriptedRelay({ cert: certs.cert, key: certs.key, ...opts });
  relays.push(r);
  return r;
}

const plain = (e) => JSON.parse(JSON.stringify(e));

test('forged, tampered, mismatching and foreign events are dropped', async () => {
  const [good, other] = signedNotes(alice, 2, { tag: 'good' });
  const tampered = { ...plain(other), content: 'changed after signing' };
  const forgedSig = { ...plain(other), sig: signedNotes(mallory, 1, { tag: 'good' })[0].sig };
  const wrongKind = nostr.finalizeEvent({ kind: 7, created_at: 1_700_000_000, tags: [], content: '+' }, alice);
  const r = await scripted({
    onReq: ({ subId, send }) => {
      send(['EVENT', subId, tampered]);
      send(['EVENT', subId, forgedSig]);
      send(['EVENT', subId, wrongKind]);
      send(['EVENT', 'someone-else', good]);
      send(['EOSE', 'someone-else']);
      send(['NOTICE', 'hello']);
      send('not json at all');
      send(['EVENT', subId]);
      send(['EVENT', subId, { ...plain(good), kind: 70000 }]);
      send(['EVENT', subId, good]);
      send(['EOSE', subId]);
    },
  });
  const result = await tool.query(r.url, { kinds: [1] }, 5000);
  assert.deepEqual(result, { events: [plain(good)], error: null, complete: true });
  assert.deepEqual(await tool.call({ op: 'idle', url: r.url }), { idle: 1 }, 'EOSE + CLOSE: pooled');
});

test('CLOSED ends the query incomplete without an error and closes the connection', async () => {
  const [ev] = signedNotes(alice, 1, { tag: 'closed' });
  const r = await scripted({
    onReq: ({ subId, send }) => { send(['EVENT', subId, ev]); send(['CLOSED', subId, 'error: go away']); },
  });
  const result = await tool.query(r.url, {}, 5000);
  assert.deepEqual(result, { events: [plain(ev)], error: null, complete: false });
  const closeReq = r.stats.received.find((m) => m[0] === 'CLOSE');
  assert.ok(closeReq, 'CLOSE still sent');
  await sleep(200);
  assert.equal(r.stats.open, 0, 'connection closed');
  assert.deepEqual(await tool.call({ op: 'idle', url: r.url }), { idle: 0 });
});

test('a silent relay gets CLOSE and a Close frame within a second of the deadline', async () => {
  const r = await scripted({ onReq: () => {} });
  const start = Date.now();
  const result = await tool.query(r.url, {}, 700);
  const elapsed = Date.now() - start;
  assert.deepEqual(result, { events: [], error: null, complete: false });
  // The close phase is bounded by the deadline plus one second (slack for a loaded machine).
  assert.ok(elapsed >= 650 && elapsed < 3000, `answered after ${elapsed} ms`);
  const req = r.stats.received.find((m) => m[0] === 'REQ');
  assert.deepEqual(r.stats.received.find((m) => m[0] === 'CLOSE'), ['CLOSE', req[1]]);
  await sleep(300);
  assert.ok(r.stats.closeCodes.includes(1005), `close frame without status (got ${r.stats.closeCodes})`);
  assert.deepEqual(await tool.call({ op: 'idle', url: r.url }), { idle: 0 });
});

test('a frame over 4 MiB ends the read; what came before is kept', async () => {
  const [ev] = signedNotes(alice, 1, { tag: 'big' });
  const r = await scripted({
    onReq: ({ subId, send }) => {
      send(['EVENT', subId, ev]);
      send(['NOTICE', 'x'.repeat(4 * 1024 * 1024 + 10)]);
      send(['EOSE', subId]);
    },
  });
  const result = await tool.query(r.url, {}, 5000);
  assert.deepEqual(result, { events: [plain(ev)], error: null, complete: false });
  assert.deepEqual(await tool.call({ op: 'idle', url: r.url }), { idle: 0 });
});

test('a message just under 4 MiB is read', async () => {
  const ev = nostr.finalizeEvent({ kind: 1, created_at: 1_700_000_000, tags: [], content: 'y'.repeat(4 * 1024 * 1024 - 400) }, alice);
  const r = await scripted({
    onReq: ({ subId, send }) => { send(['EVENT', subId, ev]); send(['EOSE', subId]); },
  });
  const result = await tool.query(r.url, {}, 8000);
  assert.equal(result.events.length, 1);
  assert.equal(result.complete, true);
});

test('a pooled connection dropped while idle is replaced once, unseen by the caller', async () => {
  const [ev] = signedNotes(alice, 1, { tag: 'drop' });
  const r = await scripted({
    onReq: ({ subId, send }) => { send(['EVENT', subId, ev]); send(['EOSE', subId]); },
    onClose: ({ ws }) => { setTimeout(() => ws.terminate(), 50); },
  });
  const first = await tool.query(r.url, {}, 5000);
  assert.equal(first.complete, true);
  await sleep(300);  // the relay has dropped the pooled connection meanwhile
  const second = await tool.query(r.url, {}, 5000);
  assert.deepEqual(second, { events: [plain(ev)], error: null, complete: true });
  assert.equal(r.stats.connections, 2);
});

test('a direct retry asks the kill-switch again before it connects', async () => {
  const [ev] = signedNotes(alice, 1, { tag: 'retry' });
  const r = await scripted({
    onReq: ({ subId, send }) => { send(['EVENT', subId, ev]); send(['EOSE', subId]); },
    onClose: ({ ws }) => { setTimeout(() => ws.terminate(), 50); },
  });
  assert.equal((await tool.query(r.url, {}, 5000)).complete, true);
  await sleep(300);  // the pooled connection is dead; the switch goes on just before the retry
  const second = await tool.call({ op: 'query', url: r.url, filter: {}, timeoutMs: 5000, requireBeforeRetry: true });
  try {
    assert.deepEqual(second.result, {
      events: [], error: 'proxy required but not available — refusing direct connection', complete: false,
    });
    assert.equal(r.stats.connections, 1, 'no direct connection after the switch went on');
  } finally {
    assert.deepEqual(await tool.call({ op: 'set_required', required: false }), { ok: null });
  }
});

// A relay that stops reading: it never answers our Close frame.
test('a query that ended early waits at most a second for the relay to answer its Close frame', async () => {
  const [ev] = signedNotes(alice, 1, { tag: 'early' });
  const r = await scripted({
    onReq: ({ ws, subId, send }) => { send(['EVENT', subId, ev]); send(['CLOSED', subId, 'bye']); ws.pause(); },
  });
  const start = Date.now();
  const result = await tool.query(r.url, {}, 8000);
  const elapsed = Date.now() - start;
  assert.deepEqual(result, { events: [plain(ev)], error: null, complete: false });
  assert.ok(elapsed < 4000, `answered after ${elapsed} ms; the deadline was 8000 ms`);
});

test('a message over 4 MiB ends the read at once, not at the deadline', async () => {
  const [ev] = signedNotes(alice, 1, { tag: 'over' });
  const r = await scripted({
    onReq: ({ ws, subId, send }) => {
      send(['EVENT', subId, ev]);
      send(['NOTICE', 'x'.repeat(4 * 1024 * 1024 + 10)]);
      ws.pause();  // and then nothing: no answer to a Close frame, no end of the stream
    },
  });
  const start = Date.now();
  const result = await tool.query(r.url, {}, 8000);
  const elapsed = Date.now() - start;
  assert.deepEqual(result, { events: [plain(ev)], error: null, complete: false });
  assert.ok(elapsed < 4000, `answered after ${elapsed} ms; the deadline was 8000 ms`);
  assert.deepEqual(await tool.call({ op: 'idle', url: r.url }), { idle: 0 });
});

test('subscription: CLOSED, refused URL and a capped relay end as the rules say', async () => {
  const events = signedNotes(alice, 10, { tag: 'cap' });
  const closing = await scripted({ onReq: ({ subId, send }) => send(['CLOSED', subId, 'no']) });
  // Never sends EOSE: the cap (the filter's limit) ends its query.
  const endless = await scripted({ onReq: ({ subId, send }) => events.forEach((e) => send(['EVENT', subId, e])) });
  const refused = 'wss://127.0.0.1:1';
  tool.stderr = '';
  const { batches } = await tool.subscribe({
    subId: 's1', urls: [closing.url, refused, endless.url], filter: { limit: 5 }, timeoutMs: 4000,
  });
  const last = batches.at(-1);
  assert.equal(last.done, true);
  assert.equal(last.relaysTotal, 3);
  assert.equal(last.relaysEosed, 1, 'the capped relay counts as ended');
  assert.deepEqual([...last.failedUrls].sort(), [closing.url, refused].sort());
  assert.equal(allEvents(batches).length, 5);
  assert.match(tool.stderr, new RegExp(`\\[relay ${refused}\\] error: refusing to connect to a private/reserved address \\(budget 4000ms\\)\\n`));
  assert.doesNotMatch(tool.stderr, new RegExp(`\\[relay ${closing.url}\\]`), 'CLOSED is not an error line');
  await sleep(200);
  assert.equal(endless.stats.open, 0, 'a capped connection is not pooled');
});

test('subscription batches: 20, 20, then the rest after a quiet spell; markers flush', async () => {
  const burst = signedNotes(alice, 45, { tag: 'burst' });
  const r = await scripted({
    onReq: ({ subId, send }) => {
      burst.forEach((e) => send(['EVENT', subId, e]));
      setTimeout(() => send(['EOSE', subId]), 400);
    },
  });
  const { batches } = await tool.subscribe({ subId: 'b', urls: [r.url], filter: {}, timeoutMs: 5000 });
  const sizes = batches.map((b) => b.events.length);
  assert.deepEqual(sizes, [20, 20, 5, 0, 0], `batch sizes ${sizes}`);
  assert.deepEqual(batches.map((b) => b.relaysEosed), [0, 0, 0, 1, 1]);
  assert.deepEqual(batches.map((b) => b.done), [false, false, false, false, true]);
});

test('subscription edge cases: no URL, more than 50 URLs, the same event from three relays', async () => {
  const empty = await tool.subscribe({ subId: 'none', urls: [], filter: {} });
  assert.deepEqual(empty.batches, [{ done: true, events: [], failedUrls: [], relaysEosed: 0, relaysTotal: 0 }]);

  tool.stderr = '';
  const many = Array.from({ length: 60 }, (_, i) => `https://nope${i}.example`);
  const { batches } = await tool.subscribe({ subId: 'many', urls: many, filter: {} });
  assert.equal(batches.at(-1).relaysTotal, 50);
  assert.equal(batches.at(-1).failedUrls.length, 50);
  assert.match(tool.stderr, /\[relay_subscribe\] sub=many relays=50 filter=\{\}/);

  const [ev] = signedNotes(alice, 1, { tag: 'triple' });
  const three = await Promise.all([0, 1, 2].map(() => scripted({
    onReq: ({ subId, send }) => { send(['EVENT', subId, ev]); send(['EOSE', subId]); },
  })));
  const res = await tool.subscribe({ subId: 'tri', urls: three.map((r) => r.url), filter: {} });
  assert.deepEqual(allEvents(res.batches), [plain(ev)]);
  assert.equal(res.batches.at(-1).relaysEosed, 3);
});

test('subscription: a forged first copy never hides the valid one a later relay sends; no event twice', async () => {
  // Three forgeries of one event, from three relays that answer first, then
  // two relays with the genuine event, each answering after the one before
  // it has ended its exchange, then a relay that sends the id with other
  // members once the event was delivered.
  const [ev, other] = signedNotes(alice, 2, { tag: 'forged-first' });
  const forgeries = [
    { ...plain(ev), sig: signedNotes(mallory, 1, { tag: 'forged-first' })[0].sig },
    { ...plain(ev), content: 'changed after signing' },
    { ...plain(ev), pubkey: nostr.getPublicKey(mallory) },
  ];
  const late = { ...plain(ev), content: 'a copy by id only', kind: 70000 };
  const ended = (r) => r.stats.received.some((m) => m[0] === 'CLOSE');
  const order = [];
  const after = (prev, frames) => ({
    onReq: async ({ subId, send }) => {
      while (prev && !ended(prev)) await sleep(5);
      frames.forEach((e) => send(['EVENT', subId, e]));
      send(['EOSE', subId]);
    },
  });
  for (const f of forgeries) order.push(await scripted(after(order.at(-1), [f])));
  order.push(await scripted(after(order.at(-1), [ev])));
  order.push(await scripted(after(order.at(-1), [ev, other])));
  order.push(await scripted(after(order.at(-1), [late])));
  const { batches } = await tool.subscribe({ subId: 'ff', urls: order.map((r) => r.url), filter: {}, timeoutMs: 8000 });
  assert.deepEqual(allEvents(batches), [plain(ev), plain(other)]);
  assert.equal(batches.at(-1).relaysEosed, order.length);
});

test('an event carrying a relay-end member is still only an event', async () => {
  // Extra members are outside the signed fields: a relay can add any.
  const [ev] = signedNotes(alice, 1, { tag: 'marker' });
  const sneaky = { ...plain(ev), __relayDone: true, failed: true, url: 'wss://victim.example' };
  const r = await scripted({
    onReq: ({ subId, send }) => { send(['EVENT', subId, sneaky]); send(['EOSE', subId]); },
  });
  const { batches } = await tool.subscribe({ subId: 'm', urls: [r.url], filter: {} });
  const last = batches.at(-1);
  assert.deepEqual(last.failedUrls, []);
  assert.equal(last.relaysEosed, 1);
  assert.deepEqual(allEvents(batches), [sneaky]);
});

test('a lookup beyond the reserve waits for a general permit', async () => {
  // Seven silent relays: seven lookups at once all get a permit (six from
  // the reserve, one general) and all end at their deadline.
  const silent = await Promise.all(Array.from({ length: 7 }, () => scripted({ onReq: () => {} })));
  const r = await tool.call({ op: 'parallel', ops: silent.map((s) => ({ url: s.url, filter: {}, timeoutMs: 500 })) });
  assert.equal(r.results.length, 7);
  for (const res of r.results) assert.deepEqual(res, { events: [], error: null, complete: false });
});

test('with every permit held, a further lookup fails with the socket budget text', async () => {
  // One processor: 24 general permits. A subscription holds them all on a
  // silent relay, six lookups hold the reserve, and one more lookup waits for
  // a general permit until its deadline.
  const silent = await scripted({ onReq: () => {} });
  const one = new Tool({ env: { SSL_CERT_FILE: certs.caFile }, wrap: ['taskset', '-c', '0'] });
  try {
    const hold = { subId: 'hold', urls: Array(SLOTS_ONE_CPU).fill(silent.url), filter: {}, timeoutMs: 2500 };
    const reserve = Array.from({ length: 6 }, () => ({ url: silent.url, filter: {}, timeoutMs: 2500, delayMs: 300 }));
    const late = { url: silent.url, filter: {}, timeoutMs: 500, delayMs: 600 };
    const r = await one.call({ op: 'parallel', ops: [hold, ...reserve, late] });
    const [held, ...lookups] = r.results;
    assert.equal(held.relaysTotal, SLOTS_ONE_CPU);
    for (const res of lookups.slice(0, 6)) assert.deepEqual(res, { events: [], error: null, complete: false });
    assert.deepEqual(lookups[6], { events: [], error: 'socket budget: timeout waiting for a slot', complete: false });
  } finally {
    await one.close();
  }
});
