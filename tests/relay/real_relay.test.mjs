// relay_query and relay_subscribe against real relays (@nostr-relay/core
// over wss with a test CA), checked against the events the relays hold.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Tool, makeCerts, tempDir, nostr, signedNotes, allEvents } from './lib/common.mjs';
import { startRealRelay } from './lib/relays.mjs';

let certs;
let tool;
const relays = [];
const alice = nostr.generateSecretKey();
const bob = nostr.generateSecretKey();
const shared = signedNotes(alice, 30, { tag: 'shared' });

before(async () => {
  certs = makeCerts(tempDir());
  tool = new Tool({ env: { SSL_CERT_FILE: certs.caFile } });
});
after(async () => {
  await tool.close();
  for (const r of relays) await r.close();
});

async function relay(opts) {
  const r = await startRealRelay({ cert: certs.cert, key: certs.key, ...opts });
  relays.push(r);
  return r;
}

const ids = (events) => events.map((e) => e.id).sort();

test('relay_query returns exactly the matching events and pools the connection', async () => {
  const own = signedNotes(bob, 5, { tag: 'bob', kind: 7 });
  const r = await relay({ events: [...shared, ...own] });
  const result = await tool.query(r.url, { kinds: [1], authors: [nostr.getPublicKey(alice)] }, 5000);
  assert.equal(result.error, null);
  assert.equal(result.complete, true);
  assert.deepEqual(ids(result.events), ids(shared));
  // Events come back as the relay sent them.
  const byId = new Map(shared.map((e) => [e.id, e]));
  for (const e of result.events) assert.deepEqual(e, JSON.parse(JSON.stringify(byId.get(e.id))));
  assert.equal(r.stats.serverNames[0], 'relay.test', 'TLS names the relay (SNI)');
  assert.equal(r.stats.handshakeHeaders[0]['user-agent'], undefined, 'no added headers');
  assert.equal(r.stats.handshakeHeaders[0].origin, undefined, 'no added headers');

  // The REQ carried the filter as given and a "q<n>" id; CLOSE followed.
  const [req, close] = r.stats.received;
  assert.equal(req[0], 'REQ');
  assert.match(req[1], /^q\d+$/);
  assert.deepEqual(req[2], { authors: [nostr.getPublicKey(alice)], kinds: [1] });
  assert.deepEqual(close, ['CLOSE', req[1]]);

  assert.deepEqual(await tool.call({ op: 'idle', url: r.url }), { idle: 1 });
  const again = await tool.query(r.url, { kinds: [7] }, 5000);
  assert.deepEqual(ids(again.events), ids(own));
  assert.equal(r.stats.connections, 1, 'the second query reused the pooled connection');
  const reqIds = r.stats.received.filter((m) => m[0] === 'REQ').map((m) => m[1]);
  assert.notEqual(reqIds[0], reqIds[1], 'a new subscription id per REQ');

  // The same relay written with a trailing slash is another pool key.
  await tool.query(r.url + '/', { kinds: [7] }, 5000);
  assert.equal(r.stats.connections, 2);
});

test('relay_query with a filter that does not read sends nothing and keeps the connection', async () => {
  const r = await relay({ events: shared });
  const result = await tool.query(r.url, [{ kinds: [1] }], 5000);
  assert.match(result.error, /^unsupported filter: .+ — filter=\[\{"kinds":\[1\]\}\]$/);
  assert.deepEqual(result.events, []);
  assert.equal(result.complete, false);
  assert.equal(r.stats.received.length, 0, 'no REQ');
  assert.deepEqual(await tool.call({ op: 'idle', url: r.url }), { idle: 1 });
});

test('a certificate for another name fails the TLS check', async () => {
  const r = await relay({ events: shared, host: 'wrong.test' });
  const result = await tool.query(r.url, { kinds: [1] }, 3000);
  assert.match(result.error, /^connect: .*certificate verify failed/);
  assert.equal(result.complete, false);
});

test('relay_subscribe merges several relays without duplicates', async () => {
  const extra = [0, 1, 2].map((i) => signedNotes(bob, 25, { tag: `own${i}`, newest: 1_600_000_000 - i * 1000 }));
  const rs = await Promise.all(extra.map((own) => relay({ events: [...shared, ...own] })));
  const { batches } = await tool.subscribe({
    subId: 'feed1', urls: rs.map((r) => r.url), filter: { kinds: [1] }, timeoutMs: 5000,
  });
  const events = allEvents(batches);
  const expected = [...shared, ...extra.flat()];
  assert.deepEqual(ids(events), ids(expected));
  assert.equal(new Set(events.map((e) => e.id)).size, events.length, 'no duplicate');
  for (const b of batches) assert.ok(b.events.length <= 20);
  const last = batches.at(-1);
  assert.deepEqual(Object.keys(last).sort(), ['done', 'events', 'failedUrls', 'relaysEosed', 'relaysTotal']);
  assert.equal(last.done, true);
  assert.deepEqual(last.failedUrls, []);
  assert.equal(last.relaysEosed, 3);
  assert.equal(last.relaysTotal, 3);
  for (const b of batches.slice(0, -1)) {
    assert.equal(b.done, false);
    assert.deepEqual(Object.keys(b).sort(), ['done', 'events', 'relaysEosed', 'relaysTotal']);
  }
  assert.match(tool.stderr, /\[relay_subscribe\] sub=feed1 relays=3 filter=\{"kinds":\[1\]\}\n/);
});

test('paging under a relay cap reads the newest events with no gap and no duplicate', async () => {
  const carol = nostr.generateSecretKey();
  // 700 notes, one per second, except pairs sharing a second now and then.
  const notes = [];
  for (let i = 0; i < 700; i++) {
    const created_at = 1_700_000_000 - i + (i % 37 === 1 ? 1 : 0);
    notes.push(nostr.finalizeEvent({ kind: 1, created_at, tags: [], content: `c${i}` }, carol));
  }
  const r = await relay({ events: notes, maxLimit: 100 });
  const caps = { [r.url]: 100 };
  const { batches } = await tool.subscribe({
    subId: 'paged', urls: [r.url + '/'], filter: { authors: [nostr.getPublicKey(carol)], limit: 500 },
    timeoutMs: 10000, relayCaps: caps,
  });
  const events = allEvents(batches);
  assert.equal(new Set(events.map((e) => e.id)).size, events.length, 'no duplicate');
  assert.ok(events.length >= 480 && events.length <= 500, `got ${events.length}`);
  // No gap: what came is exactly the newest N of what the relay holds.
  const truth = [...notes].sort((a, b) => b.created_at - a.created_at || (a.id < b.id ? -1 : 1));
  const oldest = Math.min(...events.map((e) => e.created_at));
  const expected = truth.filter((e) => e.created_at > oldest);
  const got = new Set(events.map((e) => e.id));
  for (const e of expected) assert.ok(got.has(e.id), `missing ${e.created_at}`);
  assert.equal(batches.at(-1).relaysEosed, 1);
  // The page REQs: "until" = the oldest created_at of the previous page, "limit" 100.
  const reqs = r.stats.received.filter((m) => m[0] === 'REQ').map((m) => m[2]);
  assert.ok(reqs.length >= 5 && reqs.length <= 6, `REQs: ${reqs.length}`);
  assert.equal(reqs[0].until, undefined);
  for (const f of reqs.slice(1)) {
    assert.equal(f.limit, 100);
    assert.equal(typeof f.until, 'number');
  }
});

test('paging stops at twenty pages', async () => {
  const dave = nostr.generateSecretKey();
  const notes = signedNotes(dave, 300, { tag: 'dave' });
  const r = await relay({ events: notes, maxLimit: 10 });
  const { batches } = await tool.subscribe({
    subId: 'manypages', urls: [r.url], filter: { authors: [nostr.getPublicKey(dave)], limit: 1000 },
    timeoutMs: 20000, relayCaps: { [r.url]: 10 },
  });
  const reqs = r.stats.received.filter((m) => m[0] === 'REQ');
  assert.equal(reqs.length, 21, 'the first query and twenty pages');
  const events = allEvents(batches);
  assert.equal(new Set(events.map((e) => e.id)).size, events.length);
  assert.equal(events.length, 10 + 20 * 9, 'each page repeats one second');
});

test('no paging when the cap is not below the limit', async () => {
  const erin = nostr.generateSecretKey();
  const r = await relay({ events: signedNotes(erin, 50, { tag: 'erin' }), maxLimit: 20 });
  await tool.subscribe({
    subId: 'nopage', urls: [r.url], filter: { authors: [nostr.getPublicKey(erin)], limit: 20 },
    relayCaps: { [r.url]: 20 },
  });
  assert.equal(r.stats.received.filter((m) => m[0] === 'REQ').length, 1);
});
