// Relay connections through real SOCKS5 servers (microsocks, dante). The
// relay_tool runs with an /etc/hosts that does not know the test names, so a
// connection can only succeed when the proxy resolves the relay's name.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { Tool, makeCerts, tempDir, nostr, signedNotes, sleep, withoutTestNames } from './lib/common.mjs';
import { startRealRelay, startScriptedRelay } from './lib/relays.mjs';
import { startMicrosocks, startDante } from './lib/socks.mjs';

const ONION = 'sorvtestrelayabcdefghijklmnopqrstuvwxyz234567abcdefghijklm.onion';
let certs;
let relay;
let onion;
const closers = [];
const alice = nostr.generateSecretKey();
const notes = signedNotes(alice, 3, { tag: 'socks' });
const plain = (e) => JSON.parse(JSON.stringify(e));

before(async () => {
  certs = makeCerts(tempDir());
  relay = await startRealRelay({ cert: certs.cert, key: certs.key, events: notes });
  onion = await startScriptedRelay({
    tls: false, host: ONION,
    onReq: ({ subId, send }) => { send(['EVENT', subId, notes[0]]); send(['EOSE', subId]); },
  });
  closers.push(relay, onion);
});
after(async () => {
  for (const c of closers.reverse()) await c.close();
});

function isolatedTool() {
  const tool = new Tool({ env: { SSL_CERT_FILE: certs.caFile }, wrap: withoutTestNames() });
  closers.push(tool);
  return tool;
}

async function useProxy(tool, url) {
  assert.deepEqual(await tool.call({ op: 'set_proxy', url }), { ok: null });
}

test('without a proxy the test names do not resolve here (the premise of this file)', async () => {
  const tool = isolatedTool();
  const r = await tool.query(relay.url, {}, 3000);
  assert.match(r.error, /^connect: /);
});

test('microsocks: the proxy resolves the relay name, TLS names the relay', async () => {
  const socks = await startMicrosocks();
  closers.push(socks);
  for (const scheme of ['socks5h', 'socks5']) {
    const tool = isolatedTool();
    await useProxy(tool, `${scheme}://127.0.0.1:${socks.port}`);
    const before = relay.stats.serverNames.length;
    const r = await tool.query(relay.url, { kinds: [1] }, 5000);
    assert.equal(r.error, null, scheme);
    assert.equal(r.complete, true);
    assert.equal(r.events.length, 3);
    assert.deepEqual(relay.stats.serverNames.slice(before), ['relay.test']);
  }
});

test('dante: the proxy connects to the relay it was named', async () => {
  const socks = await startDante();
  closers.push(socks);
  const tool = isolatedTool();
  await useProxy(tool, `socks5h://127.0.0.1:${socks.port}`);
  const r = await tool.query(relay.url, {}, 5000);
  assert.equal(r.error, null);
  assert.equal(r.events.length, 3);
  await sleep(100);
  // This process cannot resolve relay.test: dante did, and connected to its port.
  assert.match(socks.log.text, new RegExp(`tcp/connect .* -> 127\\.0\\.0\\.1\\.\\d+ 127\\.0\\.0\\.1\\.${relay.port}\\b`), socks.log.text);
});

test('an onion relay goes through the proxy over plain ws, and is refused without one', async () => {
  const socks = await startMicrosocks();
  closers.push(socks);
  const tool = isolatedTool();
  const refused = await tool.query(onion.url, {}, 3000);
  assert.equal(refused.error, '.onion relay requires a SOCKS proxy — refusing direct resolution');
  assert.equal(onion.stats.connections, 0);

  await useProxy(tool, socks.url);
  const r = await tool.query(onion.url, {}, 5000);
  assert.deepEqual(r, { events: [plain(notes[0])], error: null, complete: true });
  assert.equal(onion.stats.handshakeHeaders[0].host, `${ONION}:${onion.port}`);
});

test('a proxy demanding authentication fails with the socks5 text', async () => {
  const socks = await startMicrosocks({ user: 'u', pass: 'p' });
  closers.push(socks);
  const tool = isolatedTool();
  await useProxy(tool, socks.url);
  const r = await tool.query(relay.url, {}, 3000);
  assert.match(r.error, /^proxy connect: socks5: no acceptable authentication method/);
  assert.equal(r.complete, false);
});

test('the deadline passing during the SOCKS5 exchange gives "proxy connect: timeout"', async () => {
  const sockets = [];
  const stalled = net.createServer((s) => sockets.push(s));  // accepts, never answers
  await new Promise((r) => stalled.listen(0, '127.0.0.1', r));
  closers.push({ close: async () => { sockets.forEach((s) => s.destroy()); await new Promise((r) => stalled.close(r)); } });
  const tool = isolatedTool();
  await useProxy(tool, `socks5://127.0.0.1:${stalled.address().port}`);
  const start = Date.now();
  const r = await tool.query(relay.url, {}, 600);
  const elapsed = Date.now() - start;
  assert.deepEqual(r, { events: [], error: 'proxy connect: timeout', complete: false });
  assert.ok(elapsed >= 550 && elapsed < 2500, `${elapsed} ms`);
});

test('the kill-switch refuses direct connections until a proxy is set', async () => {
  const socks = await startMicrosocks();
  closers.push(socks);
  const tool = isolatedTool();
  assert.deepEqual(await tool.call({ op: 'set_required', required: true }), { ok: null });
  const before = relay.stats.connections;
  for (const url of [relay.url, onion.url]) {
    const r = await tool.query(url, {}, 2000);
    assert.equal(r.error, 'proxy required but not available — refusing direct connection');
  }
  const sub = await tool.subscribe({ subId: 'k', urls: [relay.url], filter: {} });
  assert.deepEqual(sub.batches.at(-1).failedUrls, [relay.url]);
  assert.equal(relay.stats.connections, before, 'no socket was opened');
  const state = await tool.call({ op: 'state' });
  assert.deepEqual(state, { loadFailed: false, proxy: null, required: true, webviewUnprotected: true });

  await useProxy(tool, socks.url);
  const r = await tool.query(relay.url, {}, 5000);
  assert.equal(r.error, null);
});

test('a proxy change empties the pool: no direct connection is reused on the proxied route', async () => {
  const socks = await startMicrosocks();
  closers.push(socks);
  const tool = new Tool({ env: { SSL_CERT_FILE: certs.caFile } });  // can resolve: direct works
  closers.push(tool);
  const direct = await tool.query(relay.url, {}, 5000);
  assert.equal(direct.error, null);
  assert.deepEqual(await tool.call({ op: 'idle', url: relay.url }), { idle: 1 });
  const before = relay.stats.connections;
  await useProxy(tool, socks.url);
  await sleep(200);
  assert.deepEqual(await tool.call({ op: 'idle', url: relay.url }), { idle: 0 });
  const proxied = await tool.query(relay.url, {}, 5000);
  assert.equal(proxied.error, null);
  assert.equal(relay.stats.connections, before + 1, 'a new connection, through the proxy');
  // Setting the same value again still flushes.
  assert.deepEqual(await tool.call({ op: 'idle', url: relay.url }), { idle: 1 });
  await useProxy(tool, socks.url);
  await sleep(200);
  assert.deepEqual(await tool.call({ op: 'idle', url: relay.url }), { idle: 0 });
});

// A SOCKS5 server that records each CONNECT request and refuses it.
async function recordingSocks() {
  const requests = [];
  const server = net.createServer((s) => {
    let buf = Buffer.alloc(0);
    let greeted = false;
    s.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (!greeted) {
        if (buf.length < 2 || buf.length < 2 + buf[1]) return;
        buf = buf.subarray(2 + buf[1]);
        greeted = true;
        s.write(Buffer.from([5, 0]));
      }
      if (buf.length < 5 || buf[3] !== 3 || buf.length < 5 + buf[4] + 2) return;
      const host = buf.subarray(5, 5 + buf[4]).toString();
      requests.push({ command: buf[1], host, port: buf.readUInt16BE(5 + buf[4]) });
      s.end(Buffer.from([5, 5, 0, 1, 0, 0, 0, 0, 0, 0]));  // connection refused
    });
    s.on('error', () => {});
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  closers.push({ close: () => new Promise((r) => server.close(r)) });
  return { requests, url: `socks5h://127.0.0.1:${server.address().port}` };
}

test('CONNECT names the default port: 443 for wss, 80 for ws', async () => {
  const socks = await recordingSocks();
  const tool = isolatedTool();
  await useProxy(tool, socks.url);
  for (const url of ['wss://relay.test', 'wss://relay.test/', `ws://${ONION}`]) {
    const r = await tool.query(url, {}, 3000);
    assert.equal(r.error, 'proxy connect: socks5: connection refused', url);
  }
  assert.deepEqual(socks.requests, [
    { command: 1, host: 'relay.test', port: 443 },
    { command: 1, host: 'relay.test', port: 443 },
    { command: 1, host: ONION, port: 80 },
  ]);
});
