// The board in Chromium: the longest task while "Load all newer notes" brings
// 500 notes into a board, and the frame rate while scrolling 9 columns. Prints
// each figure against its target as a ratio (below 1 meets it for the task,
// above 1 for the frame rate). Not part of CI; run by hand:
//   cd web && npx vite build --outDir dist-browser --emptyOutDir --logLevel warn
//   node bench/board-browser.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, makeTestCertificates, startNoteRelay, startSite } from '../tests/browser/rig.mjs';

const { finalizeEvent, generateSecretKey } = await import('nostr-tools');

const LONG_TASK_TARGET_MS = 100;
const FPS_TARGET = 50;

const keys = Array.from({ length: 50 }, () => generateSecretKey());
let counter = 0;
function note(createdAt) {
  counter++;
  const text = `Bench note ${counter}: ${'a few words that wrap over lines so that cards have some height '.repeat(1 + (counter % 3))}`;
  return finalizeEvent({ kind: 1, created_at: createdAt, tags: [], content: text }, keys[counter % keys.length]);
}

const dir = mkdtempSync(join(tmpdir(), 'sorv-board-bench-'));
const certs = makeTestCertificates(dir);
const relay = await startNoteRelay(certs, { name: 'board bench relay', limitation: { max_limit: 500 } });
const site = await startSite();
const relayUrl = `wss://relay-bench.test:${relay.port}`;
const now = Math.floor(Date.now() / 1000);
for (let i = 0; i < 1_200; i++) relay.events.push(note(now - 30 - Math.floor(i / 3)));

const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
const lines = [];
try {
  const { page } = browser;
  const board = { id: '1', title: 'Bench', sourceScope: 'relays', pubkeys: [], relays: [relayUrl], rssUrls: [], hashtags: [], filterSettings: { columnCount: 9 } };
  await page.addInitScript((stored) => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask', buffered: true });
    if (!sessionStorage.getItem('sorvaline:active-tab')) {
      const pk = 'b'.repeat(64);
      localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
      localStorage.setItem('sorvaline:active-user-pubkey', pk);
      localStorage.setItem('nostr-custom-feeds', stored);
      sessionStorage.setItem('sorvaline:active-tab', 'feed:1');
    }
  }, JSON.stringify([board]));
  await page.goto(site.origin + '/');
  await page.waitForSelector('[data-column] [data-note-id]', { timeout: 60_000 });
  await page.waitForTimeout(2_000);

  // Load newer with 500 notes.
  for (let i = 0; i < 500; i++) relay.events.push(note(Math.floor(Date.now() / 1000) - Math.floor(i / 10)));
  // SORV_PROFILE=1 prints where the time of the load went (self time per function).
  const cdp = process.env.SORV_PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const start = await page.evaluate(() => performance.now());
  await page.getByRole('button', { name: 'Load all newer notes' }).click();
  await page.waitForFunction(() => /new notes? loaded/.test(document.querySelector('[data-feed-message]')?.textContent ?? ''), null, { timeout: 60_000 });
  await page.waitForTimeout(1_500);
  if (cdp) {
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, i) => {
      const n = byId.get(id);
      const key = `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0));
    });
    for (const [k, t] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) lines.push(`  ${(t / 1000).toFixed(1).padStart(8)} ms  ${k}`);
  }
  const tasks = await page.evaluate((t0) => window.__longTasks.filter((t) => t.start >= t0), start);
  const message = await page.textContent('[data-feed-message]');
  const longest = tasks.reduce((m, t) => Math.max(m, t.duration), 0);
  lines.push(`load newer (${message?.trim()}): longest task ${longest.toFixed(1)} ms over ${tasks.length} long tasks, target ${LONG_TASK_TARGET_MS} ms, ratio ${(longest / LONG_TASK_TARGET_MS).toFixed(3)}`);

  // Scrolling 9 columns: rAF-driven scroll for 4 s, frames counted in the page.
  const columns = await page.evaluate(() => document.querySelectorAll('[data-column]').length);
  const fps = await page.evaluate(
    () =>
      new Promise((done) => {
        window.scrollTo(0, 0);
        const frames = [];
        const t0 = performance.now();
        const step = (t) => {
          frames.push(t);
          window.scrollBy(0, 40);
          if (window.innerHeight + window.scrollY >= document.body.scrollHeight - 2) window.scrollTo(0, 0);
          if (t - t0 < 4_000) requestAnimationFrame(step);
          else {
            const gaps = frames.slice(1).map((f, i) => f - frames[i]);
            done({ fps: (frames.length - 1) / ((frames.at(-1) - frames[0]) / 1000), worst: Math.max(...gaps), rows: document.querySelector('[data-rows]')?.getAttribute('data-rows') });
          }
        };
        requestAnimationFrame(step);
      }),
  );
  lines.push(`scroll ${columns} columns (${fps.rows} rows rendered): ${fps.fps.toFixed(1)} fps, worst frame ${fps.worst.toFixed(1)} ms, target ${FPS_TARGET} fps, ratio ${(fps.fps / FPS_TARGET).toFixed(3)}`);
} finally {
  await browser.close();
  await site.close();
  await relay.close();
  rmSync(dir, { recursive: true, force: true });
}
process.stdout.write(`\n${lines.join('\n')}\n\n`);
