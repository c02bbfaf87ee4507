// The main window's navigation policy in the running program: a link to
// another origin, a new-window request and a sandboxed frame's top navigation
// all leave the page in place; their http(s) addresses reach the external
// opener (a stand-in xdg-open that records its argument); other schemes go
// nowhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, writeFileSync, readFileSync, chmodSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, sleep } from './lib/app.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// A real click (a user gesture) on the element matching `css`.
async function click(app, css) {
  const found = await app.wd('POST', `/session/${app.sessionId}/element`, { using: 'css selector', value: css });
  await app.wd('POST', `/session/${app.sessionId}/element/${found[ELEMENT]}/click`, {});
}

test('the main window shows only its own content', { timeout: 240000 }, async () => {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>foreign</title><p id="foreign">not ours</p>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;

  const stubs = mkdtempSync(join(tmpdir(), 'sorv-opener-'));
  const opened = join(stubs, 'opened');
  writeFileSync(join(stubs, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(stubs, 'xdg-open'), 0o755);
  const openedList = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

  const app = await startApp({ env: { PATH: `${stubs}:${process.env.PATH}` } });
  try {
    await app.execute('window.__stay = "here";');
    const inPlace = async (what) => {
      // Give a navigation that got through the time to replace the document.
      await sleep(1500);
      const state = await app.execute('return [location.href, window.__stay, !!document.getElementById("foreign")];');
      assert.deepEqual(state, ['vessa://localhost/', 'here', false], `${what}: the page moved`);
      assert.equal(await app.invoke('get_proxy_required'), false, `${what}: the page still reaches the program`);
    };
    const waitOpened = (url, what) =>
      app.waitFor(async () => openedList().includes(url), { timeoutMs: 20000, what: `${what} at the opener` });

    // 1. A link to another origin, clicked.
    await app.execute(
      `const a = document.createElement('a'); a.id = 'out'; a.href = arguments[0]; a.textContent = 'out';
       document.body.prepend(a);`,
      `${origin}/link`,
    );
    await click(app, '#out');
    await waitOpened(`${origin}/link`, 'the link');
    await inPlace('link');

    // 2. window.open from a click, and a target=_blank link.
    await app.execute(
      `const b = document.createElement('button'); b.id = 'pop'; b.textContent = 'pop';
       b.addEventListener('click', () => { window.__popup = window.open(arguments[0]); });
       const a = document.createElement('a'); a.id = 'blank'; a.target = '_blank'; a.href = arguments[1]; a.textContent = 'blank';
       document.body.prepend(b, a);`,
      `${origin}/popup`,
      `${origin}/blank`,
    );
    await click(app, '#pop');
    await waitOpened(`${origin}/popup`, 'window.open');
    assert.equal(await app.execute('return window.__popup === null;'), true, 'no window was opened');
    await click(app, '#blank');
    await waitOpened(`${origin}/blank`, 'the target=_blank link');
    await inPlace('new window');

    // 3. A sandboxed frame allowed to navigate the top frame does so.
    await app.execute(
      `const f = document.createElement('iframe'); f.id = 'framed';
       f.setAttribute('sandbox', 'allow-scripts allow-top-navigation'); f.srcdoc = '<p>framed</p>';
       document.body.prepend(f);`,
    );
    await app.waitFor(async () => app.execute('return document.getElementById("framed").contentWindow !== null;'));
    await sleep(300);
    const frame = await app.wd('POST', `/session/${app.sessionId}/element`, { using: 'css selector', value: '#framed' });
    await app.wd('POST', `/session/${app.sessionId}/frame`, { id: frame });
    await app.execute('top.location.href = arguments[0];', `${origin}/top`).catch(() => {});
    await app.wd('POST', `/session/${app.sessionId}/frame/parent`, {});
    await waitOpened(`${origin}/top`, "the frame's top navigation");
    await inPlace('framed top navigation');

    // 4. Other schemes: neither shown nor handed out.
    const before = openedList().length;
    await app.execute('location.href = "file:///etc/hostname";');
    await inPlace('file: URL');
    await app.execute('window.open("ftp://example.com/");');
    await sleep(500);
    assert.equal(openedList().length, before, 'nothing but http(s) reaches the opener');
    assert.deepEqual(openedList(), [`${origin}/link`, `${origin}/popup`, `${origin}/blank`, `${origin}/top`]);
  } finally {
    await app.close();
    server.close();
    rmSync(stubs, { recursive: true, force: true });
  }
});
