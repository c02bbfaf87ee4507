// End-to-end harness: runs the real program under its own X server and session
// bus, driven by WebKitWebDriver, so a test can run script in the page, call
// the program's commands through the page's own invoke, and take screenshots.
//
// Usage (node --test):
//
//   import { startApp } from '../lib/app.mjs';
//   const app = await startApp();          // binary from SORV_BINARY, or { binary }
//   try {
//     const answer = await app.invoke('get_proxy', {});   // rejects with CommandError(text)
//     const r = await app.call('set_proxy', { url: 5 });  // { ok } or { err } without throwing
//     await app.listen('relay-abc');                       // record that event in the page
//     const payloads = await app.events('relay-abc');      // payloads received so far
//     await app.waitFor(async () => (await app.events('relay-abc')).length > 0);
//     const title = await app.execute('return document.title');
//     const v = await app.executeAsync('const done = arguments[arguments.length - 1]; done(42);');
//     await app.screenshot('my-test');     // PNG of the whole screen in SORV_ARTIFACTS_DIR
//     await app.requestClose();             // a close request on the window, as a window manager sends
//     await app.windowExists();             // is a window titled "Sorvalines" shown
//     const second = await app.launchAgain(['nostr:npub1...']);  // { code, stdout, stderr }
//     app.log();                            // what the program wrote to stdout/stderr so far
//   } finally {
//     await app.close();                    // kills everything it started, removes the temp dir
//   }
//
// Options of startApp: binary, args (program arguments), env (extra environment
// for the program, e.g. SSL_CERT_FILE), home (use this directory as HOME instead
// of a fresh one; it is not removed), files ({ 'relative/path': text } written
// under HOME before the start, e.g. '.local/share/app.sorvalines.desktop/proxy.json'),
// readyScript (a page script whose truthy answer ends the start, polled every
// readyIntervalMs; app.startedAt and app.readyAt are the Unix times in ms of the
// session request and of that answer, for start-up timings),
// wrap ([program, ...args] run in front of WebKitWebDriver; the driver's argv
// follows, so a private /etc/hosts for the driver and the program is
//   wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${hosts} /etc/hosts && exec "$0" "$@"`]).
// Each app has its own HOME and XDG_* directories, its own Xvfb display and its
// own session bus (app.env holds them), so tests may run in parallel.
// Environment: SORV_BINARY (program), SORV_XWIN (the xwin helper for window
// close requests), SORV_ARTIFACTS_DIR (screenshots), SORV_KEEP_TMP=1 keeps temp dirs.

import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync, readdirSync, existsSync, openSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

export class CommandError extends Error {
  constructor(text) {
    super(text);
    this.name = 'CommandError';
    this.text = text;
  }
}

// The error text of a command call that must fail; throws when it succeeds.
export async function commandError(promise) {
  try {
    await promise;
  } catch (e) {
    if (e instanceof CommandError) return e.text;
    throw e;
  }
  throw new Error('the command succeeded');
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

// Reads one line from a child's extra pipe (fd 3): Xvfb's display number or
// dbus-daemon's address.
function readLine(stream, what, timeoutMs = 15000) {
  return new Promise((res, rej) => {
    let buf = '';
    const timer = setTimeout(() => rej(new Error(`${what}: no answer in ${timeoutMs} ms`)), timeoutMs);
    stream.on('data', (d) => {
      buf += d.toString();
      const nl = buf.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        res(buf.slice(0, nl).trim());
      }
    });
    stream.on('end', () => {
      clearTimeout(timer);
      rej(new Error(`${what}: ended without an answer`));
    });
  });
}

function killGroup(child, signal) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    try {
      child.kill(signal);
    } catch {
      /* already gone */
    }
  }
}

function exited(child, ms) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((res) => {
    const t = setTimeout(() => res(false), ms);
    child.once('exit', () => {
      clearTimeout(t);
      res(true);
    });
  });
}

export function run(cmd, args, { env, timeoutMs = 20000, input } = {}) {
  return new Promise((res) => {
    const child = execFile(cmd, args, { env, timeout: timeoutMs, maxBuffer: 16 << 20 }, (error, stdout, stderr) => {
      res({ code: error ? (typeof error.code === 'number' ? error.code : null) : 0, signal: error?.signal ?? null, stdout, stderr });
    });
    if (input !== undefined) child.stdin.end(input);
  });
}

// Everything still running when node exits (a test that never reached
// close(), an interrupted run) is killed then.
const live = new Set();
process.on('exit', () => {
  for (const app of live) for (const c of app.children) killGroup(c, 'SIGKILL');
});
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
  process.once(signal, () => process.exit(code));
}

class App {
  constructor() {
    this.children = [];
    this.sessionId = null;
    live.add(this);
  }

  // --- WebDriver -----------------------------------------------------------
  async wd(method, path, body, timeoutMs = 120000) {
    const ctl = new AbortController();
    const t = setTimeout(() => ctl.abort(), timeoutMs);
    try {
      const r = await fetch(`http://127.0.0.1:${this.port}${path}`, {
        method,
        headers: body === undefined ? {} : { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: ctl.signal,
      });
      const json = await r.json().catch(() => ({}));
      if (!r.ok) {
        const v = json.value || {};
        throw new Error(`webdriver ${method} ${path}: ${r.status} ${v.error || ''} ${v.message || ''}`.trim());
      }
      return json.value;
    } finally {
      clearTimeout(t);
    }
  }

  // Runs a script in the page (WebDriver "execute sync"); `args` become arguments[].
  execute(script, ...args) {
    return this.wd('POST', `/session/${this.sessionId}/execute/sync`, { script, args });
  }

  // Runs an asynchronous script: it ends by calling arguments[arguments.length - 1](value).
  executeAsync(script, ...args) {
    return this.wd('POST', `/session/${this.sessionId}/execute/async`, { script, args });
  }

  // window.__VESSA_INTERNALS__.invoke(cmd, args, options) in the page: { ok } or { err }.
  call(cmd, args = {}, options) {
    return this.executeAsync(
      `const [cmd, args, options, done] = arguments;
       const i = window.__VESSA_INTERNALS__;
       if (!i) { done({ err: 'no __VESSA_INTERNALS__ in the page' }); return; }
       i.invoke(cmd, args, options).then(
         (v) => done({ ok: v === undefined ? null : v }),
         (e) => done({ err: typeof e === 'string' ? e : String(e && e.message || e), type: typeof e }));`,
      cmd,
      args,
      options ?? null,
    );
  }

  // Like call, but answers the value and throws CommandError(text) on an error.
  async invoke(cmd, args = {}, options) {
    const r = await this.call(cmd, args, options);
    if (r && Object.prototype.hasOwnProperty.call(r, 'err')) throw new CommandError(r.err);
    return r ? r.ok : null;
  }

  // Registers a page listener that records the payloads of `event` (answers the event id).
  listen(event) {
    return this.executeAsync(
      `const [event, done] = arguments;
       const i = window.__VESSA_INTERNALS__;
       window.__sorvTestEvents = window.__sorvTestEvents || {};
       const seen = (window.__sorvTestEvents[event] = window.__sorvTestEvents[event] || []);
       const handler = i.transformCallback((e) => seen.push(e.payload));
       i.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler }).then(done, (e) => done({ err: String(e) }));`,
      event,
    );
  }

  // The payloads of `event` recorded by listen().
  async events(event) {
    return (await this.execute('return (window.__sorvTestEvents || {})[arguments[0]] || [];', event)) || [];
  }

  async waitFor(predicate, { timeoutMs = 20000, intervalMs = 50, what = 'condition' } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      if (await predicate()) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(intervalMs);
    }
  }

  // --- the desktop -----------------------------------------------------------
  // A PNG of the whole screen (ImageMagick's import), into SORV_ARTIFACTS_DIR.
  // `name` may also be a path ending in ".png".
  async screenshot(name) {
    const dir = process.env.SORV_ARTIFACTS_DIR || join(this.tmp, 'artifacts');
    const file = name.endsWith('.png') ? resolve(dir, name) : join(dir, `${name}.png`);
    mkdirSync(dirname(file), { recursive: true });
    const r = await run('import', ['-window', 'root', file], { env: this.env });
    if (r.code !== 0) throw new Error(`import failed: ${r.stderr}`);
    return file;
  }

  // The xwin helper (window close requests, presence) on this display.
  xwin(...args) {
    const helper = process.env.SORV_XWIN;
    if (!helper) throw new Error('SORV_XWIN is not set');
    return run(helper, args, { env: this.env, timeoutMs: 60000 });
  }

  // Asks the window titled `title` to close, as a window manager does.
  async requestClose(title = 'Sorvalines') {
    const r = await this.xwin('close', title);
    if (r.code !== 0) throw new Error(`no window titled ${title}`);
  }

  async windowExists(title = 'Sorvalines') {
    return (await this.xwin('exists', title)).code === 0;
  }

  // Starts the program again in this desktop session (same HOME, display, bus).
  launchAgain(args = [], { timeoutMs = 20000 } = {}) {
    const env = { ...this.env };
    delete env.WEBKIT_INSPECTOR_SERVER;
    return run(this.binary, args, { env, timeoutMs });
  }

  // The program's process id (a child of the driver), or null.
  programPid() {
    const driver = this.driver?.pid;
    if (!driver) return null;
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const close = stat.lastIndexOf(')');
        const ppid = Number(stat.slice(close + 2).split(' ')[1]);
        if (ppid === driver && stat.slice(stat.indexOf('(') + 1, close) !== 'WebKitWebDriver') return Number(entry);
      } catch {
        /* gone meanwhile */
      }
    }
    return null;
  }

  // What the driver and the program wrote to stdout and stderr so far.
  log() {
    try {
      return readFileSync(this.logFile, 'utf8');
    } catch {
      return '';
    }
  }

  async close() {
    if (this.sessionId) {
      await this.wd('DELETE', `/session/${this.sessionId}`, undefined, 5000).catch(() => {});
      this.sessionId = null;
    }
    for (const c of [...this.children].reverse()) killGroup(c, 'SIGTERM');
    for (const c of this.children) {
      if (!(await exited(c, 3000))) killGroup(c, 'SIGKILL');
    }
    for (const c of this.children) await exited(c, 3000);
    this.children = [];
    live.delete(this);
    if (this.ownTmp && !process.env.SORV_KEEP_TMP) rmSync(this.tmp, { recursive: true, force: true });
  }
}

export async function startApp(options = {}) {
  const app = new App();
  app.binary = resolve(options.binary || process.env.SORV_BINARY || '');
  if (!options.binary && !process.env.SORV_BINARY) throw new Error('SORV_BINARY is not set');
  app.tmp = mkdtempSync(join(tmpdir(), 'sorv-e2e-'));
  app.ownTmp = true;
  const home = options.home || join(app.tmp, 'home');
  for (const d of ['.local/share', '.config', '.cache']) mkdirSync(join(home, d), { recursive: true });
  for (const [rel, text] of Object.entries(options.files || {})) {
    const file = join(home, rel);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
  app.logFile = join(app.tmp, 'program.log');
  try {
    // X server: -displayfd picks a free display and tells us which.
    // Without key repeat: on a loaded machine xdotool's press and release of
    // one key can lie far enough apart for the server to repeat the key.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-r'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      detached: true,
    });
    app.children.push(xvfb);
    const display = await readLine(xvfb.stdio[3], 'Xvfb');

    // Session bus. Nothing is started on it by activation: a Secret Service
    // that the program's first keychain call activated would own the name
    // with a locked keyring before a test's own unlocked one could take it.
    const busConfig = join(app.tmp, 'session.conf');
    writeFileSync(busConfig, readFileSync('/usr/share/dbus-1/session.conf', 'utf8').replace(/<standard_session_servicedirs\s*\/>/, ''));
    const bus = spawn('dbus-daemon', [`--config-file=${busConfig}`, '--nofork', '--nopidfile', '--print-address=3'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      detached: true,
      env: { ...process.env, HOME: home },
    });
    app.children.push(bus);
    const address = await readLine(bus.stdio[3], 'dbus-daemon');

    app.env = {
      PATH: process.env.PATH,
      LANG: process.env.LANG || 'C.UTF-8',
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: join(app.tmp, 'run'),
      DISPLAY: `:${display}`,
      DBUS_SESSION_BUS_ADDRESS: address,
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
      ...(options.env || {}),
    };
    mkdirSync(app.env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });

    app.port = await freePort();
    const out = openSync(app.logFile, 'a');
    const wrap = options.wrap || [];
    const argv = [...wrap, 'WebKitWebDriver', `--port=${app.port}`];
    app.driver = spawn(argv[0], argv.slice(1), { stdio: ['ignore', out, out], detached: true, env: app.env });
    app.children.push(app.driver);

    await app.waitFor(
      async () => {
        if (app.driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${app.log()}`);
        try {
          const s = await app.wd('GET', '/status', undefined, 2000);
          return s && s.ready;
        } catch {
          return false;
        }
      },
      { timeoutMs: 30000, intervalMs: 100, what: 'WebKitWebDriver' },
    );

    app.startedAt = Date.now();
    const session = await app.wd('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: app.binary, args: options.args || [] },
        },
      },
    });
    app.sessionId = session.sessionId;
    await app.wd('POST', `/session/${app.sessionId}/timeouts`, { script: 120000 });
    // The page is ready once its globals exist and the document has loaded.
    const ready = options.readyScript || "return document.readyState === 'complete' && !!window.__VESSA_INTERNALS__;";
    await app.waitFor(async () => !!(await app.execute(ready).catch(() => false)), {
      timeoutMs: 60000,
      intervalMs: options.readyIntervalMs ?? 100,
      what: 'the page',
    });
    app.readyAt = Date.now();
    return app;
  } catch (e) {
    const log = app.log();
    await app.close();
    e.message += log ? `\n--- program log ---\n${log}` : '';
    throw e;
  }
}

export const defaultBinary = () => process.env.SORV_BINARY;
export const haveXwin = () => !!process.env.SORV_XWIN && existsSync(process.env.SORV_XWIN);
