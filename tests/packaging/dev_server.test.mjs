// The development build: the window opens the page from the web client's
// development server on port 3000 (Vite, as `npm run dev` starts it), and that
// page has the desktop bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { sleep, startApp } from '../e2e/lib/app.mjs';

const web = process.env.SORV_WEB_DIR;
const port = 3000;

function portFree() {
  return new Promise((res) => {
    const srv = createServer();
    srv.once('error', () => res(false));
    srv.listen(port, () => srv.close(() => res(true)));
  });
}

// The running server, or null when another program holds the port meanwhile.
async function startDevServer() {
  const vite = spawn(join(web, 'node_modules/.bin/vite'), ['--port', String(port), '--strictPort'], {
    cwd: web,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let out = '';
  vite.stdout.on('data', (d) => (out += d));
  vite.stderr.on('data', (d) => (out += d));
  const stop = () => {
    try {
      process.kill(-vite.pid, 'SIGTERM');
    } catch {
      /* gone */
    }
  };
  const end = Date.now() + 60000;
  for (;;) {
    if (vite.exitCode !== null) {
      if (/already in use/i.test(out)) return null;
      throw new Error(`vite exited: ${out}`);
    }
    const r = await fetch(`http://localhost:${port}/`).catch(() => null);
    if (r && r.ok) return { stop };
    if (Date.now() > end) {
      stop();
      throw new Error(`vite did not answer: ${out}`);
    }
    await sleep(100);
  }
}

test('a development build loads the page from the development server', async (t) => {
  const server = (await portFree()) ? await startDevServer() : null;
  if (!server) {
    t.skip(`port ${port} is taken by another program`);
    return;
  }
  try {
    const app = await startApp();
    try {
      assert.equal(await app.execute('return location.href'), `http://localhost:${port}/`);
      // Served by the development server, not from the embedded files.
      assert.equal(await app.execute('return !!document.querySelector(\'script[src="/@vite/client"]\')'), true);
      // The page runs (the React root renders) and reaches the program's commands.
      await app.waitFor(() => app.execute("return document.getElementById('root').childElementCount > 0"), {
        what: 'the page to render',
      });
      assert.equal(typeof (await app.invoke('get_content_protected')), 'boolean');
      assert.ok(await app.windowExists());
    } finally {
      await app.close();
    }
  } finally {
    server.stop();
  }
});
