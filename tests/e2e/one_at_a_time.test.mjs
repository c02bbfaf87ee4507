// Sync commands one at a time in the running program: while the save dialog
// runs its nested main loop, a further command waits and is answered after it;
// the window stays through a close request meanwhile, and closes on request
// afterwards (nothing is left stuck behind the dialog).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, run, sleep } from './lib/app.mjs';
import { findWindow, focusWindow } from './lib/keyring.mjs';

// The program's windows other than `main` (the save dialog has no title).
async function otherWindows(app, main) {
  const r = await run('xdotool', ['search', '--onlyvisible', '--classname', 'sorvalines'], { env: app.env });
  return r.stdout.split('\n').map((s) => s.trim()).filter((id) => id && id !== main);
}

test('a command and a close request wait for the save dialog', { timeout: 180000 }, async () => {
  const app = await startApp();
  try {
    const main = await findWindow(app, '^Sorvalines$');
    await focusWindow(app, main);
    const settled = (p) => Promise.race([p.then(() => true), sleep(0).then(() => false)]);

    const saving = app.call('save_image', { base64: 'aGk=', suggestedName: 'held.png' });
    let dialog;
    await app.waitFor(async () => (dialog = (await otherWindows(app, main))[0]), { timeoutMs: 30000, what: 'the save dialog' });

    const later = app.call('get_proxy_required');
    await app.requestClose();
    await sleep(2500);
    assert.equal(await settled(later), false, 'a command ran inside the dialog');
    assert.equal(await app.windowExists(), true, 'the close request was handled inside the dialog');

    await focusWindow(app, dialog);
    await sleep(300);
    await run('xdotool', ['key', 'Escape'], { env: app.env });
    assert.deepEqual(await saving, { ok: null }, 'the dialog was cancelled');
    assert.deepEqual(await later, { ok: false });
    // A close request now: the page flushes and reports, the window goes.
    await app.requestClose();
    await app.waitFor(async () => !(await app.windowExists()), { timeoutMs: 20000, what: 'the window to close' });
  } finally {
    await app.close();
  }
});
