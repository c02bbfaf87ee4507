// The account screens in the real program, each reached as a user reaches it
// and shot for the artefacts: the account menu with its entries and the other
// account by avatar and name, the wallet dialog with a connected wallet, the
// emoji favourites, and the device keystore login listing the stored
// accounts by avatar and name. Keys live in a gnome-keyring Secret Service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from './lib/app.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { button, createAccount, logins, menuItem, waitCurrent } from './lib/accounts.mjs';
import { Page, notePageOnFailure } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { nip19, getPublicKey, generateSecretKey } = require('nostr-tools');

const dialog = (name) => `//*[@role='dialog'][.//*[normalize-space()=${JSON.stringify(name)}]]`;

// Creates an account through "This computer's keyring"; answers its public key.
const newAccount = async (page, name, options) => getPublicKey(nip19.decode(await createAccount(page, name, options)).data);

test('account menu, wallet, emoji favourites and the keystore login, as a user meets them', { timeout: 300000 }, async () => {
  const app = await startApp();
  let keyring;
  try {
    keyring = await startKeyring(app);
    const page = new Page(app);
    await page.find(button('Start'));

    // Two accounts: Alice, then Bob from the menu's "Add Account".
    const pubA = await newAccount(page, 'Alice', { inDialog: false });
    await waitCurrent(page, pubA, 'the first account');
    await page.click("//button[@aria-label='Account menu']");
    await page.click(menuItem('Add Account'));
    await page.mark();
    const pubB = await newAccount(page, 'Bob', { inDialog: true });
    await page.newDocument('the account-isolation reload');
    await waitCurrent(page, pubB, 'the second account');

    // The account button names the current account; the menu lists its entries
    // in order, the other account by avatar and name.
    await app.waitFor(async () => (await page.text('[aria-label="Account menu"]'))?.includes('Bob'), {
      timeoutMs: 15000,
      what: 'the account button to show the profile name',
    });
    await page.click("//button[@aria-label='Account menu']");
    await page.find(menuItem('Alice'));
    // Each entry's label, and whether an avatar stands before it.
    const entries = await page.js(
      "return [...document.querySelectorAll('[role=menuitem]')].map((e) => e.children.length > 1 ? 'avatar+' + e.lastElementChild.textContent.trim() : e.textContent.trim());",
    );
    assert.deepEqual(entries, ['Customize Profile', 'Connect Wallet', 'Scan to Zap', 'avatar+Alice', 'Add Account', 'Log out']);
    await page.shot('account-menu');

    // "Connect Wallet": a wallet connection is made, shown and can be disconnected.
    await page.click(menuItem('Connect Wallet'));
    await page.find(dialog('Wallet Settings'));
    const walletKey = getPublicKey(generateSecretKey());
    const secret = Buffer.from(generateSecretKey()).toString('hex');
    await page.type("//input[@aria-label='Wallet connection URI']",
      `nostr+walletconnect://${walletKey}?relay=wss%3A%2F%2Fwallet.example.com&secret=${secret}`);
    await page.click(`//*[@role='dialog']//button[normalize-space()='Connect']`);
    await page.find("//*[@role='dialog']//*[normalize-space()='Connected']");
    await page.find("//*[@role='dialog']//*[normalize-space()='Relay: wallet.example.com']");
    await page.find(`//*[@role='dialog']${button('Disconnect')}`);
    await page.shot('wallet-connected');
    await page.click(`//*[@role='dialog']${button('Disconnect')}`);
    await page.find("//input[@aria-label='Wallet connection URI']");
    await page.js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await app.waitFor(async () => (await page.js("return !document.querySelector('[role=dialog]');")) === true, { what: 'the wallet dialog to close' });

    // Emoji favourites, as the emoji the user has used fill them.
    const used = [...'😀😂😍🔥👍🙏🎉🤔'];
    await page.js('localStorage.setItem(arguments[0], arguments[1]);', 'sorvaline:emoji-favorites',
      JSON.stringify(Object.fromEntries(used.map((e, i) => [e, 20 - i]))));
    await page.click("//button[@aria-label='Settings']");
    await page.click(menuItem('Emoji Sets'));
    const favourites = `//*[@role='dialog']//button[contains(normalize-space(), 'Favorites')]`;
    await page.find(`${favourites}[contains(normalize-space(), '${used.length} frequently used')]`);
    await page.click(favourites);
    await page.find("//*[@role='dialog']//*[normalize-space()='Emoji Favorites']");
    await page.find(`//*[@role='dialog']//*[normalize-space()='Top used (${used.length})']`);
    // Drawn by the colour emoji font, not by a text font that has some of them in black.
    const fonts = await page.js(
      "return [...document.querySelectorAll('[aria-label=\"Top used\"] .text-center')].map((e) => getComputedStyle(e).fontFamily.split(',')[0].trim());",
    );
    assert.deepEqual(new Set(fonts), new Set(['"Noto Color Emoji"']));
    await page.shot('emoji-favourites');
    await page.js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await app.waitFor(async () => (await page.js("return !document.querySelector('[role=dialog]');")) === true, { what: 'the emoji dialog to close' });

    // Log both out: the keystore login lists both stored keys by avatar and name.
    for (const next of [pubA, null]) {
      await page.mark();
      await page.click("//button[@aria-label='Account menu']");
      await page.click(menuItem('Log out'));
      await page.newDocument('the reload after logout');
      if (next) await waitCurrent(page, next, 'the switch after logout');
    }
    assert.deepEqual(await logins(page), []);
    await page.click(button("Log in with this device's keystore"));
    for (const [pk, name] of [[pubA, 'Alice'], [pubB, 'Bob']]) {
      const row = `//*[@data-keystore-account='${pk}']`;
      await page.find(`${row}[.//*[normalize-space()='${name}']]`);
      await page.find(`${row}//*[contains(@class, 'rounded-full')]`);
    }
    await page.shot('keystore-login-list');
    await page.click(`//*[@data-keystore-account='${pubA}']${button('Use this key')}`);
    await waitCurrent(page, pubA, 'the keystore login');
  } catch (e) {
    await notePageOnFailure(app, 'account-screens-failure', e);
    throw e;
  } finally {
    await keyring?.stop();
    await app.close();
  }
});
