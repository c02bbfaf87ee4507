// Writing in the real program, with a gnome-keyring Secret Service holding
// the account key and a real relay as wss://relay.test:<port> (a private
// /etc/hosts; the native side and the page's own TLS trust the test CA): a
// note posted from the compose dialog is signed after the native dialog is
// confirmed, a reply (a kind-1111 comment) goes out without asking, and the
// profile editor saves a changed name; every event verifies with nostr-tools
// on the relay. Screenshots of the compose dialog, the editor and the profile
// view go to the artefacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, sleep } from './lib/app.mjs';
import { startKeyring, pressInDialog } from './lib/keyring.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { nip19, generateSecretKey, getPublicKey, finalizeEvent, verifyEvent } = require('nostr-tools');
process.env.SORV_TEST_NODE_DIR = nodeDir;
const { makeCerts } = await import('../relay/lib/common.mjs');
const { startRealRelay } = await import('../relay/lib/relays.mjs');

const DATA = '.local/share/app.sorvalines.desktop';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const button = (text) => `//button[normalize-space()=${JSON.stringify(text)}]`;

function pageOf(app) {
  const find = async (xpath, timeoutMs = 30000) => {
    let id;
    await app.waitFor(
      async () => {
        try {
          const els = await app.wd('POST', `/session/${app.sessionId}/elements`, { using: 'xpath', value: xpath });
          id = els?.[0]?.[ELEMENT];
          return !!id;
        } catch {
          return false; // between two documents
        }
      },
      { timeoutMs, intervalMs: 100, what: xpath },
    );
    return id;
  };
  return {
    find,
    async click(xpath) {
      await app.wd('POST', `/session/${app.sessionId}/element/${await find(xpath)}/click`, {});
    },
    async type(xpath, text) {
      await app.wd('POST', `/session/${app.sessionId}/element/${await find(xpath)}/value`, { text });
    },
    async js(script, ...args) {
      try {
        return await app.execute(script, ...args);
      } catch {
        return undefined;
      }
    },
    async shot(name) {
      await app.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
      await sleep(600); // let the X server receive the painted frame
      const file = await app.screenshot(name);
      assert.ok(existsSync(file));
    },
  };
}

test('a note with the signing dialog, a comment, and a profile edit reach the relay signed', { timeout: 150000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-writing-'));
  const certs = makeCerts(dir);
  const sk = generateSecretKey();
  const pub = getPublicKey(sk);
  // The user's current profile is on the relay, so the editor opens filled.
  const relay = await startRealRelay({
    cert: certs.cert,
    key: certs.key,
    events: [finalizeEvent({ kind: 0, created_at: Math.floor(Date.now() / 1000) - 600, tags: [], content: JSON.stringify({ name: 'writer', about: 'kept as is' }) }, sk)],
  });
  const hosts = join(dir, 'hosts');
  writeFileSync(hosts, '127.0.0.1 localhost relay.test\n::1 localhost\n');
  const bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, `${readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8')}\n${readFileSync(certs.caFile, 'utf8')}`);
  let app;
  try {
    app = await startApp({
      files: { [`${DATA}/settings.json`]: '{"fileLogging":true}' },
      env: { SSL_CERT_FILE: certs.caFile },
      wrap: ['unshare', '-m', 'sh', '-c',
        `mount --bind ${hosts} /etc/hosts && mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
    });
  } catch (e) {
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  let keyring;
  const page = pageOf(app);
  const onRelay = (filter) => relay.repo.find(filter);
  const waitOnRelay = async (filter, what) => {
    await app.waitFor(async () => onRelay(filter).length > 0, { timeoutMs: 30000, what });
    const [event] = onRelay(filter);
    assert.ok(verifyEvent({ ...event }), `${what} verifies`);
    assert.equal(event.pubkey, pub);
    return event;
  };
  try {
    keyring = await startKeyring(app);
    assert.equal(await app.invoke('keychain_store', { key: `nsec:${pub}`, value: nip19.nsecEncode(sk) }), null);

    // Log in with the stored key; the user's relay list names the test relay.
    await page.click(button("Log in with this device's keystore"));
    await page.click(button('Use this key'));
    await app.waitFor(async () => !!(await page.js("return !!document.querySelector('[aria-label=\"Account menu\"]');")), { timeoutMs: 40000, what: 'the login' });
    await app.executeAsync(
      `const [config, done] = arguments;
       const open = indexedDB.open('sorvaline');
       open.onsuccess = () => {
         const tx = open.result.transaction('kv', 'readwrite');
         tx.objectStore('kv').put(config, 'sorvaline:app-config');
         tx.oncomplete = () => { open.result.close(); done(true); };
         tx.onerror = () => done(String(tx.error));
       };
       open.onerror = () => done(String(open.error));`,
      JSON.stringify({ theme: 'light', relayMetadata: { relays: [{ url: relay.url, read: true, write: true }], updatedAt: 1 } }),
    );
    await page.js('window.__e2eOld = true; location.reload();');
    await app.waitFor(async () => (await page.js("return !window.__e2eOld && !!document.querySelector('[aria-label=\"Account menu\"]');")) === true,
      { timeoutMs: 40000, what: 'the reload with the relay list' });

    // 1. A note: compose, preview, confirm, and the native signing dialog.
    await page.click(button('New post'));
    await page.type("//textarea[@aria-label='New Post']", 'Written on the desktop #sorvtest');
    await page.shot('writing-compose');
    await page.click(button('Preview'));
    await page.find("//*[normalize-space()='This is how your note will appear. Nothing is posted until you confirm.']");
    await page.click(button('Confirm post'));
    await pressInDialog(app, 'confirm signing', ['Tab', 'Return']);
    const note = await waitOnRelay({ kinds: [1], authors: [pub] }, 'the note');
    assert.equal(note.content, 'Written on the desktop #sorvtest');
    assert.deepEqual(note.tags.filter((t) => t[0] === 't'), [['t', 'sorvtest']]);

    // 2. A reply to it: a kind-1111 comment, signed without a dialog.
    await page.js(`window.dispatchEvent(new CustomEvent('sorvaline:open-compose', { detail: { replyTo: ${JSON.stringify(note)} } }));`);
    await page.type("//textarea[@aria-label='Reply']", 'And a comment on it');
    await page.click(button('Preview'));
    await page.click(button('Confirm reply'));
    const reply = await waitOnRelay({ kinds: [1111], authors: [pub] }, 'the comment');
    assert.equal(reply.content, 'And a comment on it');
    for (const tag of [['E', note.id], ['e', note.id], ['K', '1'], ['k', '1'], ['P', pub], ['p', pub]]) {
      assert.ok(reply.tags.some((t) => t[0] === tag[0] && t[1] === tag[1]), `the comment has ${tag.join(' ')}`);
    }

    // 3. The profile editor: a new display name over the stored profile.
    await page.js("window.dispatchEvent(new CustomEvent('sorvaline:edit-profile'));");
    const nameField = "//*[@role='dialog']//label[.//span[normalize-space()='Display Name']]//input";
    await page.find(nameField, 40000);
    await page.type(nameField, 'Desktop Writer');
    await page.shot('writing-profile-editor');
    await page.click(button('Save Profile'));
    await pressInDialog(app, 'confirm signing', ['Tab', 'Return']);
    const profile = await waitOnRelay({ kinds: [0], authors: [pub], since: note.created_at - 5 }, 'the new profile');
    assert.deepEqual(JSON.parse(profile.content), { name: 'writer', about: 'kept as is', display_name: 'Desktop Writer' });

    // 4. The profile view of the user.
    await page.js(`window.__e2eOld = true; location.assign('/${nip19.npubEncode(pub)}');`);
    await page.find("//*[@role='dialog']//*[normalize-space()='Desktop Writer']", 40000);
    await page.shot('writing-profile-view');
  } catch (e) {
    await app.screenshot('writing-failure').catch(() => {});
    const text = await app.execute('return document.body.innerText').catch(() => '');
    e.message += `\n--- page text ---\n${String(text).slice(0, 2000)}`;
    throw e;
  } finally {
    await keyring?.stop();
    await app.close();
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
