// Start-up failures seen from outside: the exact text on standard error and
// the exit status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, startApp } from './lib/app.mjs';

test('without a display the application cannot be built: one fatal line, status 1', async () => {
  const home = mkdtempSync(join(tmpdir(), 'sorv-start-'));
  try {
    const env = { PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: home, XDG_DATA_HOME: join(home, 'data') };
    const r = await run(process.env.SORV_BINARY, ['nostr:npub1x'], { env, timeoutMs: 20000 });
    assert.equal(r.code, 1);
    assert.equal(r.stderr, '[sorvalines] fatal: failed to start the application: failed to initialize GTK (no display)\n');
    assert.equal(r.stdout, '');
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('the kept window state is restored at the next start', async () => {
  const state = { main: { width: 1000, height: 700, x: 40, y: 30, maximized: false, visible: true, decorated: true, fullscreen: false } };
  const app = await startApp({
    files: { '.local/share/app.sorvalines.desktop/.window-state.json': JSON.stringify(state) },
  });
  try {
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight, screenX, screenY];'), [1000, 700, 40, 30]);
  } finally {
    await app.close();
  }
});

// The renderer's environment and the debug log show the rendering choice made at start.
function rendererEnvironment(program) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      if (Number(/^PPid:\s*(\d+)/m.exec(status)[1]) !== program) continue;
      if (/^Name:\s*(.*)$/m.exec(status)[1] !== 'WebKitWebProces') continue;
      return readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
    } catch {
      /* gone meanwhile */
    }
  }
  return null;
}

const softwareOnly = () => !existsSync('/dev/dri') || !readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));

test('without a GPU render node the web view paints on the CPU; a value the user set is kept', async (t) => {
  if (!softwareOnly()) t.skip('this machine has a GPU render node');
  const settings = { '.local/share/app.sorvalines.desktop/settings.json': '{"fileLogging":true}' };
  for (const [userValue, expected, logLine] of [
    [undefined, 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=1', '[setup] rendering: cpu (no GPU render node)'],
    ['0', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=0', '[setup] rendering: as set (WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 set by the user)'],
  ]) {
    const app = await startApp({
      files: settings,
      env: userValue === undefined ? {} : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: userValue },
    });
    try {
      const env = rendererEnvironment(app.programPid());
      assert.ok(env, 'a renderer runs');
      assert.ok(env.includes(expected), `renderer environment holds ${expected}`);
      const log = readFileSync(join(app.env.HOME, '.local/share/app.sorvalines.desktop/debug.log'), 'utf8');
      assert.ok(log.includes(logLine), `debug.log: ${log.slice(0, 400)}`);
    } finally {
      await app.close();
    }
  }
});
