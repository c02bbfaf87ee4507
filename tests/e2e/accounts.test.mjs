// Accounts in the real program with a gnome-keyring Secret Service: a new
// account's key goes to the secret store and nowhere else (page storage, the
// program's output, debug.log); logging out keeps the entry and the keystore
// login takes it again; a second account is added and the menu switches back;
// an account whose deletion request sits on a (real, loopback) relay gets the
// "Account Deleted" screen, whose "Log out" wipes the device, both secret-store
// entries included. Cancelling the native confirmation of the request to
// vanish ends an account deletion: nothing reaches the relay, the key entry
// stays and the user stays logged in. Screenshots go to the artefacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, sleep } from './lib/app.mjs';
import { startKeyring, pressInDialog } from './lib/keyring.mjs';
import { Page as BasePage, notePageOnFailure, putPageStorage } from './lib/page.mjs';
import { button, createAccount, logins, menuItem, waitCurrent } from './lib/accounts.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { nip19, getPublicKey, finalizeEvent } = require('nostr-tools');
process.env.SORV_TEST_NODE_DIR = nodeDir;
const { makeCerts } = await import('../relay/lib/common.mjs');
const { startRealRelay } = await import('../relay/lib/relays.mjs');

const DATA = '.local/share/app.sorvalines.desktop';
// The deleted-account check's own budgets once the page has loaded: it may
// wait for a read slot until one running desktop read ends (its 5,000 ms
// budget and the 5,000 ms the page allows the native side beyond it), then
// reads for 6,000 ms (and again 5,000 ms beyond).
const DELETED_CHECK_BUDGET_MS = 5_000 + 5_000 + 6_000 + 5_000;

// Everything the page keeps: localStorage, sessionStorage and every IndexedDB
// database (binary values as hex, so a raw key would show as its hex form).
const DUMP_STORAGE = `
  const done = arguments[arguments.length - 1];
  const hex = (v) => Array.from(v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength))
    .map((b) => b.toString(16).padStart(2, '0')).join('');
  const req = (r) => new Promise((res, rej) => { r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error); });
  (async () => {
    const out = { local: { ...localStorage }, session: { ...sessionStorage }, idb: {} };
    for (const { name } of await indexedDB.databases()) {
      const db = await req(indexedDB.open(name));
      for (const store of db.objectStoreNames) {
        const os = db.transaction(store, 'readonly').objectStore(store);
        out.idb[name + '/' + store] = { keys: await req(os.getAllKeys()), values: await req(os.getAll()) };
      }
      db.close();
    }
    return JSON.stringify(out, (k, v) => (v instanceof ArrayBuffer || ArrayBuffer.isView(v) ? hex(v) : v));
  })().then(done, (e) => done('dump failed: ' + e));`;

class Page extends BasePage {
  logins() {
    return logins(this);
  }

  waitCurrent(pubkey, what) {
    return waitCurrent(this, pubkey, what);
  }
}

// Points the account's relay list at `url` and reloads onto it.
async function useRelay(page, url) {
  const config = { theme: 'light', relayMetadata: { relays: [{ url, read: true, write: true }], updatedAt: 1 } };
  assert.equal(await putPageStorage(page.app, { 'sorvaline:app-config': JSON.stringify(config) }), 'written');
  await page.mark();
  await page.app.execute('location.reload();');
  await page.newDocument('the reload with the relay list');
}

// Starts the program behind a private /etc/hosts naming relay.test, with a
// real relay there whose TLS the program trusts. The test runs in a network
// namespace of its own (netns.sh): the built-in relays are refused at once
// there, as on a machine that cannot reach them, instead of waiting on a
// name server that may never answer.
async function startWithRelay(extra = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-accounts-'));
  const certs = makeCerts(dir);
  const relay = await startRealRelay({ cert: certs.cert, key: certs.key });
  const hosts = join(dir, 'hosts');
  writeFileSync(hosts, '127.0.0.1 localhost relay.test\n::1 localhost\n');
  try {
    const app = await startApp({
      ...extra,
      env: { SSL_CERT_FILE: certs.caFile },
      wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${hosts} /etc/hosts && exec "$0" "$@"`],
    });
    return { app, relay, dir };
  } catch (e) {
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}

// Runs `body` with the program behind a real relay (see startWithRelay) and a
// keyring; on a failure the window and the page's text go with the error.
async function withRelayAndKeyring(extra, failureShot, body) {
  const { app, relay, dir } = await startWithRelay(extra);
  let keyring;
  try {
    keyring = await startKeyring(app);
    await body({ app, relay, page: new Page(app) });
  } catch (e) {
    await notePageOnFailure(app, failureShot, e);
    throw e;
  } finally {
    await keyring?.stop();
    await app.close();
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

test('desktop accounts keep their keys in the Secret Service only', { timeout: 170000 }, async () => {
  // A real relay as wss://relay.test:<port>, reached through a private /etc/hosts;
  // the program's native TLS trusts the test CA.
  await withRelayAndKeyring({ files: { [`${DATA}/settings.json`]: '{"fileLogging":true}' } }, 'accounts-failure', async ({ app, relay, page }) => {
    const debugLog = () => {
      const file = join(app.env.HOME, DATA, 'debug.log');
      return existsSync(file) ? readFileSync(file, 'utf8') : '';
    };

    // The login screen, before any account.
    await page.find(button('Start'));
    await page.shot('accounts-login-screen');

    // 1. A new account: the key lands in the secret store.
    const nsecA = await createAccount(page, 'Alice', { inDialog: false });
    const skA = nip19.decode(nsecA).data;
    const pubA = getPublicKey(skA);
    await page.waitCurrent(pubA, 'the new account');
    await app.waitFor(async () => (await app.invoke('keychain_list_accounts')).length === 1, { what: 'the account registry' });
    assert.deepEqual(await app.invoke('keychain_list_accounts'), [pubA]);
    assert.equal(await app.invoke('keychain_has', { key: `nsec:${pubA}` }), true);
    const secrets = [nsecA, Buffer.from(skA).toString('hex')];
    const assertNoSecret = async (where) => {
      const dump = await app.executeAsync(DUMP_STORAGE);
      assert.equal(typeof dump, 'string');
      assert.ok(!dump.startsWith('dump failed'), dump);
      assert.ok(dump.includes(pubA), `${where}: the dump holds the account`);
      for (const s of secrets) {
        assert.ok(!dump.toLowerCase().includes(s.toLowerCase()), `${where}: a key in page storage`);
        assert.ok(!debugLog().includes(s) && !app.log().includes(s), `${where}: a key in the logs`);
      }
    };
    await assertNoSecret('after creating');

    // 2. Log out: the secret-store entry stays, and the keystore login takes it again.
    await page.mark();
    await page.click("//button[@aria-label='Account menu']");
    await page.click(menuItem('Log out'));
    await page.newDocument('the reload after logout');
    assert.deepEqual(await page.logins(), []);
    assert.equal(await app.invoke('keychain_has', { key: `nsec:${pubA}` }), true);
    await page.click(button("Log in with this device's keystore"));
    await page.find(`//span[normalize-space()='${pubA.slice(0, 12)}…${pubA.slice(-4)}']`);
    await page.click(button('Use this key'));
    await page.waitCurrent(pubA, 'the keystore login');

    // 3. A second account from the menu's add-account dialog, then a switch back.
    await page.click("//button[@aria-label='Account menu']");
    await page.click(menuItem('Add Account'));
    await page.mark();
    const nsecB = await createAccount(page, 'Bob', { inDialog: true });
    secrets.push(nsecB);
    const pubB = getPublicKey(nip19.decode(nsecB).data);
    // The storage owner differs from the new current account: the page reloads onto B's own state.
    await page.newDocument('the account-isolation reload');
    await page.waitCurrent(pubB, 'the second account');
    assert.deepEqual((await app.invoke('keychain_list_accounts')).sort(), [pubA, pubB].sort());
    assert.deepEqual(await page.logins(), [pubB, pubA]);

    await page.click("//button[@aria-label='Account menu']");
    // The other account shows by its profile name (cached at creation), else its short key.
    const alice = `//*[@role='menuitem'][contains(normalize-space(), 'Alice') or contains(normalize-space(), '${pubA.slice(0, 8)}…')]`;
    await page.find(alice);
    await page.shot('accounts-menu');
    await page.mark();
    await page.click(alice);
    await page.newDocument('the reload after the switch');
    await page.waitCurrent(pubA, 'the switch');
    assert.deepEqual(await page.logins(), [pubA, pubB]);
    await assertNoSecret('after switching');

    // 4. Logging out one of two switches to the other; both keys stay stored.
    await page.mark();
    await page.click("//button[@aria-label='Account menu']");
    await page.click(menuItem('Log out'));
    await page.newDocument('the reload after logging out one of two');
    await page.waitCurrent(pubB, 'the switch after logout');
    assert.deepEqual(await page.logins(), [pubB]);
    assert.deepEqual((await app.invoke('keychain_list_accounts')).sort(), [pubA, pubB].sort());
    // The mirror writes the page's console lines in batches.
    await app.waitFor(async () => /\[reload\] (account-switch|logout-or-switch) @ /.test(debugLog()), {
      timeoutMs: 10000,
      what: 'the reload line in debug.log',
    });

    // 5. B deleted itself elsewhere: its kind-62 request is on B's relay. The
    // page finds it and shows "Account Deleted"; its "Log out" is the full wipe
    // (B is the only login), which also removes the parked account A's entry.
    const skB = nip19.decode(nsecB).data;
    relay.repo.upsert(finalizeEvent({
      kind: 62, content: 'Account deleted by owner. Please erase all events for this pubkey.',
      tags: [['relay', 'ALL_RELAYS']], created_at: Math.floor(Date.now() / 1000),
    }, skB));
    await useRelay(page, relay.url);
    await app.waitFor(async () => (await page.js("return document.readyState")) === 'complete', { what: 'the page after the reload' });
    await page.find("//h2[normalize-space()='Account Deleted']", DELETED_CHECK_BUDGET_MS);
    await page.shot('accounts-deleted');
    await page.mark();
    await page.click(button('Log out'));
    await page.newDocument('the reload after the wipe');
    await app.waitFor(async () => (await app.invoke('keychain_list_accounts')).length === 0, { what: 'the secret store to be empty' });
    for (const pk of [pubA, pubB]) assert.equal(await app.invoke('keychain_has', { key: `nsec:${pk}` }), false);
    await page.find(button('Start'));
    assert.deepEqual(await page.logins(), []);
  });
});

test('cancelling the native confirmation of the request to vanish ends the account deletion', { timeout: 170000 }, async () => {
  await withRelayAndKeyring({}, 'accounts-vanish-failure', async ({ app, relay, page }) => {
    const nsec = await createAccount(page, 'Carol', { inDialog: false });
    const pub = getPublicKey(nip19.decode(nsec).data);
    await page.waitCurrent(pub, 'the new account');
    await app.waitFor(async () => (await app.invoke('keychain_has', { key: `nsec:${pub}` })) === true, { what: 'the key in the secret store' });
    await useRelay(page, relay.url);
    await page.waitCurrent(pub, 'the account after the reload');
    // The account button takes the name once the profile is read, and the
    // bar's buttons move with it: the user aims once they stand still.
    await app.waitFor(async () => (await page.js(
      "return document.querySelector('[aria-label=\"Account menu\"]')?.textContent ?? '';",
    ))?.includes('Carol'), { what: 'the name on the account button' });

    // Settings → Advanced… → Danger zone → Delete Account, and both confirmations.
    await page.click("//button[@aria-label='Settings']");
    await page.click(menuItem('Advanced…'));
    await page.click(button('Danger zone'));
    await page.click(button('Delete Account'));
    await page.click(`//*[@role='alertdialog']${button('Delete account')}`);
    await page.click(button('Continue'));
    await page.click(button('Yes, Delete Everything'));
    // The native dialog asks before the request to vanish is signed: the user says no.
    await pressInDialog(app, 'confirm signing', ['Escape']);
    await page.find("//*[normalize-space()='Vanish failed']", 30000);
    await page.find("//*[normalize-space()='Signing cancelled by the user']");
    await page.shot('accounts-vanish-cancelled');

    // Past the moment the local wipe would have followed (1.5 s), and a little more.
    await sleep(3000);
    assert.equal(await app.invoke('keychain_has', { key: `nsec:${pub}` }), true);
    assert.deepEqual(await page.logins(), [pub]);
    assert.ok(await page.find(button('Yes, Delete Everything')));
    const sent = relay.stats.received.filter((m) => m[0] === 'EVENT' && (m[1]?.kind === 5 || m[1]?.kind === 62));
    assert.deepEqual(sent, []);
  });
});
