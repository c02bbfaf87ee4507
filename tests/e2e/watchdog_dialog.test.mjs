// The renderer watchdog beside a command that waits for the user, in the
// running program with a Secret Service and the real zenity dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, sleep, run } from './lib/app.mjs';
import { startKeyring, findWindow, focusWindow } from './lib/keyring.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { generateSecretKey, getPublicKey, verifyEvent, nip19 } = require('nostr-tools');

// A signing dialog held open for 30 s while the main window has the focus:
// the heartbeats wait behind it, yet the watchdog must not reload the page
// (the signed event would be lost); its clock restarts when the dialog ends.
// Control: without a dialog, the same silence does reload.
test('an open dialog pauses the heartbeat test; silence without one reloads', { timeout: 240000 }, async () => {
  const app = await startApp();
  let keyring;
  try {
    keyring = await startKeyring(app);
    const sk = generateSecretKey();
    const pub = getPublicKey(sk);
    await app.invoke('keychain_store', { key: `nsec:${pub}`, value: nip19.nsecEncode(sk) });

    // The test beats for the page from here on: stop the page's own timer.
    await app.execute('const last = setInterval(() => {}, 1e9); for (let i = 1; i <= last; i++) clearInterval(i); window.__marker = 1;');
    const main = await findWindow(app, '^Sorvalines$');
    await focusWindow(app, main);
    await app.invoke('watchdog_heartbeat');
    const stale = '[watchdog] renderer heartbeat stale';

    const pending = app.invoke('sign_event', { pubkey: pub, unsigned: { kind: 1, content: 'held', tags: [], created_at: 1_700_000_000 } });
    const dialog = await findWindow(app, 'confirm signing');
    await sleep(30000);
    await focusWindow(app, dialog);
    await sleep(300);
    await run('xdotool', ['key', 'Tab'], { env: app.env });
    await run('xdotool', ['key', 'Return'], { env: app.env });
    await focusWindow(app, main);
    const closedAt = Date.now();
    const ev = await pending;
    assert.equal(verifyEvent(ev), true, 'the signed event reached the page');

    // 15 s of silence after the dialog: still fresh, counted from its end.
    await sleep(15000);
    assert.ok(!app.log().includes(stale), 'reloaded after the dialog');
    assert.equal(await app.execute('return window.__marker;'), 1, 'the page was reloaded');

    // Control: the silence goes on, the window keeps the focus: a reload,
    // and not before 25 s after the dialog ended.
    await app.waitFor(async () => app.log().includes(stale), { timeoutMs: 40000, intervalMs: 200, what: 'the stale reload' });
    assert.ok(Date.now() - closedAt >= 25000, `reloaded ${Date.now() - closedAt} ms after the dialog`);
    await app.waitFor(async () => (await app.execute('return window.__marker === undefined && !!window.__VESSA_INTERNALS__;').catch(() => false)), { what: 'the reloaded page' });
  } finally {
    await keyring?.stop();
    await app.close();
  }
});
