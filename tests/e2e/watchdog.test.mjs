// The renderer watchdog in the running program: after the real web process is
// killed, the page of the main window is reloaded on the watchdog's second
// look without it, and a new web process takes over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, sleep } from './lib/app.mjs';

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      if (Number(/^PPid:\s*(\d+)/m.exec(status)[1]) === pid) {
        out.push({ pid: Number(entry), name: /^Name:\s*(.*)$/m.exec(status)[1] });
      }
    } catch {
      /* gone meanwhile */
    }
  }
  return out;
}

test('a killed renderer is replaced by a reload', async () => {
  const app = await startApp({
    files: { '.local/share/app.sorvalines.desktop/settings.json': '{"contentProtected":true,"fileLogging":true}' },
  });
  try {
    const program = app.programPid();
    assert.ok(program, 'the program runs');
    const renderer = () => children(program).find((c) => c.name === 'WebKitWebProces');
    const first = renderer();
    assert.ok(first, `a renderer among ${JSON.stringify(children(program))}`);

    // The watchdog must have seen the renderer once (it looks every 10 s).
    await sleep(11000);
    const killedAt = Date.now();
    process.kill(first.pid, 'SIGKILL');

    const gone = '[watchdog] WebKitWebProcess is gone \u2014 reloading the window';
    await app.waitFor(async () => app.log().includes(gone), { timeoutMs: 35000, intervalMs: 200, what: 'the reload' });
    const after = Date.now() - killedAt;
    assert.ok(after >= 5000, `reloaded ${after} ms after the kill: one missing look must not be enough`);

    await app.waitFor(async () => renderer() && renderer().pid !== first.pid, { what: 'a new renderer' });
    const log = readFileSync(join(app.env.XDG_DATA_HOME, 'app.sorvalines.desktop', 'debug.log'), 'utf8');
    assert.match(
      log,
      /^\[LOG\] \S+Z \[vessa\] \[watchdog\] renderer process missing \u2014 reloading the window \(attempt 1\)$/m,
    );
    assert.equal(app.log().split(gone).length - 1, 1, 'one reload');
  } finally {
    await app.close();
  }
});
