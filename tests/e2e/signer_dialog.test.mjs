// The signing confirmation in the real program, with a key in a gnome-keyring
// Secret Service and the real zenity dialog: while the dialog is open the
// window keeps painting (animation frames advance) and a further command
// waits its turn; a close request meanwhile ends the dialog as a cancel, and
// then the close protocol closes the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, sleep } from './lib/app.mjs';
import { startKeyring, findWindow, focusWindow, pressInDialog, windowsTitled } from './lib/keyring.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { generateSecretKey, getPublicKey, nip19 } = require('nostr-tools');

const CANCELLED = { err: 'Signing cancelled by the user', type: 'string' };
const note = { kind: 1, content: 'held open', tags: [], created_at: 1_700_000_000 };

// Animation frames the page draws in one second (null when the page did not answer within 20 s).
async function framesInOneSecond(app) {
  const counted = app.executeAsync(
    `const done = arguments[0];
     let n = 0;
     const t0 = performance.now();
     const step = () => { n++; if (performance.now() - t0 < 1000) requestAnimationFrame(step); else done(n); };
     requestAnimationFrame(step);`,
  );
  return Promise.race([counted, sleep(20000).then(() => null)]);
}

async function dialogOpen(app) {
  return (await windowsTitled(app, 'confirm signing')).length > 0;
}

async function withStoredKey(fn) {
  const app = await startApp();
  let keyring;
  try {
    keyring = await startKeyring(app);
    const sk = generateSecretKey();
    const pubkey = getPublicKey(sk);
    await app.invoke('keychain_store', { key: `nsec:${pubkey}`, value: nip19.nsecEncode(sk) });
    await focusWindow(app, await findWindow(app, '^Sorvalines$'));
    await fn(app, pubkey);
  } finally {
    await keyring?.stop();
    await app.close();
  }
}

test('the window keeps painting while the signing confirmation is open', { timeout: 180000 }, async () => {
  await withStoredKey(async (app, pubkey) => {
    const settled = (p) => Promise.race([p.then(() => true), sleep(0).then(() => false)]);
    const signing = app.call('sign_event', { pubkey, unsigned: note });
    await findWindow(app, 'confirm signing');
    const frames = await framesInOneSecond(app);
    assert.ok(frames !== null, 'the page did not answer while the dialog was open');
    assert.ok(frames >= 5, `only ${frames} animation frames in a second`);
    // A command that comes meanwhile waits behind the signing.
    const later = app.call('get_proxy_required');
    await sleep(1000);
    assert.equal(await settled(later), false, 'a command ran inside the signing');
    await app.screenshot('signer-dialog-open');

    await pressInDialog(app, 'confirm signing', ['Escape']);
    assert.deepEqual(await signing, CANCELLED);
    assert.deepEqual(await later, { ok: false });
  });
});

test('a close request ends the open confirmation as a cancel, then the window closes', { timeout: 180000 }, async () => {
  await withStoredKey(async (app, pubkey) => {
    const signing = app.call('sign_event', { pubkey, unsigned: note }).catch((e) => ({ lost: String(e) }));
    await findWindow(app, 'confirm signing');
    await app.requestClose();
    assert.deepEqual(await signing, CANCELLED);
    await app.waitFor(async () => !(await dialogOpen(app)), { what: 'the dialog to go' });
    // The page hears "app://before-close", reports, and the window goes.
    await app.waitFor(async () => !(await app.windowExists()), { timeoutMs: 20000, what: 'the window to close' });
  });
});
