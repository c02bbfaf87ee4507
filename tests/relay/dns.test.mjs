// Name resolution under the deadline: a DNS server that never answers (a
// private resolv.conf in a mount namespace, pointing at a socket that reads
// and drops) must cost one query its own budget and nothing more.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import fs from 'node:fs';
import path from 'node:path';
import { Tool, makeCerts, tempDir, nostr, signedNotes } from './lib/common.mjs';
import { startRealRelay } from './lib/relays.mjs';

let certs;
let tool;
let relay;
let dns;
let questions = 0;
const notes = signedNotes(nostr.generateSecretKey(), 3, { tag: 'dns' });

before(async () => {
  const dir = tempDir();
  certs = makeCerts(dir);
  relay = await startRealRelay({ cert: certs.cert, key: certs.key, events: notes });
  // A loopback address of its own, so parallel suites never share port 53.
  const octet = () => 1 + Math.floor(Math.random() * 250);
  const address = `127.${octet()}.${octet()}.${octet()}`;
  dns = dgram.createSocket('udp4');
  dns.on('message', () => { questions += 1; });  // never answered
  await new Promise((resolve, reject) => {
    dns.once('error', reject);
    dns.bind(53, address, resolve);
  });
  const resolv = path.join(dir, 'resolv.conf');
  fs.writeFileSync(resolv, `nameserver ${address}\noptions timeout:30 attempts:1\n`);
  tool = new Tool({
    env: { SSL_CERT_FILE: certs.caFile },
    wrap: ['unshare', '-m', 'sh', '-c', 'mount --bind "$0" /etc/resolv.conf && exec "$@"', resolv],
  });
});
after(async () => {
  await tool.close();
  await relay.close();
  dns.close();
});

test('a name that never resolves times out at its deadline and holds up no other relay', async () => {
  const start = Date.now();
  const { results } = await tool.call({
    op: 'parallel',
    ops: [
      { url: 'wss://never-answered.example:443', filter: {}, timeoutMs: 1500 },
      // Starts while the first lookup hangs; its own name is in /etc/hosts.
      { url: relay.url, filter: {}, timeoutMs: 5000, delayMs: 200 },
      { url: 'wss://also-never-answered.example:443', filter: {}, timeoutMs: 1000, delayMs: 100 },
    ],
  });
  const elapsed = Date.now() - start;
  assert.deepEqual(results[0], { events: [], error: 'connect: timeout', complete: false });
  assert.equal(results[1].error, null);
  assert.equal(results[1].complete, true);
  assert.equal(results[1].events.length, notes.length);
  assert.deepEqual(results[2], { events: [], error: 'connect: timeout', complete: false });
  assert.ok(elapsed < 4000, `all answered after ${elapsed} ms; the longest lookup budget was 1500 ms`);
  assert.ok(questions > 0, 'the lookups went to the silent server');
});

test("the proxy's own host name is resolved under the deadline too", async () => {
  assert.deepEqual(await tool.call({ op: 'set_proxy', url: 'socks5://never-answered-proxy.example:1080' }), { ok: null });
  try {
    const start = Date.now();
    const result = await tool.query(relay.url, {}, 1200);
    const elapsed = Date.now() - start;
    assert.deepEqual(result, { events: [], error: 'proxy connect: timeout', complete: false });
    assert.ok(elapsed < 3500, `answered after ${elapsed} ms; the budget was 1200 ms`);
  } finally {
    assert.deepEqual(await tool.call({ op: 'set_proxy', url: null }), { ok: null });
  }
});
