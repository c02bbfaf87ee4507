// Desktop services in the running program: the settings and debug-log files,
// the memory sampler's start-up line, the heartbeat, external openers handed
// to a stub xdg-open, and images copied to the real X clipboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { commandError, run, startApp, sleep } from './lib/app.mjs';

const DATA = '.local/share/app.sorvalines.desktop';
const dataFile = (app, name) => join(app.env.XDG_DATA_HOME, 'app.sorvalines.desktop', name);
const mode = (file) => statSync(file).mode & 0o777;

// 3x2 PNG: red, with a green pixel at (1,0) and a blue one at (2,1).
const PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpg' +
  'AAA6mAAAF3CculE8AAAABmJLR0QA/wD/AP+gvaeTAAAAB3RJTUUH6gwRBDkgZL1KEQAAABhJREFUCNcFwQEBAAAAgiD6P9pAJEWLYHKKoAj6' +
  'fUJbiQAAACV0RVh0ZGF0ZTpjcmVhdGUAMjAyNi0xMi0xN1QwNDo1NzozMiswMDowMF/D+ZQAAAAldEVYdGRhdGU6bW9kaWZ5ADIwMjYtMTIt' +
  'MTdUMDQ6NTc6MzIrMDA6MDAunkEoAAAAAElFTkSuQmCC';
// The same picture as BMP: saved fine elsewhere, but not a copyable format.
const BMP =
  'Qk2iAAAAAAAAAIoAAAB8AAAAAwAAAAIAAAABACAAAwAAABgAAAAAAAAAAAAAAAAAAAAAAAAAAAD/AAD/AAD/AAAAAAAA/0JHUnMAAAAAAAAA' +
  'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAAAAD//wAA////AAD/AAD//wD/AP8AAP//';

test('settings.json and debug.log are written owner-only; the sampler logs at start', async () => {
  // A settings file left world-readable, with logging on and protection off.
  const app = await startApp({
    files: { [`${DATA}/settings.json`]: '{"fileLogging":true,"contentProtected":false}' },
  });
  try {
    const settingsFile = dataFile(app, 'settings.json');
    const logFile = dataFile(app, 'debug.log');
    chmodSync(settingsFile, 0o644);
    assert.equal(await app.invoke('get_file_logging'), true);
    assert.equal(await app.invoke('get_content_protected'), false);

    // The sampler's first tick runs at start-up.
    await app.waitFor(async () => existsSync(logFile) && readFileSync(logFile, 'utf8').includes('[memlog]'), {
      what: 'the sample line',
    });
    assert.match(
      readFileSync(logFile, 'utf8'),
      /^\[LOG\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[vessa\] \[memlog\] rss total=\d+MB \(\d+ processes\): .*sorvalines=\d+MB/m,
    );
    assert.equal(mode(logFile), 0o600);
    // The page turns its console mirror on at start; after its session-start
    // line it writes nothing unless something logs.
    await app.waitFor(async () => readFileSync(logFile, 'utf8').includes('--- session start '), {
      what: "the page's session-start line",
    });

    assert.equal(await app.invoke('write_log', { message: '[LOG] key nsec1qqqzzz9 and {"secret":"pw"} done' }), null);
    // Written before the call answers; the page or the sampler may log after it.
    const logged = readFileSync(logFile, 'utf8');
    assert.ok(logged.includes('\n[LOG] key nsec1[REDACTED] and {"secret":"[REDACTED]"} done\n'));
    assert.ok(!logged.includes('nsec1qqqzzz9') && !logged.includes('"pw"'), 'nothing of the secrets is written');

    assert.equal(await app.invoke('set_content_protected', { enabled: true }), null);
    assert.equal(readFileSync(settingsFile, 'utf8'), '{"contentProtected":true,"fileLogging":true}');
    assert.equal(mode(settingsFile), 0o600);

    // Argument errors change nothing.
    assert.match(await commandError(app.invoke('set_file_logging', { enabled: 'true' })), /`enabled`/);
    assert.equal(await app.invoke('get_file_logging'), true);

    assert.equal(await app.invoke('clear_log'), null);
    assert.equal(readFileSync(logFile, 'utf8'), '=== Sorvalines log start ===\n');
    assert.equal(await app.invoke('set_file_logging', { enabled: false }), null);
    assert.equal(await app.invoke('write_log', { message: 'dropped' }), null);
    assert.equal(readFileSync(logFile, 'utf8'), '=== Sorvalines log start ===\n');
    assert.equal(readFileSync(settingsFile, 'utf8'), '{"contentProtected":true,"fileLogging":false}');

    // The heartbeat answers null and announces beat 0 on standard error.
    assert.equal(await app.invoke('watchdog_heartbeat'), null);
    await app.waitFor(async () => /\[heartbeat\] renderer IPC alive \(beat 0\)/.test(app.log()), {
      what: 'the heartbeat line',
    });
  } finally {
    await app.close();
  }
});

test('web links and invoices reach xdg-open as one argument', async () => {
  const stubDir = mkdtempSync(join(tmpdir(), 'sorv-xdg-open-'));
  const record = join(stubDir, 'calls');
  writeFileSync(
    join(stubDir, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "argc=$#" "$1" >> '${record}'\n`,
  );
  chmodSync(join(stubDir, 'xdg-open'), 0o755);
  const app = await startApp({ env: { PATH: `${stubDir}:${process.env.PATH}` } });
  const calls = () => (existsSync(record) ? readFileSync(record, 'utf8') : '');
  try {
    // A fresh data directory: defaults, and nothing written by reading them.
    assert.equal(await app.invoke('get_file_logging'), false);
    assert.equal(await app.invoke('get_content_protected'), true);
    assert.equal(await app.invoke('write_log', { message: 'not written' }), null);
    assert.equal(existsSync(dataFile(app, 'debug.log')), false);
    assert.equal(existsSync(dataFile(app, 'settings.json')), false);

    const marker = join(stubDir, 'pwned');
    assert.equal(await app.invoke('open_external', { url: ` https://Example.COM/a b;$(touch ${marker}) ` }), null);
    await app.waitFor(async () => calls().split('\n').length >= 3, { what: 'the first xdg-open call' });
    assert.equal(
      await app.invoke('open_lightning', { uri: 'LIGHTNING:LNBC2500U1QPZRY9X8GF2TVDW0S3JN' }),
      null,
    );
    await app.waitFor(async () => calls().split('\n').length >= 5, { what: 'the second xdg-open call' });
    assert.equal(
      calls(),
      `argc=1\nhttps://example.com/a%20b;$(touch%20${marker})\nargc=1\nlightning:lnbc2500u1qpzry9x8gf2tvdw0s3jn\n`,
    );
    assert.equal(existsSync(marker), false);

    const before = calls();
    assert.equal(await commandError(app.invoke('open_external', { url: 'javascript:alert(1)' })), 'refused scheme: javascript');
    assert.equal(await commandError(app.invoke('open_external', { url: 'https://a.example/\tx' })), 'url contains control characters');
    assert.equal(await commandError(app.invoke('open_lightning', { uri: 'lightning:lntbs1qpzry9x8gf2tvdw0s3jn' })), 'malformed invoice amount');
    assert.match(await commandError(app.invoke('open_external', {})), /`url`/);
    await sleep(300);
    assert.equal(calls(), before);
  } finally {
    await app.close();
    rmSync(stubDir, { recursive: true, force: true });
  }
});

test('copy_image puts the decoded picture on the X clipboard', async () => {
  const app = await startApp();
  try {
    assert.equal(await app.invoke('copy_image', { base64: PNG }), null);
    // xclip asks the program, which must keep serving the selection.
    const png = await run('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], {
      env: app.env,
      encoding: 'buffer',
    });
    assert.equal(png.code, 0, png.stderr);
    const info = await run(
      'sh',
      ['-c', "xclip -selection clipboard -t image/png -o | convert png:- -format '%w %h %[pixel:p{2,1}] %[pixel:p{1,0}]' info:"],
      { env: app.env },
    );
    assert.equal(info.code, 0, info.stderr);
    assert.equal(info.stdout.trim(), '3 2 srgba(0,0,255,1) srgba(0,255,0,1)');

    assert.match(await commandError(app.invoke('copy_image', { base64: BMP })), /^could not decode image: /);
    assert.match(await commandError(app.invoke('copy_image', { base64: 'iVBORw0KGgo\n' })), /^invalid image data: /);
    assert.match(await commandError(app.invoke('save_image', { base64: 'abc', suggestedName: 'x.png' })), /^invalid image data: /);
    assert.match(await commandError(app.invoke('save_image', { base64: PNG })), /`suggestedName`/);
  } finally {
    await app.close();
  }
});

// The untitled top-level windows on the app's display (the save dialog has no title).
async function untitledWindows(app) {
  const r = await run('xdotool', ['search', '--onlyvisible', '--name', '^$'], { env: app.env });
  return r.stdout.trim().split('\n').filter(Boolean);
}

test('save_image writes the bytes where the user points the save dialog', async () => {
  const app = await startApp();
  try {
    const target = join(app.tmp, 'saved image.png');
    for (const [keys, expected] of [
      [['Escape'], { ok: null }],
      [['ctrl+a', 'TYPE', 'Return'], { ok: target }],
    ]) {
      const before = await untitledWindows(app);
      // The command holds the main thread until the dialog is answered.
      const answer = app.call('save_image', { base64: PNG, suggestedName: 'C:\\x\\cat.png' });
      let dialog;
      await app.waitFor(async () => (dialog = (await untitledWindows(app)).find((w) => !before.includes(w))), {
        what: 'the save dialog',
      });
      await sleep(300);
      assert.equal((await run('xdotool', ['windowfocus', '--sync', dialog], { env: app.env })).code, 0);
      for (const k of keys) {
        const args = k === 'TYPE' ? ['type', '--delay', '5', target] : ['key', '--clearmodifiers', k];
        assert.equal((await run('xdotool', args, { env: app.env })).code, 0);
      }
      assert.deepEqual(await answer, expected);
    }
    assert.equal(readFileSync(target).toString('base64'), PNG);
  } finally {
    await app.close();
  }
});
