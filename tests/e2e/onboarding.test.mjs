// Onboarding to its last dialog in the real program: a new account whose key
// goes to the keyring lands on Discover with the welcome dialog, finds a first
// person with the people search and follows them (the native dialog asks, and
// is approved for the session), recalculates, follows nine more from the
// cards' corners, closes the completion dialog and meets the first-run
// preferences, which are shot for the artefacts. One relay of our own answers
// for every built-in relay name on 127.0.0.1:443 (the file runs under
// netns.sh; the native side and the page's own TLS trust the test CA).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, sleep } from './lib/app.mjs';
import { startKeyring, pressInDialog } from './lib/keyring.mjs';
import { Page, notePageOnFailure } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { finalizeEvent, generateSecretKey, getPublicKey } = require('nostr-tools');
process.env.SORV_TEST_NODE_DIR = nodeDir;
const { testCa } = await import('./lib/relays443.mjs');
const { startStoringRelay } = await import('./lib/storingRelay.mjs');

const button = (text) => `//button[contains(normalize-space(), ${JSON.stringify(text)})]`;
const now = Math.floor(Date.now() / 1000);
const person = (name, about) => {
  const sk = generateSecretKey();
  const sign = (t) => finalizeEvent({ tags: [], content: '', ...t }, sk);
  return { pk: getPublicKey(sk), sign, profile: sign({ kind: 0, created_at: now - 5000, content: JSON.stringify({ name, about }) }) };
};

test('onboarding ends with the first-run preferences', { timeout: 300000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-onboarding-e2e-'));
  const certs = testCa(dir);
  const gardener = person('Gardener Ana', 'Grows beans on a balcony');
  const strangers = Array.from({ length: 9 }, (_, i) => person(`Stranger ${i + 1}`, 'Writes about the weather'));
  const seed = [gardener.profile];
  strangers.forEach((s, i) => {
    const root = s.sign({ kind: 1, created_at: now - 3000 - i, content: `Stranger ${i + 1} writes: the clouds over the harbour were orange at dawn.` });
    seed.push(s.profile, root, gardener.sign({ kind: 1, created_at: now - 1000 - i, tags: [['e', root.id, '', 'reply'], ['p', s.pk]], content: 'Lovely!' }));
  });
  const relay = await startStoringRelay(certs, seed);
  const bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, `${readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8')}\n${readFileSync(certs.caFile, 'utf8')}`);
  let app;
  let keyring;
  try {
    app = await startApp({
      env: { SSL_CERT_FILE: certs.caFile },
      wrap: ['unshare', '-m', 'sh', '-c',
        // The web view resolves names only for address families the host has a
        // non-loopback address of (AI_ADDRCONFIG): give loopback one more.
        `(ip addr add 10.87.0.1/32 dev lo 2>/dev/null || true) && mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
    });
    keyring = await startKeyring(app);
    const page = new Page(app);

    // Sign-up with the key in the keyring.
    await page.type("//input[@placeholder='What should we call you?']", 'Test Sower');
    await page.click(button('Start'));
    await page.click(button("This computer's keyring"));
    await page.find("//input[@aria-label='New key']");
    await page.click(button("I've saved it"));
    await page.find("//h2[normalize-space()=\"You're in!\"]", 30000);
    await page.click(button('Go to sorvalines'));

    await page.find("//*[@data-dialog='welcome']", 60000);
    await page.click(button('Show me the board'));
    await page.find('//*[@data-onboarding-panel]');
    const count = () => page.text('[data-onboarding-count]');
    const waitCount = (want) => app.waitFor(async () => (await count()) === want, { timeoutMs: 30000, what: `the count ${want}` });

    // The first person: found by name, followed from the profile; the native
    // dialog asks once and is approved for the session.
    await page.type("//input[@aria-label='Find someone by npub or name']", 'gardener');
    await page.click(`//*[@data-person='${gardener.pk}']`);
    const follow = page.click("//*[@role='dialog']//button[normalize-space()='Follow']");
    await pressInDialog(app, 'confirm signing', ['shift+Tab', 'Return']);
    await follow;
    await waitCount('1/10');
    await page.js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await app.waitFor(async () => (await page.js("return !document.querySelector('[role=dialog]');")) === true, { what: 'the profile to close' });

    await page.click(button('recalculate discover suggestions based on your new follows'));
    await app.waitFor(async () => (await page.js("return document.querySelectorAll('[data-discover-author]').length;")) >= 9,
      { timeoutMs: 60000, what: 'nine people on the Discover board' });

    // Corner follows: the first asks on the page, the rest follow at once.
    const corner = (pk) => `//*[@data-discover-author='${pk}']//button[@title='Follow this user']`;
    await page.click(corner(strangers[0].pk));
    await page.click("//*[@data-dialog='follow-confirm']//button[normalize-space()='Follow']");
    await waitCount('2/10');
    for (const [i, s] of strangers.slice(1).entries()) {
      await page.click(corner(s.pk));
      if (i < 7) await waitCount(`${i + 3}/10`);
    }
    await page.find("//*[@data-dialog='completion']", 30000);
    // Escape closes the top layer first: a notice that came after the dialog, then the dialog.
    for (let i = 0; i < 5 && (await page.js("return !!document.querySelector('[data-dialog=completion]');")); i++) {
      await page.js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
      await sleep(200);
    }
    const preferences = "//*[@role='dialog'][.//*[normalize-space()='One last thing — make it yours']]";
    await page.find(preferences, 30000);
    await page.find(`${preferences}//*[normalize-space()='Choose feed, media, tagging, and emoji preferences']`);
    await page.shot('first-run-preferences');
    await page.click(`${preferences}//button[normalize-space()='Done']`);
    await app.waitFor(async () => (await page.js("return !document.querySelector('[role=dialog]');")) === true, { what: 'the preferences to close' });
    const lists = relay.find({ kinds: [3] });
    assert.equal(lists[0]?.tags.filter((t) => t[0] === 'p').length, 10, 'the newest contact list on the relay holds the ten follows');
  } catch (e) {
    await notePageOnFailure(app, 'onboarding-failure', e);
    throw e;
  } finally {
    await keyring?.stop();
    await app?.close();
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
