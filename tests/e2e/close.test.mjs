// The close protocol on the real window: a close request is refused, the page
// hears "app://before-close", and the window goes right after the page reports
// or 15.5 s after the request.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, sleep } from './lib/app.mjs';

// Removes the page's own close listeners (event ids are small numbers), so the
// test alone decides when the page reports.
async function silencePage(app) {
  for (let id = 0; id < 64; id++) {
    await app.call('plugin:event|unlisten', { event: 'app://before-close', eventId: id });
  }
}

// Starts watching for the window to go; resolves with the Unix time in ms when it went.
function watchGone(app, timeoutMs) {
  const child = spawn(process.env.SORV_XWIN, ['wait-gone', 'Sorvalines', String(timeoutMs)], { env: app.env });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  return new Promise((resolve, reject) => {
    child.on('exit', (code) => (code === 0 ? resolve(Number(out.trim())) : reject(new Error(`window still there after ${timeoutMs} ms`))));
  });
}

test('the window goes right after the page reports', async () => {
  const app = await startApp();
  try {
    await silencePage(app);
    await app.listen('app://before-close');
    await app.requestClose();
    await app.waitFor(async () => (await app.events('app://before-close')).length > 0, { what: 'app://before-close' });
    assert.deepEqual(await app.events('app://before-close'), [null]);
    await sleep(1000);
    assert.ok(await app.windowExists(), 'the close request itself closes nothing');

    const pid = app.programPid();
    assert.ok(pid, 'the program runs');
    const gone = watchGone(app, 20000);
    await sleep(200); // the watcher is looking
    const reported = Date.now();
    app.invoke('close_flush_done').catch(() => {}); // the session may end with the window
    const at = await gone;
    // One 50 ms check plus the trip through WebDriver and the main loop,
    // measured loosely (a loaded machine), and far from the 15.5 s bound.
    assert.ok(at - reported < 3000, `gone ${at - reported} ms after the report`);
    assert.ok(at >= reported - 5, `gone before the report (${at - reported} ms)`);

    // With its only window gone the program ends.
    const ended = () => {
      try {
        return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
      } catch {
        return true;
      }
    };
    await app.waitFor(async () => ended(), { what: 'the program to end' });

    // The window state was kept for the next start.
    const file = join(app.env.XDG_DATA_HOME, 'app.sorvalines.desktop', '.window-state.json');
    await app.waitFor(async () => existsSync(file), { what: 'the window-state file' });
    const state = JSON.parse(readFileSync(file, 'utf8')).main;
    assert.equal(state.width, 1280);
    assert.equal(state.height, 800);
    assert.equal(state.visible, true);
    assert.equal(state.maximized, false);
  } finally {
    await app.close();
  }
});

test('a silent page keeps the window 15.5 s, not less', async () => {
  const app = await startApp();
  try {
    await silencePage(app);
    const gone = watchGone(app, 30000);
    await sleep(200);
    const requested = Date.now();
    await app.requestClose();
    await sleep(14500);
    assert.ok(await app.windowExists(), 'still open 14.5 s after the request');
    const at = await gone;
    assert.ok(at - requested >= 15500, `gone after ${at - requested} ms`);
    assert.ok(at - requested < 20000, `gone after ${at - requested} ms`);
  } finally {
    await app.close();
  }
});
