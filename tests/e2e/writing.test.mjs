// Writing in the real program, with a gnome-keyring Secret Service holding
// the account key, and one relay of our own answering for every built-in
// relay name on 127.0.0.1:443 (the file runs under netns.sh; the native side
// and the page's own TLS trust the test CA): a note posted from the compose
// dialog is signed after the native dialog is confirmed, a reply (a kind-1111
// comment) goes out without asking, the profile editor saves a changed name,
// someone is followed from their profile view (the rewritten contact list
// keeps the earlier entries as they were), and someone's note is zapped
// through a lightning address and a wallet-connect service of our own (a
// private /etc/hosts maps their names to loopback); every event verifies with
// nostr-tools. Screenshots of the compose dialog, the editor, the profile
// views and the zap dialog go to the artefacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from './lib/app.mjs';
import { startKeyring, pressInDialog } from './lib/keyring.mjs';
import { Page } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { nip19, generateSecretKey, getPublicKey, finalizeEvent, verifyEvent } = require('nostr-tools');
process.env.SORV_TEST_NODE_DIR = nodeDir;
const { testCa } = await import('./lib/relays443.mjs');
const { startLnurlServer, startNwcWallet } = await import('./lib/zapstubs.mjs');
const { startStoringRelay } = await import('./lib/storingRelay.mjs');

const DATA = '.local/share/app.sorvalines.desktop';
const PAY_HOST = 'pay.writing-e2e.org';
const WALLET_RELAY = 'wss://nwc.writing-e2e.org';
const button = (text) => `//button[normalize-space()=${JSON.stringify(text)}]`;

test('a note with the signing dialog, a comment, a profile edit, a follow and a zap reach the relay signed', { timeout: 170000 }, async (t) => {
  const t0 = Date.now();
  const step = (what) => t.diagnostic(`${((Date.now() - t0) / 1000).toFixed(1)} s: ${what}`);
  const dir = mkdtempSync(join(tmpdir(), 'sorv-writing-'));
  const certs = testCa(dir, [PAY_HOST, new URL(WALLET_RELAY).hostname]);
  const sk = generateSecretKey();
  const pub = getPublicKey(sk);
  const now = Math.floor(Date.now() / 1000);
  // Someone to zap: a note and a profile with a lightning address that zaps,
  // and the user's wallet beside the relay; paying an issued invoice
  // publishes its receipt, as the address's server would once it is settled.
  const lnurl = startLnurlServer(PAY_HOST, 'zapper');
  const wallet = startNwcWallet(WALLET_RELAY, async (invoice) => {
    const receipt = lnurl.receiptFor(invoice);
    if (receipt) relay.publish(receipt);
    return receipt !== null;
  });
  const otherSk = generateSecretKey();
  const other = getPublicKey(otherSk);
  const zapped = finalizeEvent({ kind: 1, created_at: now - 300, tags: [], content: 'A note worth a zap.' }, otherSk);
  // The user already follows two people, one with a relay hint and a petname;
  // a third, with a profile, is followed from the profile view.
  const [friend, plain] = [getPublicKey(generateSecretKey()), getPublicKey(generateSecretKey())];
  const contactTags = [['p', friend, 'wss://nos.lol/', 'alice'], ['p', plain]];
  const contactList = finalizeEvent({ kind: 3, created_at: now - 900, tags: contactTags, content: '' }, sk);
  const newcomerSk = generateSecretKey();
  const newcomer = getPublicKey(newcomerSk);
  // The user's current profile is on the relay, so the editor opens filled.
  const relay = await startStoringRelay(certs, [
    finalizeEvent({ kind: 0, created_at: now - 600, tags: [], content: JSON.stringify({ name: 'writer', about: 'kept as is' }) }, sk),
    finalizeEvent({ kind: 0, created_at: now - 600, tags: [], content: JSON.stringify({ name: 'Zap Target', lud16: lnurl.address }) }, otherSk),
    contactList,
    finalizeEvent({ kind: 0, created_at: now - 600, tags: [], content: JSON.stringify({ name: 'Follow Target', about: 'Worth following.' }) }, newcomerSk),
    zapped,
    wallet.info,
  ], { onEvent: (e, publish) => wallet.onEvent(e, publish), onRequest: (req, res) => lnurl.handle(req, res) });
  const bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, `${readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8')}\n${readFileSync(certs.caFile, 'utf8')}`);
  const hosts = join(dir, 'hosts');
  writeFileSync(hosts, `${readFileSync('/etc/hosts', 'utf8')}\n127.0.0.1 ${PAY_HOST}\n127.0.0.1 ${new URL(WALLET_RELAY).hostname}\n`);
  let app;
  try {
    app = await startApp({
      files: { [`${DATA}/settings.json`]: '{"fileLogging":true}' },
      env: { SSL_CERT_FILE: certs.caFile },
      wrap: ['unshare', '-m', 'sh', '-c',
        // The web view resolves names only for address families the host has a
        // non-loopback address of (AI_ADDRCONFIG): give loopback one more.
        `(ip addr add 10.87.0.1/32 dev lo 2>/dev/null || true) && mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && mount --bind ${hosts} /etc/hosts && exec "$0" "$@"`],
    });
  } catch (e) {
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  let keyring;
  const page = new Page(app);
  const onRelay = (filter) => relay.find(filter);
  const waitOnRelay = async (filter, what) => {
    await app.waitFor(async () => onRelay(filter).length > 0, { timeoutMs: 30000, what });
    const [event] = onRelay(filter);
    assert.ok(verifyEvent({ ...event }), `${what} verifies`);
    assert.equal(event.pubkey, pub);
    return event;
  };
  try {
    step('started');
    keyring = await startKeyring(app);
    assert.equal(await app.invoke('keychain_store', { key: `nsec:${pub}`, value: nip19.nsecEncode(sk) }), null);

    // Log in with the stored key (the login screen lists the store as the page
    // loads).
    await page.find(button("Log in with this device's keystore"));
    await page.js('window.__e2eOld = true; location.reload();');
    await app.waitFor(async () => (await page.js("return !window.__e2eOld && document.readyState === 'complete';")) === true, { timeoutMs: 40000, what: 'the reload' });
    // The stored keys are listed once the store answered; until then the screen says there are none.
    for (let i = 0; ; i++) {
      await page.click(button("Log in with this device's keystore"));
      try {
        await page.find(button('Use this key'), 6000);
        break;
      } catch (e) {
        if (i >= 5) throw e;
        await page.click(button('Back'));
      }
    }
    await page.click(button('Use this key'));
    await app.waitFor(async () => !!(await page.js("return !!document.querySelector('[aria-label=\"Account menu\"]');")), { timeoutMs: 40000, what: 'the login' });
    step('logged in');
    // 1. A note: compose, preview, confirm, and the native signing dialog.
    await page.click(button('New post'));
    await page.type("//textarea[@aria-label='New Post']", 'Written on the desktop #sorvtest');
    await page.shot('writing-compose');
    await page.click(button('Preview'));
    await page.find("//*[normalize-space()='This is how your note will appear. Nothing is posted until you confirm.']");
    // The click may answer only once the native dialog is closed.
    const clickedpost = page.click(button('Confirm post'));
    await pressInDialog(app, 'confirm signing', ['Tab', 'Return']);
    await clickedpost;
    const note = await waitOnRelay({ kinds: [1], authors: [pub] }, 'the note');
    assert.equal(note.content, 'Written on the desktop #sorvtest');
    assert.deepEqual(note.tags.filter((t) => t[0] === 't'), [['t', 'sorvtest']]);

    step('note posted');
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

    step('comment posted');
    // 3. The profile editor: a new display name over the stored profile.
    await page.js("window.dispatchEvent(new CustomEvent('sorvaline:edit-profile'));");
    const nameField = "//*[@role='dialog']//label[.//span[normalize-space()='Display Name']]//input";
    await page.find(nameField, 40000);
    await page.type(nameField, 'Desktop Writer');
    await page.shot('writing-profile-editor');
    // Its notice closes by itself after a few seconds: watched from now on.
    const saved = "//*[normalize-space()='Profile saved']";
    await page.watch(saved);
    // The click may answer only once the native dialog is closed.
    const clickedProfile = page.click(button('Save Profile'));
    await pressInDialog(app, 'confirm signing', ['Tab', 'Return']);
    await clickedProfile;
    const profile = await waitOnRelay({ kinds: [0], authors: [pub], since: note.created_at - 5 }, 'the new profile');
    assert.deepEqual(JSON.parse(profile.content), { name: 'writer', about: 'kept as is', display_name: 'Desktop Writer' });
    // Saved once the relays read it back (the page's profile cache is then updated).
    await page.saw(saved);

    step('profile saved');
    // 4. The profile view of the user.
    await page.js(`window.__e2eOld = true; location.assign('/${nip19.npubEncode(pub)}');`);
    await page.find("//h2[normalize-space()='Desktop Writer']", 40000);
    await page.find("//*[normalize-space()='kept as is']");
    await page.shot('writing-profile-view');

    step('profile shown');
    // 5. Following someone from their profile view: the contact list is
    // rewritten over the one on the relay, signed after the native dialog.
    await page.js(`window.__e2eOld = true; location.assign('/${nip19.npubEncode(newcomer)}');`);
    await page.find("//h2[normalize-space()='Follow Target']", 40000);
    const clickedFollow = page.click(button('Follow'));
    await pressInDialog(app, 'confirm signing', ['Tab', 'Return']);
    await clickedFollow;
    const contacts = await waitOnRelay({ kinds: [3], authors: [pub], since: contactList.created_at + 1 }, 'the new contact list');
    assert.deepEqual(contacts.tags, [...contactTags, ['p', newcomer]]);
    await page.find(button('Unfollow'));
    await page.find("//*[normalize-space()='Followed']");
    await page.shot('writing-follow');

    step('followed');
    // 6. A zap of someone's note: the wallet connected from the zap dialog,
    // the zap request signed after the native dialog, the invoice from the
    // lightning address paid through the wallet, the receipt on the relay.
    await page.js(`window.__e2eOld = true; location.assign('/${nip19.noteEncode(zapped.id)}');`);
    const zapButton = `//*[@data-thread-view=${JSON.stringify(zapped.id)}]//button[normalize-space()='Zap']`;
    // The thread opens from a click on the card's text.
    await page.click(`//*[@data-note-card=${JSON.stringify(zapped.id)}]//*[normalize-space()='A note worth a zap.' and not(*)]`);
    await page.click(zapButton);
    await page.find("//*[@role='dialog']//*[normalize-space()='Send sats to Zap Target']");
    await page.click(button('Connect Wallet'));
    await page.type("//input[@aria-label='Wallet connection URI']", wallet.uri);
    await page.click(button('Connect'));
    await page.find("//*[@role='dialog']//span[normalize-space()='Connected']");
    await page.js("document.activeElement?.blur?.(); document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await app.waitFor(async () => (await page.js("return ![...document.querySelectorAll('[role=dialog]')].some((d) => d.textContent.includes('Configure Nostr Wallet Connect'));")) === true, { what: 'the wallet settings closed' });
    await page.click(zapButton);
    await page.type("//textarea[@aria-label='Add a message (optional)']", 'Thanks from the desktop');
    await page.find(button('Zap 21 sats'));
    await page.shot('writing-zap-dialog');
    const clickedZap = page.click(button('Zap 21 sats'));
    await pressInDialog(app, 'confirm signing', ['Tab', 'Return']);
    await clickedZap;
    const receipt = await (async () => {
      await app.waitFor(async () => onRelay({ kinds: [9735], '#e': [zapped.id] }).length > 0, { timeoutMs: 30000, what: 'the zap receipt' });
      return onRelay({ kinds: [9735], '#e': [zapped.id] })[0];
    })();
    assert.equal(lnurl.issued.length, 1);
    const [{ invoice, msats, zapRequest }] = lnurl.issued;
    assert.ok(verifyEvent({ ...zapRequest }), 'the zap request verifies');
    assert.equal(zapRequest.pubkey, pub);
    assert.equal(zapRequest.content, 'Thanks from the desktop');
    assert.equal(msats, 21000);
    for (const tag of [['p', other], ['e', zapped.id], ['amount', '21000']]) {
      assert.ok(zapRequest.tags.some((t) => t[0] === tag[0] && t[1] === tag[1]), `the zap request has ${tag.join(' ')}`);
    }
    assert.deepEqual(wallet.calls, [{ method: 'pay_invoice', invoice, encryption: 'nip44_v2' }]);
    assert.equal(receipt.tags.find((t) => t[0] === 'bolt11')?.[1], invoice);
    await page.find("//*[normalize-space()='Zap sent!']");
    await page.find(`//*[@data-thread-view=${JSON.stringify(zapped.id)}]//button[normalize-space()='21 sats']`);
    step('zapped');
  } catch (e) {
    await app.screenshot('writing-failure').catch(() => {});
    const text = await app.execute('return document.body.innerText').catch(() => '');
    throw new Error(`${e?.message ?? e}` + `\n--- page text ---\n${String(text).slice(0, 2000)}\n--- program output ---\n${(existsSync(join(app.env.HOME, DATA, 'debug.log')) ? readFileSync(join(app.env.HOME, DATA, 'debug.log'), 'utf8') : app.log()).split('\n').filter((l) => /relay|publish|TLS|tls|certificate|WebSocket/i.test(l)).slice(-25).join('\n')}`, { cause: e });
  } finally {
    await keyring?.stop();
    await app.close();
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
