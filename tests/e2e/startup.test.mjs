// Start-up failures seen from outside: the exact text on standard error and
// the exit status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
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
