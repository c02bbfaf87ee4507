// The program as the package installs it: the binary unpacked from the .deb
// starts under Xvfb, shows its window with the class the menu entry names,
// and serves the page from its embedded files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { run, startApp } from '../e2e/lib/app.mjs';

const tree = process.env.SORV_PACKAGE_TREE;

test('the unpacked program starts and shows its window', async () => {
  const binary = join(tree, 'usr/bin/sorvalines');
  assert.ok(existsSync(binary), `${binary} is missing`);
  const app = await startApp({ binary });
  try {
    await app.waitFor(() => app.windowExists(), { timeoutMs: 20000, what: 'the window "Sorvalines"' });
    assert.equal(await app.execute('return location.href'), 'vessa://localhost/');
    assert.equal(typeof (await app.invoke('get_content_protected')), 'boolean');
    // StartupWMClass of the menu entry: the window's X11 class.
    const r = await run('xdotool', ['search', '--onlyvisible', '--class', '^Sorvalines$'], { env: app.env });
    assert.equal(r.code, 0, `no visible window of class Sorvalines: ${r.stderr}`);
  } finally {
    await app.close();
  }
});
