// The page's relay reads in the real program, against relays of our own that
// answer for the built-in relay names. The file runs under netns.sh: a private
// network namespace (so the relays can take 127.0.0.1:443) and an /etc/hosts
// mapping those names there. The native side trusts the test CA through
// SSL_CERT_FILE; the page's own TLS (GnuTLS) through a bundle bind-mounted
// over the system bundle in the program's mount namespace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startApp } from './lib/app.mjs';
import { nostr, startRelays, testCa } from './lib/relays443.mjs';

const DATA = '.local/share/app.sorvalines.desktop';
const WEB = fileURLToPath(new URL('../../web', import.meta.url));
const READ_RELAYS = ['wss://relay.damus.io', 'wss://nos.lol', 'wss://relay.primal.net'];
const PUBLISH_REFUSAL =
  'Publishing is blocked: you require a proxy, but this window is not routed through one, so posting would reveal your IP address alongside your signed event. Set a working proxy in Settings → Network Privacy and restart Sorvalines.';
let script;

// The page's own relay code (pool, publish) as one script run in the real page,
// where the bridge is the program's.
async function inject(app) {
  await app.execute(`${script}\nwindow.SorvRelayBench = SorvRelayBench; return true;`);
}
const pageCall = (app, fn, ...args) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.SorvRelayBench[${JSON.stringify(fn)}](...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ thrown: String(e) }));`,
    ...args,
  );

let dir;
let tls;
let bundle;
before(() => {
  execFileSync('npx', ['vite', 'build', '--config', 'tests/bench/relay-read/vite.config.ts'], { cwd: WEB, stdio: 'pipe' });
  script = readFileSync(join(WEB, 'dist-bench', 'relay-read.js'), 'utf8');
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

test('page reads go through the program: signature-checked and de-duplicated', async () => {
  const sk = nostr.generateSecretKey();
  const pubkey = nostr.getPublicKey(sk);
  const now = Math.floor(Date.now() / 1000);
  const valid = nostr.finalizeEvent({ kind: 0, created_at: now - 60, tags: [], content: JSON.stringify({ about: 'read through the program' }) }, sk);
  const older = nostr.finalizeEvent({ kind: 0, created_at: now - 600, tags: [], content: JSON.stringify({ about: 'an older version' }) }, sk);
  // Newer than the valid one, but its signature does not check out.
  const signed = nostr.finalizeEvent({ kind: 0, created_at: now, tags: [], content: JSON.stringify({ about: 'forged version' }) }, sk);
  const forged = { ...signed, sig: signed.sig.slice(0, -1) + (signed.sig.endsWith('0') ? '1' : '0') };
  const notes = Array.from({ length: 30 }, (_, i) =>
    nostr.finalizeEvent({ kind: 1, created_at: now - 1000 - i, tags: [], content: `note ${i}` }, sk));
  const badNote = { ...notes[0], id: notes[0].id.replace(/^./, (c) => (c === 'a' ? 'b' : 'a')), content: 'tampered' };
  // Every relay holds the same notes; one also a forged profile and a note whose id does not match.
  const relays = await startRelays(tls, (host) =>
    host === 'relay.damus.io' ? [forged, older, badNote, ...notes] : [valid, older, ...notes]);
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

    // The pool's read of two overlapping filters on three relays: each valid note once.
    await inject(app);
    const before = relays.seen.reqs.length;
    const read = await pageCall(app, 'readBoard', READ_RELAYS, [{ kinds: [1], limit: 100 }, { kinds: [1], authors: [pubkey], limit: 50 }]);
    assert.equal(read.path, 'native', JSON.stringify(read));
    assert.deepEqual([...read.ids].sort(), notes.map((e) => e.id).sort());
    assert.equal(new Set(relays.seen.reqs.slice(before).map((r) => r.host)).size, 3);
    assert.deepEqual(relays.seen.upgrades.filter((u) => u.userAgent !== null || u.origin !== null), []);
  } finally {
    await app?.close();
    await relays.close();
  }
});

test('with a required proxy and none: reads, publishing and AUTH are refused and nothing reaches the relays', async () => {
  const sk = nostr.generateSecretKey();
  const pubkey = nostr.getPublicKey(sk);
  const profile = nostr.finalizeEvent({ kind: 0, created_at: Math.floor(Date.now() / 1000), tags: [], content: '{"about":"must not load"}' }, sk);
  const relays = await startRelays(tls, () => [profile], { authChallenge: true });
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
    // The page's one publish operation refuses before signing; nothing goes out.
    await inject(app);
    const published = await pageCall(app, 'publishNote', ['wss://nos.lol', 'wss://relay.damus.io'], Buffer.from(sk).toString('hex'), 'must not reach a relay');
    assert.deepEqual(published, { error: PUBLISH_REFUSAL });
    assert.equal(relays.seen.connections, 0, JSON.stringify(relays.seen));
    assert.deepEqual([relays.seen.events, relays.seen.auths], [[], []]);
  } finally {
    await app?.close();
    await relays.close();
  }
});
