// The real page in the real program: its console in debug.log (redacted, after
// the session-start line), the heartbeat that keeps the watchdog quiet, deep
// links from a second launch, web links handed to xdg-open, and the close
// request answered by the page itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, sleep } from './lib/app.mjs';

const DATA = '.local/share/app.sorvalines.desktop';
const NPUB = 'npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m';
const HEX = '0123456789abcdef'.repeat(4);

let app;
let stubDir;
let calls;
const debugLog = () => {
  const file = join(app.env.XDG_DATA_HOME, 'app.sorvalines.desktop', 'debug.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
};

before(async () => {
  stubDir = mkdtempSync(join(tmpdir(), 'sorv-page-xdg-'));
  calls = join(stubDir, 'calls');
  writeFileSync(join(stubDir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$#:$1" >> '${calls}'\n`);
  chmodSync(join(stubDir, 'xdg-open'), 0o755);
  app = await startApp({
    env: { PATH: `${stubDir}:${process.env.PATH}` },
    files: { [`${DATA}/settings.json`]: '{"fileLogging":true}' },
  });
  await app.execute("window.__pageMark = 'first load';");
});

after(async () => {
  await app?.close();
  if (stubDir) rmSync(stubDir, { recursive: true, force: true });
});

test('the console reaches debug.log redacted, after the session-start line', async () => {
  await app.waitFor(async () => debugLog().includes('--- session start '), { what: 'the session-start line' });
  await app.execute(
    `console.log('[e2e] mirror', { nsec: arguments[0], pubkey: arguments[0] }, 'nsec1' + 'q'.repeat(25), 'SECRET=abc def');
     console.warn('[e2e] warned', 7);
     console.error('[e2e] failed');`,
    HEX,
  );
  await app.waitFor(async () => debugLog().includes('[e2e] failed'), { what: 'the mirrored lines' });
  const log = debugLog();
  const iso = '\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z';
  assert.match(log, new RegExp(`^--- session start ${iso} ---$`, 'm'));
  // The page writes "nsec1[REDACTED]"; the native pass then redacts the empty run after the prefix once more.
  assert.match(
    log,
    new RegExp(`^\\[LOG\\] ${iso} \\[e2e\\] mirror \\{"nsec":"\\[REDACTED\\]","pubkey":"${HEX}"\\} nsec1\\[REDACTED\\]\\[REDACTED\\] SECRET=\\[REDACTED\\] def$`, 'm'),
  );
  assert.match(log, new RegExp(`^\\[WARN\\] ${iso} \\[e2e\\] warned 7$`, 'm'));
  assert.match(log, new RegExp(`^\\[ERR\\] ${iso} \\[e2e\\] failed$`, 'm'));
  assert.ok(log.indexOf('--- session start ') < log.indexOf('[e2e] mirror'), 'the session starts first');
  assert.ok(!log.includes('q'.repeat(25)), 'no key material in the file');
});

test('the start page, shot for the artefacts', async () => {
  await app.waitFor(async () => app.execute("return document.getElementById('root')?.childElementCount > 0"), {
    what: 'the application to render',
  });
  await app.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  await sleep(800); // let the X server receive the painted frame
  assert.ok(existsSync(await app.screenshot('page-start')));
});

test('a click on a web link goes to xdg-open, and the page stays', async () => {
  await app.execute(
    `const a = document.createElement('a'); a.id = 'e2e-link'; a.href = 'https://example.org/path?q=1'; a.textContent = 'external';
     a.style.cssText = 'position:fixed;top:8px;left:8px;z-index:99999;background:#fff;padding:4px';
     document.body.appendChild(a);`,
  );
  const el = await app.wd('POST', `/session/${app.sessionId}/element`, { using: 'css selector', value: '#e2e-link' });
  await app.wd('POST', `/session/${app.sessionId}/element/${Object.values(el)[0]}/click`, {});
  await app.waitFor(async () => existsSync(calls), { what: 'the xdg-open call' });
  assert.equal(readFileSync(calls, 'utf8'), '1:https://example.org/path?q=1\n');
  assert.equal(await app.execute('return location.href'), 'vessa://localhost/');
  await app.execute("document.getElementById('e2e-link').remove();");
});

test('a second launch with a nostr: link opens its route', async () => {
  const second = await app.launchAgain([`nostr:${NPUB}`]);
  assert.equal(second.code, 0, second.stderr);
  await app.waitFor(async () => (await app.execute('return location.pathname')) === `/${NPUB}`, {
    what: 'the route of the link',
  });
  await sleep(800);
  await app.screenshot('page-deep-link');
  assert.equal(await app.execute('return window.__pageMark'), 'first load', 'a route change, not a reload');
});

test('the heartbeat keeps the watchdog from reloading the page', async () => {
  // Beat 12 comes a minute after the first: the page beats every 5 s, past the
  // watchdog's one-minute wait for a first heartbeat.
  await app.waitFor(async () => app.log().includes('[heartbeat] renderer IPC alive (beat 12)'), {
    timeoutMs: 90000,
    intervalMs: 500,
    what: 'beat 12',
  });
  assert.ok(!app.log().includes('[watchdog]'), app.log());
  assert.ok(!debugLog().includes('reloading the window'));
  assert.equal(await app.execute('return window.__pageMark'), 'first load');
});

test('a close request: the page answers at once and the window goes', async () => {
  const gone = new Promise((resolve, reject) => {
    const child = spawn(process.env.SORV_XWIN, ['wait-gone', 'Sorvalines', '20000'], { env: app.env });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('exit', (code) => (code === 0 ? resolve(Number(out.trim())) : reject(new Error('the window stayed'))));
  });
  await sleep(200);
  const requested = Date.now();
  await app.requestClose();
  const at = await gone;
  // The page reports through close_flush_done; the native bound is 15.5 s.
  assert.ok(at - requested < 5000, `gone ${at - requested} ms after the request`);
});
