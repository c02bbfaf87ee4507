// The relay and proxy commands in the real program, through the page's own
// invoke and event listener (the e2e harness of tests/e2e).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, commandError } from '../e2e/lib/app.mjs';
import { makeCerts, tempDir, nostr, signedNotes } from './lib/common.mjs';
import { startRealRelay, startScriptedRelay } from './lib/relays.mjs';

const DATA = '.local/share/app.sorvalines.desktop';
let certs;
const relays = [];
const alice = nostr.generateSecretKey();
const notes = signedNotes(alice, 45, { tag: 'program' });
const plain = (e) => JSON.parse(JSON.stringify(e));

before(async () => {
  certs = makeCerts(tempDir());
  for (let i = 0; i < 2; i++) {
    relays.push(await startRealRelay({ cert: certs.cert, key: certs.key, events: notes }));
  }
});
after(async () => {
  for (const r of relays) await r.close();
});

test('relay_subscribe streams batches to the page; relay_query and the proxy commands answer', async () => {
  const app = await startApp({ env: { SSL_CERT_FILE: certs.caFile } });
  try {
    await app.listen('relay-smoke');
    const answer = await app.invoke('relay_subscribe', {
      subId: 'smoke', urls: relays.map((r) => r.url), filter: { kinds: [1] }, timeoutMs: 8000,
    });
    assert.equal(answer, null);
    await app.waitFor(async () => (await app.events('relay-smoke')).some((b) => b.done), { what: 'the last batch' });
    const batches = await app.events('relay-smoke');
    const events = batches.flatMap((b) => b.events);
    assert.deepEqual(events.map((e) => e.id).sort(), notes.map((e) => e.id).sort());
    const last = batches.at(-1);
    assert.deepEqual({ ...last, events: [] }, { done: true, events: [], failedUrls: [], relaysEosed: 2, relaysTotal: 2 });

    const result = await app.invoke('relay_query', { url: relays[0].url, filter: { limit: 1 } });
    assert.deepEqual(result, { complete: true, error: null, events: [plain(notes[0])] });
    const refused = await app.invoke('relay_query', { url: 'wss://localhost', filter: {} });
    assert.deepEqual(refused, { complete: false, error: 'refusing to connect to a private/reserved address', events: [] });
    assert.match(await commandError(app.invoke('relay_query', { url: relays[0].url, filter: {}, timeoutMs: -1 })), /timeoutMs/);
    assert.match(await commandError(app.invoke('relay_subscribe', { subId: 'x', urls: 'wss://a', filter: {} })), /urls/);

    assert.equal(await app.invoke('get_proxy'), null);
    assert.equal(await app.invoke('proxy_load_failed'), false);
    assert.equal(await app.invoke('proxy_webview_unprotected'), false);
    assert.equal(
      await commandError(app.invoke('set_proxy', { url: 'http://127.0.0.1:8080' })),
      "proxy scheme must be socks5 or socks5h, got 'http'",
    );
    assert.match(await commandError(app.invoke('set_proxy', { url: 5 })), /url/);
    assert.equal(await app.invoke('set_proxy', { url: ' socks5h://127.0.0.1:9 ' }), null);
    assert.equal(await app.invoke('get_proxy'), 'socks5h://127.0.0.1:9');
    assert.equal(await app.invoke('set_proxy_required', { required: true }), null);
    assert.equal(await app.invoke('get_proxy_required'), true);
    assert.equal(await app.invoke('proxy_webview_unprotected'), true, 'the web view got no proxy at start');
    assert.equal(await app.invoke('set_proxy', {}), null);
    assert.equal(await app.invoke('get_proxy'), null);
    const killed = await app.invoke('relay_query', { url: relays[0].url, filter: {} });
    assert.equal(killed.error, 'proxy required but not available — refusing direct connection');
  } finally {
    await app.close();
  }
});

test('at start-up a required proxy that the web view cannot use is warned about', async () => {
  const app = await startApp({ files: { [`${DATA}/proxy.json`]: '{"required":true,"url":""}' } });
  try {
    assert.equal(await app.invoke('proxy_webview_unprotected'), true);
    assert.match(app.log(), /\[setup\] WARNING: proxy is required \(or its config failed to load\) but the WebView could not be proxied — non-relay traffic \(images, embeds, JS relay sockets\) would go out directly this session; publishes are blocked\.\n/);
  } finally {
    await app.close();
  }
  const unparsable = await startApp({ files: { [`${DATA}/proxy.json`]: '{"required":false,"url":"socks5h://[bad"}' } });
  try {
    assert.equal(await unparsable.invoke('get_proxy'), 'socks5h://[bad');
    assert.equal(await unparsable.invoke('proxy_webview_unprotected'), false);
    assert.match(unparsable.log(), /\[setup\] invalid proxy URL for webview: .+\n/);
    assert.doesNotMatch(unparsable.log(), /WARNING/);
  } finally {
    await unparsable.close();
  }
  const proxied = await startApp({ files: { [`${DATA}/proxy.json`]: '{"required":true,"url":"socks5h://127.0.0.1:9"}' } });
  try {
    assert.equal(await proxied.invoke('proxy_webview_unprotected'), false);
    assert.doesNotMatch(proxied.log(), /\[setup\]/);
  } finally {
    await proxied.close();
  }
});

test('an event carrying a member nested half a million levels deep is dropped; the program lives on', async () => {
  const [deep, fine] = signedNotes(alice, 2, { tag: 'deep' });
  // The extra member is not covered by the id, so the event still checks out;
  // 1 MB of brackets, well under the 4 MiB frame limit.
  const levels = 500_000;
  const deepFrame = (subId) => {
    const text = JSON.stringify(['EVENT', subId, deep]);
    return `${text.slice(0, -2)},"extra":${'['.repeat(levels)}${']'.repeat(levels)}}]`;
  };
  const relay = await startScriptedRelay({
    cert: certs.cert, key: certs.key,
    onReq: ({ subId, send }) => { send(deepFrame(subId)); send(['EVENT', subId, fine]); send(['EOSE', subId]); },
  });
  const app = await startApp({ env: { SSL_CERT_FILE: certs.caFile } });
  try {
    const result = await app.invoke('relay_query', { url: relay.url, filter: { kinds: [1] } });
    assert.deepEqual(result, { complete: true, error: null, events: [plain(fine)] });

    await app.listen('relay-deep');
    assert.equal(await app.invoke('relay_subscribe', {
      subId: 'deep', urls: [relay.url], filter: { kinds: [1] }, timeoutMs: 8000,
    }), null);
    await app.waitFor(async () => (await app.events('relay-deep')).some((b) => b.done), { what: 'the last batch' });
    const batches = await app.events('relay-deep');
    assert.deepEqual(batches.flatMap((b) => b.events), [plain(fine)]);
    assert.deepEqual(batches.at(-1).relaysEosed, 1);
    assert.equal(await app.invoke('get_proxy'), null, 'the program still answers');
  } finally {
    await app.close();
    await relay.close();
  }
});
