// The settings and the backup in the real program, with a gnome-keyring Secret
// Service, a real relay and a Blossom server on loopback (reached under
// *.relay.test names through a private /etc/hosts; the page's TLS and the
// program's trust the test CA through a bundle bind-mounted over the system
// one). From the "Advanced" dialog: a SOCKS5 proxy and the kill-switch reach
// proxy.json, the log switch makes debug.log and turning it off leaves only
// its start banner, screen-capture protection reaches settings.json, and a
// kind approved for the session shows on the approvals screen. Closing the
// window with unsaved data uploads a backup before the window goes; the next
// start routes the web view through the saved proxy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer as createHttps } from 'node:https';
import { createServer as createTcp } from 'node:net';
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, sleep } from './lib/app.mjs';
import { startKeyring, pressInDialog } from './lib/keyring.mjs';
import { Page, notePageOnFailure } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { generateSecretKey, getPublicKey, nip19, verifyEvent } = require('nostr-tools');
process.env.SORV_TEST_NODE_DIR = nodeDir;
const { makeCerts } = await import('../relay/lib/common.mjs');
const { startRealRelay } = await import('../relay/lib/relays.mjs');

const DATA = '.local/share/app.sorvalines.desktop';
const START_BANNER = '=== Sorvalines log start ===\n';

const listen = (server) => new Promise((res) => server.listen(0, '127.0.0.1', () => res(server.address().port)));
const sha256 = (b) => createHash('sha256').update(b).digest('hex');

// A Blossom server keeping backup blobs: PUT /upload with a valid kind-24242
// authorisation for the body's hash, HEAD and GET of stored blobs.
async function blossomServer(tls) {
  const blobs = new Map();
  const server = createHttps(tls, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      // The page sends from its own origin: answer the CORS preflight and every reply.
      res.setHeader('Access-Control-Allow-Origin', '*');
      if (req.method === 'OPTIONS') {
        res.writeHead(204, { 'Access-Control-Allow-Methods': 'GET, HEAD, PUT', 'Access-Control-Allow-Headers': '*' }).end();
        return;
      }
      if (req.method === 'PUT' && req.url === '/upload') {
        let auth = null;
        try {
          auth = JSON.parse(Buffer.from(String(req.headers.authorization).replace(/^Nostr /, ''), 'base64').toString());
        } catch {
          /* refused below */
        }
        const tag = (n) => auth?.tags?.find((t) => t[0] === n)?.[1];
        if (!auth || auth.kind !== 24242 || !verifyEvent(auth) || tag('t') !== 'upload' || tag('x') !== sha256(body)) {
          res.writeHead(401).end('bad authorization');
          return;
        }
        const hash = sha256(body);
        blobs.set(hash, { body, author: auth.pubkey });
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ sha256: hash, size: body.length, url: `https://${req.headers.host}/${hash}` }));
        return;
      }
      const blob = blobs.get(String(req.url).slice(1));
      if (!blob || (req.method !== 'GET' && req.method !== 'HEAD')) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': blob.body.length });
      res.end(req.method === 'HEAD' ? undefined : blob.body);
    });
  });
  return { server, blobs, port: await listen(server) };
}

// A SOCKS5 listener that records each CONNECT target and then refuses it.
async function socksRecorder() {
  const targets = [];
  const server = createTcp((sock) => {
    let stage = 0;
    let buf = Buffer.alloc(0);
    sock.on('error', () => {});
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (stage === 0 && buf.length >= 2 && buf.length >= 2 + buf[1]) {
        buf = buf.subarray(2 + buf[1]);
        sock.write(Buffer.from([5, 0]));
        stage = 1;
      }
      if (stage === 1 && buf.length >= 7 && buf[3] === 3 && buf.length >= 7 + buf[4]) {
        targets.push(`${buf.subarray(5, 5 + buf[4]).toString()}:${buf.readUInt16BE(5 + buf[4])}`);
        stage = 2;
        sock.end(Buffer.from([5, 2, 0, 1, 0, 0, 0, 0, 0, 0])); // connection not allowed
      }
    });
  });
  return { server, targets, port: await listen(server) };
}


const button = (text) => `//button[normalize-space()=${JSON.stringify(text)} or @aria-label=${JSON.stringify(text)}]`;
const entry = (title) => `//*[@role='dialog']//button[.//*[normalize-space()=${JSON.stringify(title)}]]`;
const toggle = (label) => `//button[@role='switch'][@aria-label=${JSON.stringify(label)}]`;

// Writes values straight into the page's store (as a device that already holds them).
const PUT_KEYS = `
  const [entries, done] = arguments;
  const open = indexedDB.open('sorvaline');
  open.onsuccess = () => {
    const tx = open.result.transaction('kv', 'readwrite');
    for (const [k, v] of Object.entries(entries)) tx.objectStore('kv').put(v, k);
    tx.oncomplete = () => { open.result.close(); done(true); };
    tx.onerror = () => done(String(tx.error));
  };
  open.onerror = () => done(String(open.error));`;

test('the Advanced dialog drives the native settings; closing saves the backup; the next start is proxied', { timeout: 150000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-settings-'));
  const certs = makeCerts(dir);
  const tls = { cert: certs.cert, key: certs.key };
  const bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(certs.caFile, 'utf8'));
  const hosts = join(dir, 'hosts');
  writeFileSync(hosts, '127.0.0.1 localhost relay.test blossom.relay.test\n::1 localhost\n');
  const wrap = ['unshare', '-m', 'sh', '-c',
    `mount --bind ${hosts} /etc/hosts && mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`];
  const home = join(dir, 'home');
  mkdirSync(home);
  const relay = await startRealRelay(tls);
  const blossom = await blossomServer(tls);
  const socks = await socksRecorder();
  const file = (name) => join(home, DATA, name);
  const readJson = (name) => {
    try {
      return JSON.parse(readFileSync(file(name), 'utf8'));
    } catch {
      return null;
    }
  };

  let app;
  let keyring;
  try {
    app = await startApp({ home, wrap });
    keyring = await startKeyring(app);
    const page = new Page(app);

    // Signed in through the desktop key store.
    const sk = generateSecretKey();
    const pub = getPublicKey(sk);
    await app.invoke('keychain_store', { key: `nsec:${pub}`, value: nip19.nsecEncode(sk) });
    await page.reload();
    await page.click(button("Log in with this device's keystore"));
    await page.click(button('Use this key'));
    await page.find(button('Settings'), 30000);
    // This device holds a board nobody has backed up yet; its relay and Blossom server are ours.
    assert.equal(await app.executeAsync(PUT_KEYS, {
      'sorvaline:app-config': JSON.stringify({ theme: 'light', relayMetadata: { relays: [{ url: relay.url, read: true, write: true }], updatedAt: 1 } }),
      'sorvaline:blossom-servers': JSON.stringify([`https://blossom.relay.test:${blossom.port}`]),
      'nostr-custom-feeds': JSON.stringify([{ id: 'board-e2e', title: 'Desktop board' }]),
      [`sorvaline:backup-checked:${pub}`]: 'true',
    }), true);
    await page.reload();

    // The Advanced dialog.
    await page.click(button('Settings'));
    await page.click("//*[@role='menuitem'][normalize-space()='Advanced…']");
    await page.find(entry('Danger zone'));
    await page.shot('settings-advanced-dialog');

    // Network: proxy and kill-switch go to proxy.json.
    await page.click(entry('Privacy & Network'));
    await page.click(entry('Network Privacy & Proxies'));
    const proxyUrl = `socks5h://127.0.0.1:${socks.port}`;
    await page.type("//input[@id='proxy-url']", proxyUrl);
    await page.click(button('Save'));
    await app.waitFor(async () => readJson('proxy.json')?.url === proxyUrl, { what: 'the proxy in proxy.json' });
    await page.find("//*[contains(normalize-space(), 'Proxy enabled')]");
    await page.click(toggle('Require proxy (kill-switch)'));
    await app.waitFor(async () => readJson('proxy.json')?.required === true, { what: 'the kill-switch in proxy.json' });
    await page.find("//*[normalize-space()='Proxy now required']");
    // Off again: this window is not proxied, and with the requirement on the backup would rightly hold back.
    await page.click(toggle('Require proxy (kill-switch)'));
    await app.waitFor(async () => readJson('proxy.json')?.required === false, { what: 'the kill-switch off' });
    assert.equal(readJson('proxy.json').url, proxyUrl);

    // The activity log: on makes debug.log, off leaves only its start banner.
    await page.click(toggle('Write activity log to disk'));
    await app.waitFor(async () => existsSync(file('debug.log')), { what: 'debug.log' });
    await app.invoke('write_log', { message: 'a line from the e2e test' });
    assert.match(readFileSync(file('debug.log'), 'utf8'), /a line from the e2e test/);
    await page.click(toggle('Write activity log to disk'));
    await app.waitFor(async () => readFileSync(file('debug.log'), 'utf8') === START_BANNER, { what: 'the log reset to its banner' });
    assert.equal(readJson('settings.json')?.fileLogging, false);

    // Screen-capture protection (on by default) is stored both ways, and the notice says what Linux does.
    const capture = toggle('Hide window from screen capture');
    await page.find(`${capture}[@aria-checked='true']`);
    await page.click(capture);
    await app.waitFor(async () => readJson('settings.json')?.contentProtected === false, { what: 'contentProtected off in settings.json' });
    await page.find("//*[normalize-space()='Screenshot protection off']");
    await page.click(capture);
    await app.waitFor(async () => readJson('settings.json')?.contentProtected === true, { what: 'contentProtected on in settings.json' });
    await page.find("//*[contains(normalize-space(), 'screenshots still work')]");
    await page.shot('settings-network-screen');

    // A note signed with "Approve for this session" shows on the approvals screen.
    const signing = app.invoke('sign_event', { pubkey: pub, unsigned: { kind: 1, content: 'approved for the session', tags: [] } });
    // Focus starts on "Cancel"; the session button sits just before it.
    await pressInDialog(app, 'confirm signing', ['shift+Tab', 'Return']);
    assert.equal(verifyEvent(await signing), true);
    assert.deepEqual(await app.invoke('signer_approvals'), [1]);
    await page.click(button('← Back'));
    await page.click(button('Back'));
    await page.click(entry('Account & Security'));
    await page.click(entry('Signing approvals & activity'));
    await page.find("//li[contains(normalize-space(), 'New note / post (kind 1)')]");

    // Backup & Restore from the backup button, for its screenshot.
    await page.click("//*[@role='dialog']//button[@aria-label='Close']");
    await page.click("//button[@title='Backup & Restore']");
    await page.click("//*[@role='menuitem'][normalize-space()='Backup & Restore']");
    await page.find("//*[normalize-space()='Autosave History']");
    await page.shot('backup-restore-dialog');

    // Closing with the unsaved board uploads a backup before the window goes.
    assert.equal(blossom.blobs.size, 0, 'nothing was saved before the close');
    await app.requestClose();
    const gone = spawn(process.env.SORV_XWIN, ['wait-gone', 'Sorvalines', '20000'], { env: app.env });
    const goneCode = await new Promise((res) => gone.on('exit', res));
    assert.equal(goneCode, 0, 'the window went');
    assert.equal(blossom.blobs.size, 1, 'one backup blob reached the Blossom server');
    assert.equal([...blossom.blobs.values()][0].author, pub);
    assert.ok([...relay.repo.events.values()].some((e) => e.kind === 30078 && e.pubkey === pub), 'the manifest reached the relay');
    await keyring.stop();
    keyring = null;
    await app.close();

    // The next start: the web view's traffic goes to the saved proxy.
    app = await startApp({ home, wrap });
    await app.executeAsync(
      `const done = arguments[0];
       const img = new Image(); img.onload = img.onerror = () => done(true);
       img.src = 'https://media.proxied.test/pic.png';`,
    );
    await app.waitFor(async () => socks.targets.includes('media.proxied.test:443'), { what: 'the image through the proxy' });
  } catch (e) {
    await notePageOnFailure(app, 'settings-failure', e);
    throw e;
  } finally {
    await keyring?.stop();
    await app?.close();
    await relay.close();
    blossom.server.close();
    socks.server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
