// The page's relay reads in the real program, against relays of our own that
// answer for the built-in relay names. The file runs under netns.sh: a private
// network namespace (so the relays can take 127.0.0.1:443) and an /etc/hosts
// mapping those names there. The native side trusts the test CA through
// SSL_CERT_FILE; the page's own TLS (GnuTLS) through a bundle bind-mounted
// over the system bundle in the program's mount namespace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from './lib/app.mjs';

const require = createRequire(join(process.env.NODE_PATH?.split(':')[0] ?? '', 'package.json'));
const { WebSocketServer } = require('ws');
const nostr = require('nostr-tools');

const NAMES = readFileSync(fileURLToPath(new URL('./relay_names.txt', import.meta.url)), 'utf8').split('\n').filter(Boolean);
const DATA = '.local/share/app.sorvalines.desktop';

function testCa(dir) {
  const p = (f) => join(dir, f);
  const ssl = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=Sorvalines relay e2e CA', '-keyout', p('ca.key'), '-out', p('ca.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${NAMES[0]}`,
    '-keyout', p('leaf.key'), '-out', p('leaf.csr'));
  writeFileSync(p('leaf.ext'), `subjectAltName=${NAMES.map((n) => `DNS:${n}`).join(',')}\nextendedKeyUsage=serverAuth\n`);
  ssl('x509', '-req', '-in', p('leaf.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', p('leaf.ext'), '-out', p('leaf.pem'));
  return { caFile: p('ca.pem'), cert: readFileSync(p('leaf.pem')), key: readFileSync(p('leaf.key')) };
}

const matches = (f, e) =>
  (!f.kinds || f.kinds.includes(e.kind)) && (!f.authors || f.authors.includes(e.pubkey)) && (!f.ids || f.ids.includes(e.id));

// One TLS server on 127.0.0.1:443 answering for every built-in relay name;
// `eventsFor(host)` is what the relay of that name holds. Every TLS
// connection, WebSocket upgrade and REQ is recorded.
async function startRelays(tls, eventsFor) {
  const seen = { connections: 0, upgrades: [], reqs: [], events: [], auths: [] };
  const server = createServer({ cert: tls.cert, key: tls.key }, (req, res) => {
    // NIP-11 documents: none here.
    res.writeHead(404).end();
  });
  server.on('secureConnection', () => { seen.connections += 1; });
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws, req) => {
    const host = (req.headers.host ?? '').replace(/:\d+$/, '');
    seen.upgrades.push({ host, userAgent: req.headers['user-agent'] ?? null, origin: req.headers.origin ?? null });
    ws.on('message', (data) => {
      let msg;
      try { msg = JSON.parse(String(data)); } catch { return; }
      if (msg[0] === 'REQ') {
        const [, subId, ...filters] = msg;
        seen.reqs.push({ host, filters });
        const sent = new Set();
        for (const f of filters) {
          let n = 0;
          for (const e of eventsFor(host)) {
            if (!matches(f, e) || sent.has(e.id) || (f.limit !== undefined && n >= f.limit)) continue;
            sent.add(e.id);
            n += 1;
            ws.send(JSON.stringify(['EVENT', subId, e]));
          }
        }
        ws.send(JSON.stringify(['EOSE', subId]));
      } else if (msg[0] === 'EVENT') {
        seen.events.push({ host, event: msg[1] });
        ws.send(JSON.stringify(['OK', msg[1]?.id ?? '', false, 'blocked: test relay']));
      } else if (msg[0] === 'AUTH') {
        seen.auths.push({ host });
      }
    });
    ws.on('error', () => {});
  });
  await new Promise((res) => server.listen(443, '127.0.0.1', res));
  return { seen, close: () => new Promise((res) => { wss.close(); server.closeAllConnections?.(); server.close(() => res()); }) };
}

let dir;
let tls;
let bundle;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-relay-read-e2e-'));
  tls = testCa(dir);
  bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));
});
after(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const launch = (files = {}) =>
  startApp({
    env: { SSL_CERT_FILE: tls.caFile },
    files: { [`${DATA}/settings.json`]: '{"fileLogging":true}', ...files },
    wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
  });

const pageText = (app) => app.execute('return document.body.innerText');
const debugLog = (app) => {
  const file = join(app.env.XDG_DATA_HOME, 'app.sorvalines.desktop', 'debug.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
};

test('a profile read goes through the program: signature-checked, newest valid version shown', async () => {
  const sk = nostr.generateSecretKey();
  const pubkey = nostr.getPublicKey(sk);
  const now = Math.floor(Date.now() / 1000);
  const valid = nostr.finalizeEvent({ kind: 0, created_at: now - 60, tags: [], content: JSON.stringify({ about: 'read through the program' }) }, sk);
  const older = nostr.finalizeEvent({ kind: 0, created_at: now - 600, tags: [], content: JSON.stringify({ about: 'an older version' }) }, sk);
  // Newer than the valid one, but its signature does not check out.
  const signed = nostr.finalizeEvent({ kind: 0, created_at: now, tags: [], content: JSON.stringify({ about: 'forged version' }) }, sk);
  const forged = { ...signed, sig: signed.sig.slice(0, -1) + (signed.sig.endsWith('0') ? '1' : '0') };
  const relays = await startRelays(tls, (host) => (host === 'relay.damus.io' ? [forged, older] : [valid, older]));
  let app;
  try {
    app = await launch();
    const npub = nostr.nip19.npubEncode(pubkey);
    const second = await app.launchAgain([`nostr:${npub}`]);
    assert.equal(second.code, 0, second.stderr);
    await app.waitFor(async () => (await pageText(app)).includes('read through the program'), {
      timeoutMs: 30000,
      what: `the profile text; relays saw ${JSON.stringify(relays.seen.reqs)}`,
    });
    await app.screenshot('relay-read-profile');
    const text = await pageText(app);
    assert.ok(!text.includes('forged version') && !text.includes('an older version'), text);

    const kind0 = relays.seen.reqs.filter((r) => r.filters.some((f) => f.kinds?.includes(0) && f.authors?.includes(pubkey)));
    const hosts = new Set(kind0.map((r) => r.host));
    assert.ok(hosts.has('relay.damus.io') && hosts.size >= 2, `asked: ${[...hosts].join(', ')}`);
    // Every relay socket was the program's (it sends no User-Agent), none the web view's.
    assert.ok(relays.seen.upgrades.length > 0);
    assert.deepEqual(relays.seen.upgrades.filter((u) => u.userAgent !== null || u.origin !== null), []);
  } finally {
    await app?.close();
    await relays.close();
  }
});

test('with a required proxy and none: nothing reaches the relays, and the refusal is logged', async () => {
  const sk = nostr.generateSecretKey();
  const pubkey = nostr.getPublicKey(sk);
  const profile = nostr.finalizeEvent({ kind: 0, created_at: Math.floor(Date.now() / 1000), tags: [], content: '{"about":"must not load"}' }, sk);
  const relays = await startRelays(tls, () => [profile]);
  let app;
  try {
    app = await launch({ [`${DATA}/proxy.json`]: '{"required":true,"url":""}' });
    assert.equal(await app.invoke('proxy_webview_unprotected'), true);
    const second = await app.launchAgain([`nostr:${nostr.nip19.npubEncode(pubkey)}`]);
    assert.equal(second.code, 0, second.stderr);
    // The page's relay information fetches are refused by the page itself.
    await app.waitFor(async () => debugLog(app).includes('refused: Publishing is blocked: you require a proxy'), {
      timeoutMs: 30000,
      what: 'the refusal in debug.log',
    });
    // The reads are refused by the program (proxy required, none available).
    const read = await app.invoke('relay_query', { url: 'wss://nos.lol', filter: { kinds: [0], authors: [pubkey] } });
    assert.equal(read.error, 'proxy required but not available — refusing direct connection');
    assert.ok(!(await pageText(app)).includes('must not load'));
    assert.equal(relays.seen.connections, 0, JSON.stringify(relays.seen));
    assert.deepEqual([relays.seen.events, relays.seen.auths], [[], []]);
  } finally {
    await app?.close();
    await relays.close();
  }
});
