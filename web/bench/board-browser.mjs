// The board in Chromium: the longest task while "Load all newer notes" brings
// 500 notes into a board, and the frame rate while scrolling 9 columns. Prints
// each figure against its target as a ratio (below 1 meets it for the task,
// above 1 for the frame rate). Not part of CI; run by hand:
//   cd web && npx vite build --outDir dist-browser --emptyOutDir --logLevel warn
//   node bench/board-browser.mjs
// SORV_ROUNDS=n: rounds of the load (the median is the figure); SORV_PROFILE=1:
// script time per function; SORV_TRACE=1: what the long tasks and the scrolling
// frames spent their time on, the page's size and its composited layers.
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
const site = await startSite();
// Each round has a relay of its own holding 1,200 notes from the last minutes.
const base = (() => {
  const now = Math.floor(Date.now() / 1000);
  return Array.from({ length: 1_200 }, (_, i) => note(now - 30 - Math.floor(i / 3)));
})();
async function startRelay() {
  const r = await startNoteRelay(certs, { name: 'board bench relay', limitation: { max_limit: 500 } });
  r.events.push(...base);
  return r;
}
let relay = await startRelay();

/** A new browser profile showing the board (of the current relay), settled. */
async function openBoard() {
  const relayUrl = `wss://relay-bench.test:${relay.port}`;
  const board = { id: '1', title: 'Bench', sourceScope: 'relays', pubkeys: [], relays: [relayUrl], rssUrls: [], hashtags: [], filterSettings: { columnCount: 9 } };
  const b = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  await b.page.addInitScript((stored) => {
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
  await b.page.goto(site.origin + '/');
  await b.page.waitForSelector('[data-column] [data-note-id]', { timeout: 60_000 });
  await b.page.waitForTimeout(2_000);
  return b;
}

const pushNewer = () => {
  for (let i = 0; i < 500; i++) relay.events.push(note(Math.floor(Date.now() / 1000) - Math.floor(i / 10)));
};

// Load newer with 500 notes, a few times over, each in a new browser profile
// (the machine may be shared): the figure is the median of the rounds'
// longest tasks. The last round is the one profiled or traced on request.
const rounds = Math.max(1, Number(process.env.SORV_ROUNDS ?? 3));
const longestPerRound = [];
for (let r = 1; r < rounds; r++) {
  const b = await openBoard();
  try {
    pushNewer();
    const t0 = await b.page.evaluate(() => performance.now());
    await b.page.getByRole('button', { name: 'Load all newer notes' }).click();
    await b.page.waitForFunction(() => /new notes? loaded/.test(document.querySelector('[data-feed-message]')?.textContent ?? ''), null, { timeout: 60_000 });
    await b.page.waitForTimeout(1_500);
    const ts = await b.page.evaluate((s0) => window.__longTasks.filter((t) => t.start >= s0), t0);
    longestPerRound.push(ts.reduce((m, t) => Math.max(m, t.duration), 0));
  } finally {
    await b.close();
    await relay.close();
    relay = await startRelay();
  }
}

const browser = await openBoard();
const lines = [];
try {
  const { page } = browser;
  // The last round.
  pushNewer();
  // SORV_PROFILE=1 prints where the time of the load went (self time per function).
  const cdp = process.env.SORV_PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  // SORV_TRACE=1 prints what the longest tasks of the load spent their time on (trace events by name).
  const tracer = process.env.SORV_TRACE ? await page.context().newCDPSession(page) : null;
  const traceEvents = [];
  if (tracer) {
    tracer.on('Tracing.dataCollected', ({ value }) => traceEvents.push(...value));
    await tracer.send('Tracing.start', {
      traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'v8'] },
    });
  }
  const start = await page.evaluate(() => performance.now());
  await page.getByRole('button', { name: 'Load all newer notes' }).click();
  await page.waitForFunction(() => /new notes? loaded/.test(document.querySelector('[data-feed-message]')?.textContent ?? ''), null, { timeout: 60_000 });
  await page.waitForTimeout(1_500);
  if (tracer) {
    const done = new Promise((resolve) => tracer.once('Tracing.tracingComplete', resolve));
    await tracer.send('Tracing.end');
    await done;
    const tasks = traceEvents.filter((e) => e.name === 'RunTask' && e.ph === 'X' && e.dur > 50_000).sort((a, b) => b.dur - a.dur);
    for (const task of tasks.slice(0, 4)) {
      const inside = traceEvents.filter(
        (e) => e.ph === 'X' && e.tid === task.tid && e.pid === task.pid && e.ts >= task.ts && e.ts + (e.dur ?? 0) <= task.ts + task.dur && e !== task,
      );
      const byName = new Map();
      for (const e of inside) byName.set(e.name, (byName.get(e.name) ?? 0) + (e.dur ?? 0));
      const top = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 12);
      lines.push(`  task ${(task.dur / 1000).toFixed(1)} ms: ${top.map(([n, d]) => `${n} ${(d / 1000).toFixed(1)}`).join(', ')}`);
    }
  }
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
    // The longest busy stretch (samples without idle between them): its self and total time per function.
    const parent = new Map();
    for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
    const keyOf = (n) => `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
    let best = [0, 0];
    let runStart = -1;
    let runTime = 0;
    profile.samples.forEach((id, i) => {
      const idle = byId.get(id).callFrame.functionName === '(idle)';
      if (idle) {
        runStart = -1;
        runTime = 0;
        return;
      }
      if (runStart < 0) runStart = i;
      runTime += profile.timeDeltas[i] ?? 0;
      if (runTime > best[2] || best[2] === undefined) best = [runStart, i, runTime];
    });
    const selfIn = new Map();
    const totalIn = new Map();
    for (let i = best[0]; i <= best[1]; i++) {
      const dt = profile.timeDeltas[i] ?? 0;
      let n = byId.get(profile.samples[i]);
      selfIn.set(keyOf(n), (selfIn.get(keyOf(n)) ?? 0) + dt);
      const seen = new Set();
      for (; n; n = byId.get(parent.get(n.id))) {
        const k = keyOf(n);
        if (seen.has(k)) continue;
        seen.add(k);
        totalIn.set(k, (totalIn.get(k) ?? 0) + dt);
      }
    }
    lines.push(`  longest busy stretch ${((best[2] ?? 0) / 1000).toFixed(1)} ms; self:`);
    for (const [k, t] of [...selfIn].sort((a, b) => b[1] - a[1]).slice(0, 20)) lines.push(`  ${(t / 1000).toFixed(1).padStart(8)} ms  ${k}`);
    lines.push('  total:');
    for (const [k, t] of [...totalIn].sort((a, b) => b[1] - a[1]).slice(0, 45)) lines.push(`  ${(t / 1000).toFixed(1).padStart(8)} ms  ${k}`);
  }
  const tasks = await page.evaluate((t0) => window.__longTasks.filter((t) => t.start >= t0), start);
  const rowsAfterLoad = await page.getAttribute('[data-rows]', 'data-rows');
  const message = await page.textContent('[data-feed-message]');
  longestPerRound.push(tasks.reduce((m, t) => Math.max(m, t.duration), 0));
  const sorted = [...longestPerRound].sort((a, b) => a - b);
  const longest = sorted[Math.floor(sorted.length / 2)];
  // The page reports tasks of 50 ms and more only: 0 is a round without one.
  lines.push(`load newer, longest task per round: ${longestPerRound.map((t) => (t > 0 ? `${t.toFixed(0)} ms` : 'none over 50 ms')).join(', ')}`);
  lines.push(`load newer (${message?.trim()}, ${rowsAfterLoad} rows): median longest task ${longest > 0 ? `${longest.toFixed(1)} ms` : 'under 50 ms'} (last round: ${tasks.length} long tasks), target ${LONG_TASK_TARGET_MS} ms, ratio ${(longest / LONG_TASK_TARGET_MS).toFixed(3)}`);

  // Scrolling 9 columns: rAF-driven scroll for 4 s, frames counted in the page.
  const columns = await page.evaluate(() => document.querySelectorAll('[data-column]').length);
  if (process.env.SORV_TRACE) {
    const census = await page.evaluate(() => {
      const all = [...document.querySelectorAll('*')];
      const animated = all.filter((el) => el.getAnimations().length > 0).length;
      const pulse = document.querySelectorAll('.animate-pulse').length;
      const transformed = all.filter((el) => {
        const cs = getComputedStyle(el);
        return cs.transform !== 'none' || cs.willChange !== 'auto' || cs.backdropFilter !== 'none' || cs.filter !== 'none';
      }).length;
      const card = document.querySelector('[data-board-card]');
      return { cv: card ? getComputedStyle(card).contentVisibility : null, elements: all.length, cards: document.querySelectorAll('[data-note-id]').length, animated, pulse, transformed };
    });
    lines.push(`  page: ${JSON.stringify(census)}`);
    const lt = await page.context().newCDPSession(page);
    const layers = await new Promise((resolve) => {
      lt.on('LayerTree.layerTreeDidChange', (e) => e.layers && resolve(e.layers));
      void lt.send('LayerTree.enable');
      setTimeout(() => resolve([]), 3_000);
    });
    const reasons = new Map();
    for (const l of layers.slice(0, 400)) {
      const r = await lt.send('LayerTree.compositingReasons', { layerId: l.layerId }).catch(() => ({ compositingReasons: [] }));
      const k = (r.compositingReasons ?? []).join('+') || '(none)';
      reasons.set(k, (reasons.get(k) ?? 0) + 1);
    }
    lines.push(`  layers: ${layers.length}; reasons: ${[...reasons].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, n]) => `${k} ${n}`).join(', ')}`);
    await lt.send('LayerTree.disable');
    await page.screenshot({ path: join(tmpdir(), 'board-bench.png') });
  }
  const scrollTraceEvents = [];
  if (tracer) {
    tracer.removeAllListeners('Tracing.dataCollected');
    tracer.on('Tracing.dataCollected', ({ value }) => scrollTraceEvents.push(...value));
    await tracer.send('Tracing.start', { traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'viz', 'gpu', 'cc'] } });
  }
  const scrollProfiler = process.env.SORV_PROFILE ? await page.context().newCDPSession(page) : null;
  if (scrollProfiler) {
    await scrollProfiler.send('Profiler.enable');
    await scrollProfiler.send('Profiler.setSamplingInterval', { interval: 200 });
    await scrollProfiler.send('Profiler.start');
  }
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
  if (scrollProfiler) {
    const { profile } = await scrollProfiler.send('Profiler.stop');
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const parent = new Map();
    for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
    const total = new Map();
    profile.samples.forEach((id, i) => {
      const seen = new Set();
      for (let n = byId.get(id); n; n = byId.get(parent.get(n.id))) {
        const k = `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
        if (seen.has(k)) continue;
        seen.add(k);
        total.set(k, (total.get(k) ?? 0) + (profile.timeDeltas[i] ?? 0));
      }
    });
    lines.push('  scrolling, total time per function:');
    for (const [k, t] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 40)) lines.push(`  ${(t / 1000).toFixed(1).padStart(8)} ms  ${k}`);
  }
  if (tracer) {
    const done = new Promise((resolve) => tracer.once('Tracing.tracingComplete', resolve));
    await tracer.send('Tracing.end');
    await done;
    const tasks = scrollTraceEvents.filter((e) => e.name === 'RunTask' && e.ph === 'X' && e.dur > 2_000);
    const names = new Map(scrollTraceEvents.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args?.name]));
    const threadBusy = new Map();
    for (const t of tasks) {
      const n = names.get(`${t.pid}:${t.tid}`) ?? `${t.tid}`;
      threadBusy.set(n, (threadBusy.get(n) ?? 0) + t.dur);
    }
    lines.push(`  scrolling: busy per thread ${[...threadBusy].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([n, d]) => `${n} ${(d / 1000).toFixed(0)}`).join(', ')}`);
    const vizEntry = [...names].find(([, n]) => n === 'VizCompositorThread');
    if (vizEntry) {
      const [vpid, vtid] = vizEntry[0].split(':').map(Number);
      const vizBy = new Map();
      for (const e of scrollTraceEvents) {
        if (e.ph !== 'X' || e.pid !== vpid || e.tid !== vtid || e.name === 'RunTask') continue;
        vizBy.set(e.name, (vizBy.get(e.name) ?? 0) + e.dur);
      }
      lines.push(`  viz thread: ${[...vizBy].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([n, d]) => `${n} ${(d / 1000).toFixed(0)}`).join(', ')}`);
    }
    const mainEntry = [...names].find(([, n]) => n === 'CrRendererMain');
    const main = mainEntry ? Number(mainEntry[0].split(':')[1]) : 0;
    const byName = new Map();
    let busy = 0;
    for (const t of scrollTraceEvents) if (t.name === 'RunTask' && t.ph === 'X' && t.tid === main) busy += t.dur;
    for (const e of scrollTraceEvents) {
      if (e.ph !== 'X' || e.tid !== main) continue;
      if (e.name === 'RunTask') continue;
      if (['FunctionCall', 'UpdateLayoutTree', 'Layout', 'Paint', 'PrePaint', 'Layerize', 'HitTest', 'ScrollLayer', 'MinorGC', 'MajorGC'].includes(e.name))
        byName.set(e.name, (byName.get(e.name) ?? 0) + e.dur);
    }
    lines.push(`  scrolling: main thread busy ${(busy / 1000).toFixed(0)} ms of 4000; ${[...byName].sort((a, b) => b[1] - a[1]).map(([n, d]) => `${n} ${(d / 1000).toFixed(0)}`).join(', ')}`);
  }
  lines.push(`scroll ${columns} columns (${fps.rows} rows rendered): ${fps.fps.toFixed(1)} fps, worst frame ${fps.worst.toFixed(1)} ms, target ${FPS_TARGET} fps, ratio ${(fps.fps / FPS_TARGET).toFixed(3)}`);
} finally {
  await browser.close();
  await site.close();
  await relay.close();
  rmSync(dir, { recursive: true, force: true });
}
process.stdout.write(`\n${lines.join('\n')}\n\n`);
