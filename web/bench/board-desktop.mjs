// The board in the desktop program (WebKitGTK under Xvfb, driven by
// WebKitWebDriver) beside Chromium, on the same relays and corpus:
//   - longest gap between animation frames while "Load all newer notes" brings
//     500 notes into a 9-column board of 1,200 (WebKit has no long-task entries,
//     so both engines are measured by frame gaps);
//   - frames per second scrolling the nine columns;
//   - click to "… new notes loaded" on a 500-card board whose relays all answer
//     after 300 ms;
//   - start to a complete login screen, and (desktop) restart to the first
//     cards of the stored board;
//   - resident memory of the web process (WebKitWebProcess; Chromium's
//     renderers): on the login screen and with the board.
// Each figure is the median of the rounds, printed against its target and
// against Chromium as ratios. Not part of CI; run by hand from the worktree,
// after ./scripts/build.sh and the site build of the browser tests:
//   cd web && npx vite build --outDir dist-browser --emptyOutDir --logLevel warn && cd ..
//   SORV_BINARY=build/sorvalines SORV_XWIN=build/tests/e2e/sorv_xwin NODE_PATH=tests/node/node_modules \
//     taskset -c 4-7 tests/e2e/netns.sh node web/bench/board-desktop.mjs
// (netns.sh: a private network where our relay answers for the built-in relay
// names on 127.0.0.1:443.) SORV_ROUNDS=n: rounds (default 3); SORV_ONLY=desktop
// or chromium: one side; SORV_SHOTS=dir: screenshots of the boards;
// SORV_NO_SKIP=1: every board card laid out and painted (no content-visibility
// where the engine would skip far-off cards), to see what skipping gains;
// SORV_PROGRAM_ENV='{"NAME":"value"}': more environment for the program;
// SORV_PERF=1: a perf profile of the desktop web process while the newer notes
// arrive and while scrolling (first round), the top symbols printed
// (SORV_PERF_DIR=dir keeps the recordings there, for their call graphs);
// SORV_RESTART_TRACE=1: where the restart's time goes (program and WebKit
// processes started, page loaded, first paint, the page's performance marks,
// first cards), per round.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startApp } from '../../tests/e2e/lib/app.mjs';
import { NAMES, nostr, startRelays, testCa } from '../../tests/e2e/lib/relays443.mjs';
import { launchBrowser, startSite } from '../tests/browser/rig.mjs';

const TARGET = { fps: 50, gapMs: 100, slowNewerMs: 2_000, restartMs: 1_000 };
const BOARD_NOTES = 1_200;
const NEWER_NOTES = 500;
const SLOW_DELAY_MS = 300;
const SLOW_BOARD_NOTES = 500;
const SLOW_NEWER_NOTES = 40;
const DATA = '.local/share/app.sorvalines.desktop';
const rounds = Math.max(1, Number(process.env.SORV_ROUNDS ?? 3));
const only = process.env.SORV_ONLY ?? '';
const shots = process.env.SORV_SHOTS ?? '';

const keys = Array.from({ length: 50 }, () => nostr.generateSecretKey());
let counter = 0;
function note(createdAt) {
  counter++;
  const text = `Bench note ${counter}: ${'a few words that wrap over lines so that cards have some height '.repeat(1 + (counter % 3))}`;
  return nostr.finalizeEvent({ kind: 1, created_at: createdAt, tags: [], content: text }, keys[counter % keys.length]);
}

const dir = mkdtempSync(join(tmpdir(), 'sorv-desktop-bench-'));
const tls = testCa(dir);
const bundle = join(dir, 'bundle.crt');
writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));
const site = await startSite();
// The board reads one relay name; every name answers from the same corpus
// (profiles and engagement find nothing in it).
const BOARD_RELAY = `wss://${NAMES[0]}/`;
let corpus = [];
const relays = await startRelays(tls, () => corpus);

const viewer = 'b'.repeat(64);
const login = JSON.stringify([{ id: `extension:${viewer}`, type: 'extension', pubkey: viewer, createdAt: '', data: null }]);
const boardRecord = (columnCount) =>
  JSON.stringify([{ id: '1', title: 'Bench', sourceScope: 'relays', pubkeys: [], relays: [BOARD_RELAY], rssUrls: [], hashtags: [], filterSettings: columnCount ? { columnCount } : {} }]);

function freshCorpus(n, spreadPerSecond) {
  const now = Math.floor(Date.now() / 1000);
  corpus = Array.from({ length: n }, (_, i) => note(now - 30 - Math.floor(i / spreadPerSecond)));
}
function pushNewer(n, perSecond) {
  const now = Math.floor(Date.now() / 1000);
  corpus = [...Array.from({ length: n }, (_, i) => note(now - Math.floor(i / perSecond))), ...corpus];
}

// ---- page scripts (the same source runs in both engines) -----------------------
const LOGIN_COMPLETE = `(() => {
  const img = document.querySelector('img[alt="Sorvalines"]');
  return !!document.querySelector('[data-panel="main"]') && !!img && img.complete && img.naturalWidth > 0 && document.fonts.status === 'loaded';
})()`;
const FIRST_CARDS = `document.querySelectorAll('[data-column] [data-note-id]').length > 0`;
const cachedCount = `Number(/Cached (\\d+)/.exec(document.querySelector('[data-status-bar]')?.textContent ?? '')?.[1] ?? 0)`;
const messageText = `(document.querySelector('[data-feed-message]')?.textContent ?? '')`;

// Clicks "Load all newer notes" and answers the longest gap between animation
// frames from the click to 1.5 s after the message, and the time to the message.
const LOAD_NEWER = `(async () => {
  const button = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Load all newer notes' || b.textContent.trim() === 'Load all newer notes');
  if (!button) return { error: 'no Load all newer notes button' };
  let last = 0, longest = 0, live = true;
  const frame = (t) => { if (last) longest = Math.max(longest, t - last); last = t; if (live) requestAnimationFrame(frame); };
  await new Promise((r) => requestAnimationFrame((t) => { last = t; requestAnimationFrame(frame); r(); }));
  const t0 = performance.now();
  button.click();
  let tMessage = 0;
  while (performance.now() - t0 < 60000) {
    if (/new notes? loaded/.test(${messageText})) { tMessage = performance.now() - t0; break; }
    await new Promise((r) => setTimeout(r, 20));
  }
  await new Promise((r) => setTimeout(r, 1500));
  live = false;
  return { longest, tMessage, message: ${messageText}.trim().split('\\n')[0], rows: document.querySelector('[data-rows]')?.getAttribute('data-rows') };
})()`;

// rAF-driven scroll for 4 s over the board; frames counted in the page.
const SCROLL = `new Promise((done) => {
  window.scrollTo(0, 0);
  const frames = [];
  const step = (t) => {
    frames.push(t);
    window.scrollBy(0, 40);
    if (window.innerHeight + window.scrollY >= document.body.scrollHeight - 2) window.scrollTo(0, 0);
    if (t - frames[0] < 4000) requestAnimationFrame(step);
    else {
      const gaps = frames.slice(1).map((f, i) => f - frames[i]);
      done({ fps: (frames.length - 1) / ((frames.at(-1) - frames[0]) / 1000), worst: Math.max(...gaps), columns: document.querySelectorAll('[data-column]').length, cards: document.querySelectorAll('[data-note-id]').length });
    }
  };
  requestAnimationFrame(step);
})`;

// Scrolls to the bottom until the board has rendered `n` cards (or stops growing).
const RENDER_CARDS = (n) => `(async () => {
  let last = -1, still = 0;
  for (let i = 0; i < 400; i++) {
    const cards = document.querySelectorAll('[data-note-id]').length;
    if (cards >= ${n}) break;
    if (cards === last && ++still > 25) break;
    if (cards !== last) still = 0;
    last = cards;
    window.scrollTo(0, document.body.scrollHeight);
    await new Promise((r) => setTimeout(r, 80));
  }
  window.scrollTo(0, 0);
  await new Promise((r) => setTimeout(r, 1000));
  return document.querySelectorAll('[data-note-id]').length;
})()`;

// ---- the two engines behind one face -------------------------------------------
const wrapAsync = (expr) =>
  `const done = arguments[arguments.length - 1]; Promise.resolve(${expr}).then(done, (e) => done({ error: String(e) }));`;

async function until(evalFn, expr, { timeoutMs = 60_000, intervalMs = 25, what = expr } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await evalFn(expr).catch(() => false)) return Date.now();
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

function rssKiB(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

/** Processes under `root` (itself excluded): { pid, comm, cmdline }. */
function descendants(root) {
  const all = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      all.push({ pid: Number(entry), ppid: Number(stat.slice(close + 2).split(' ')[1]), comm: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {
      /* gone meanwhile */
    }
  }
  const out = [];
  const queue = [root];
  while (queue.length) {
    const p = queue.shift();
    for (const c of all.filter((x) => x.ppid === p)) {
      let cmdline = '';
      try {
        cmdline = readFileSync(`/proc/${c.pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
      } catch {
        /* gone */
      }
      out.push({ ...c, cmdline });
      queue.push(c.pid);
    }
  }
  return out;
}

const mib = (kib) => kib / 1024;

// Boot time to 10 ms (/proc/stat's btime is whole seconds).
const bootMs = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
/** When a process started, in Unix ms (10 ms steps). */
function startedMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return bootMs + Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) * 10;
  } catch {
    return NaN;
  }
}

// The page's own account of its load, in ms from its time origin.
const PAGE_TIMELINE = `(() => {
  const nav = performance.getEntriesByType('navigation')[0];
  const r = (x) => Math.round(x);
  return {
    origin: performance.timeOrigin,
    now: performance.now(),
    response: nav ? r(nav.responseEnd) : null,
    interactive: nav ? r(nav.domInteractive) : null,
    contentLoaded: nav ? r(nav.domContentLoadedEventEnd) : null,
    load: nav ? r(nav.loadEventEnd) : null,
    paint: performance.getEntriesByType('paint').map((e) => e.name + ' ' + r(e.startTime)),
    marks: performance.getEntriesByType('mark').map((e) => e.name + ' ' + r(e.startTime)),
  };
})()`;

/** Profiles `pids` with perf while `work` runs; prints the hottest symbols. */
async function profiled(label, pids, work) {
  if (!process.env.SORV_PERF || pids.length === 0) return work();
  const file = join(process.env.SORV_PERF_DIR || dir, `${label}.perf`);
  const rec = spawn('perf', ['record', '-F', '997', '-g', '-o', file, '-p', pids.join(',')], { stdio: 'ignore' });
  await sleep(300);
  try {
    return await work();
  } finally {
    rec.kill('SIGINT');
    await new Promise((r) => rec.once('exit', r));
    const report = spawn('perf', ['report', '-i', file, '--stdio', '--no-children', '--sort', 'dso,sym', '--percent-limit', '1.5', '-g', 'none'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    report.stdout.on('data', (d) => (text += d));
    await new Promise((r) => report.once('exit', r));
    const top = text.split('\n').filter((l) => /^\s+\d/.test(l)).slice(0, 25);
    process.stderr.write(`perf, ${label}:\n${top.join('\n')}\n`);
  }
}

class Desktop {
  static name = 'desktop';
  constructor(home) {
    this.home = home;
  }
  async start() {
    this.app = await startApp({
      home: this.home,
      env: { SSL_CERT_FILE: tls.caFile, ...JSON.parse(process.env.SORV_PROGRAM_ENV ?? '{}') },
      files: {},
      // A non-loopback address too, so the page's own sockets resolve names (AI_ADDRCONFIG).
      wrap: ['unshare', '-m', 'sh', '-c', `(ip addr add 10.87.0.1/32 dev lo 2>/dev/null || true) && mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
      readyScript: "return document.readyState !== 'loading' && !!document.body;",
      readyIntervalMs: 20,
    });
    return this.app.startedAt;
  }
  eval(expr) {
    return this.app.executeAsync(wrapAsync(expr));
  }
  async setBoard(columns) {
    await this.app.execute(
      `localStorage.setItem('sorvaline:login', arguments[0]);
       localStorage.setItem('sorvaline:active-user-pubkey', arguments[1]);
       localStorage.setItem('nostr-custom-feeds', arguments[2]);
       sessionStorage.setItem('sorvaline:active-tab', 'feed:1');
       location.reload();`,
      login,
      viewer,
      boardRecord(columns),
    );
    await sleep(300);
  }
  webPids() {
    return descendants(this.app.programPid()).filter((p) => p.comm.startsWith('WebKitWebProces')).map((p) => p.pid);
  }
  memoryKiB() {
    const program = this.app.programPid();
    return descendants(program).filter((p) => p.comm.startsWith('WebKitWebProces')).reduce((s, p) => s + rssKiB(p.pid), 0);
  }
  async shot(name) {
    if (!shots) return;
    mkdirSync(shots, { recursive: true });
    await this.app.screenshot(join(shots, `${name}.png`));
  }
  // A close request as a window manager sends (the page stores what it keeps), then the rest.
  async stop() {
    if (!this.app) return;
    if (process.env.SORV_XWIN) {
      await this.app.requestClose().catch(() => {});
      await this.app.waitFor(async () => !(await this.app.windowExists()), { timeoutMs: 20_000, what: 'the window to go' }).catch(() => {});
    }
    await this.app.close();
    this.app = null;
  }
}

class Chromium {
  static name = 'chromium';
  async start() {
    const t0 = Date.now();
    // Every relay name to our relay on 127.0.0.1:443, the page itself on localhost.
    this.b = await launchBrowser({ viewport: { width: 1280, height: 800 }, hostRules: 'MAP * 127.0.0.1, EXCLUDE localhost' });
    await this.b.page.goto(site.origin + '/');
    return t0;
  }
  eval(expr) {
    return this.b.page.evaluate(expr);
  }
  async setBoard(columns) {
    await this.b.page.evaluate(
      ([l, v, boards]) => {
        localStorage.setItem('sorvaline:login', l);
        localStorage.setItem('sorvaline:active-user-pubkey', v);
        localStorage.setItem('nostr-custom-feeds', boards);
        sessionStorage.setItem('sorvaline:active-tab', 'feed:1');
      },
      [login, viewer, boardRecord(columns)],
    );
    await this.b.page.reload();
    // The page that was unloaded may have written its own boards over ours: set them again then.
    const stored = await this.b.page.evaluate(() => localStorage.getItem('nostr-custom-feeds') ?? '');
    if (!stored.includes('"Bench"')) {
      process.stderr.write(`chromium: the board record was replaced on reload (${stored.slice(0, 80)}); set again\n`);
      await this.setBoard(columns);
    }
  }
  memoryKiB() {
    return descendants(process.pid).filter((p) => p.cmdline.includes('--type=renderer')).reduce((s, p) => s + rssKiB(p.pid), 0);
  }
  async shot(name) {
    if (!shots) return;
    mkdirSync(shots, { recursive: true });
    await this.b.page.screenshot({ path: join(shots, `${name}.png`) });
  }
  async stop() {
    await this.b?.close();
    this.b = null;
  }
}

// One round of the board: login screen, the 9-column board, load newer, scroll, memory, restart.
async function boardRound(Engine, r) {
  const home = mkdtempSync(join(tmpdir(), 'sorv-bench-home-'));
  for (const d of ['.local/share', '.config', '.cache', DATA]) mkdirSync(join(home, d), { recursive: true });
  const e = Engine === Desktop ? new Desktop(home) : new Chromium();
  const out = {};
  try {
    freshCorpus(BOARD_NOTES, 3);
    // The login screen of a first start, in a start of its own: the page keeps
    // what it stores meanwhile, and the board is set before any of that.
    const t0 = await e.start();
    out.loginMs = (await until((x) => e.eval(x), LOGIN_COMPLETE, { what: 'the login screen' })) - t0;
    await sleep(2_000);
    out.loginMiB = mib(e.memoryKiB());
    if (r === 0) await e.shot(`${Engine.name}-login`);
    await e.stop();
    rmSync(home, { recursive: true, force: true });
    for (const d of ['.local/share', '.config', '.cache', DATA]) mkdirSync(join(home, d), { recursive: true });

    await e.start();
    await e.setBoard(9);
    await until((x) => e.eval(x), FIRST_CARDS, { what: 'the first cards' });
    if (process.env.SORV_NO_SKIP) {
      await e.eval(`(() => { const s = document.createElement('style'); s.textContent = '[data-board-card] { content-visibility: visible !important; }'; document.head.append(s); })()`);
    }
    await until((x) => e.eval(x), `${cachedCount} >= 500`, { what: 'the board to hold its notes' });
    await sleep(2_000);

    pushNewer(NEWER_NOTES, 10);
    const pids = r === 0 && e.webPids ? e.webPids() : [];
    const load = await profiled(`${Engine.name}-load-newer`, pids, () => e.eval(LOAD_NEWER));
    if (load.error) throw new Error(load.error);
    Object.assign(out, { gapMs: load.longest, newerMs: load.tMessage, newerMessage: load.message });
    if (r === 0) await e.shot(`${Engine.name}-board-after-newer`);

    const scroll = await profiled(`${Engine.name}-scroll`, pids, () => e.eval(SCROLL));
    Object.assign(out, { fps: scroll.fps, worstFrameMs: scroll.worst, columns: scroll.columns, scrollCards: scroll.cards });

    out.boardCards = await e.eval(RENDER_CARDS(1_000));
    await sleep(1_000);
    out.boardMiB = mib(e.memoryKiB());

    if (Engine === Desktop) {
      // Restart with the same home: the tab the user chose reopens with its stored notes.
      await e.eval(`document.querySelector('[data-tab="discover"]').click()`);
      await sleep(500);
      await e.eval(`document.querySelector('[data-tab="feed:1"]').click()`);
      await until((x) => e.eval(x), FIRST_CARDS, { what: 'the board again' });
      await sleep(1_500);
      await e.stop();
      const t1 = await e.start();
      const tCards = await until((x) => e.eval(x), FIRST_CARDS, { what: 'the first cards after a restart' });
      out.restartMs = tCards - t1;
      if (process.env.SORV_RESTART_TRACE) {
        const program = e.app.programPid();
        const kids = descendants(program);
        const at = (comm) => kids.filter((k) => k.comm.startsWith(comm)).map((k) => Math.round(startedMs(k.pid) - t1));
        const page = await e.eval(PAGE_TIMELINE);
        const fromStart = (ms) => (ms === null ? null : Math.round(page.origin + ms - t1));
        process.stderr.write(
          `restart trace (ms after the session request): ${JSON.stringify({
            program: Math.round(startedMs(program) - t1),
            webProcess: at('WebKitWebProces'),
            networkProcess: at('WebKitNetworkPr'),
            pageOrigin: Math.round(page.origin - t1),
            response: fromStart(page.response),
            domInteractive: fromStart(page.interactive),
            contentLoaded: fromStart(page.contentLoaded),
            load: fromStart(page.load),
            paint: page.paint,
            marks: page.marks,
            firstCardsSeen: tCards - t1,
          })}\n`,
        );
      }
      out.restartTab = await e.eval(`document.querySelector('[data-tab].bg-accent')?.getAttribute('data-tab') ?? ''`);
      if (r === 0) await e.shot(`${Engine.name}-restart`);
    }
  } catch (err) {
    await e.shot(`${Engine.name}-failure`).catch(() => {});
    throw err;
  } finally {
    await e.stop().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
  return out;
}

// "Load all newer notes" on a 500-card board with every relay answering after 300 ms.
async function slowRound(Engine) {
  const home = mkdtempSync(join(tmpdir(), 'sorv-bench-home-'));
  for (const d of ['.local/share', '.config', '.cache']) mkdirSync(join(home, d), { recursive: true });
  const e = Engine === Desktop ? new Desktop(home) : new Chromium();
  try {
    freshCorpus(SLOW_BOARD_NOTES, 2);
    relays.setDelay(SLOW_DELAY_MS);
    await e.start();
    await e.setBoard(0);
    await until((x) => e.eval(x), FIRST_CARDS, { what: 'the first cards' });
    await until((x) => e.eval(x), `${cachedCount} >= ${SLOW_BOARD_NOTES}`, { what: 'the slow board to hold its notes' });
    pushNewer(SLOW_NEWER_NOTES, 4);
    const load = await e.eval(LOAD_NEWER);
    if (load.error) throw new Error(load.error);
    return { slowNewerMs: load.tMessage, slowMessage: load.message };
  } catch (err) {
    await e.shot(`${Engine.name}-slow-failure`).catch(() => {});
    throw err;
  } finally {
    relays.setDelay(0);
    await e.stop().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

const engines = [Desktop, Chromium].filter((E) => !only || E.name === only);
const results = new Map(engines.map((E) => [E.name, []]));
try {
  for (let r = 0; r < rounds; r++) {
    for (const E of engines) {
      const board = await boardRound(E, r);
      const slow = await slowRound(E);
      const row = { ...board, ...slow };
      results.get(E.name).push(row);
      process.stderr.write(`round ${r + 1} ${E.name}: ${JSON.stringify(row, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v))}\n`);
    }
  }
} finally {
  await relays.close();
  await site.close();
  rmSync(dir, { recursive: true, force: true });
}

const median = (xs) => {
  const s = xs.filter((x) => typeof x === 'number' && Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const fig = (name, key) => median((results.get(name) ?? []).map((x) => x[key]));
// [label, key, unit, target (or null), higher is better]
const rows = [
  ['scroll nine columns', 'fps', 'fps', TARGET.fps, true],
  ['longest frame gap, 500 newer notes arrive', 'gapMs', 'ms', TARGET.gapMs, false],
  ['click to "new notes loaded" (500 newer)', 'newerMs', 'ms', null, false],
  ['"Load all newer notes", relays after 300 ms', 'slowNewerMs', 'ms', TARGET.slowNewerMs, false],
  ['start to complete login screen', 'loginMs', 'ms', null, false],
  ['restart to first cards of the stored board', 'restartMs', 'ms', TARGET.restartMs, false],
  ['web process memory, login screen', 'loginMiB', 'MiB', null, false],
  ['web process memory, board', 'boardMiB', 'MiB', 'chromium', false],
];
const lines = [`\nboard benchmark, ${availableParallelism()} cores, medians of ${rounds} round(s):`];
for (const [label, key, unit, target, higher] of rows) {
  const d = fig('desktop', key);
  const c = fig('chromium', key);
  const t = target === 'chromium' ? c : target;
  const parts = [`  ${label}: desktop ${Number.isFinite(d) ? d.toFixed(1) : '-'} ${unit}, chromium ${Number.isFinite(c) ? c.toFixed(1) : '-'} ${unit}`];
  if (t !== null && Number.isFinite(d) && Number.isFinite(t)) parts.push(`target ${target === 'chromium' ? '≤ chromium' : `${higher ? '≥' : '≤'} ${t} ${unit}`}, ratio ${(higher ? d / t : d / t).toFixed(3)}${(higher ? d >= t : d <= t) ? ' (met)' : ' (not met)'}`);
  if (Number.isFinite(d) && Number.isFinite(c) && c > 0) parts.push(`desktop/chromium ${(d / c).toFixed(3)}`);
  lines.push(parts.join('; '));
}
const d0 = results.get('desktop')?.[0];
if (d0) lines.push(`  (desktop: ${d0.columns} columns, ${d0.boardCards} cards rendered for memory; "${d0.newerMessage}"; "${d0.slowMessage}"; tab after restart "${d0.restartTab}")`);
const c0 = results.get('chromium')?.[0];
if (c0) lines.push(`  (chromium: ${c0.columns} columns, ${c0.boardCards} cards rendered for memory; "${c0.newerMessage}"; "${c0.slowMessage}")`);
process.stdout.write(`${lines.join('\n')}\n\n`);
