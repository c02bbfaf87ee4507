// "Load all newer notes" on a board of 500 cards whose engagement and author
// reads are still loading from slow relays: every relay the page reaches
// (the board's own and every public relay name, mapped onto a second test
// relay) answers each request after 300 ms. The figure is the time from the
// click to "… new notes loaded", median of the rounds, against a 2 s goal.
// Not part of CI; run by hand (pin it to two cores with taskset):
//   cd web && npx vite build --outDir dist-browser --emptyOutDir --logLevel warn
//   node bench/board-newer-slow.mjs
//   taskset -c 0,1 node bench/board-newer-slow.mjs
// SORV_ROUNDS=n: rounds (default 5); SORV_WEB_DIST=dir: another build (to
// compare with an earlier version); SORV_LABEL=text names the printed line.
import { mkdtempSync, rmSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, makeTestCertificates, startNoteRelay, startSite } from '../tests/browser/rig.mjs';

const { finalizeEvent, generateSecretKey } = await import('nostr-tools');

const GOAL_MS = 2_000;
const RELAY_DELAY_MS = 300;
const BOARD_NOTES = 500;
const NEWER_NOTES = 40;

const keys = Array.from({ length: 250 }, () => generateSecretKey());
let counter = 0;
function note(createdAt) {
  counter++;
  return finalizeEvent({ kind: 1, created_at: createdAt, tags: [], content: `Slow bench note ${counter}: a line or two of text so that cards have some height.` }, keys[counter % keys.length]);
}

const dir = mkdtempSync(join(tmpdir(), 'sorv-newer-bench-'));
const certs = makeTestCertificates(dir);
const site = await startSite();
// Every other relay name lands here: profiles, contacts, engagement, relay lists.
const elsewhere = await startNoteRelay(certs, { name: 'slow public relay', limitation: { max_limit: 500 } }, { delayMs: RELAY_DELAY_MS });
const hostRules = `MAP *.test 127.0.0.1, MAP * 127.0.0.1:${elsewhere.port}, EXCLUDE localhost`;

async function oneRound() {
  const board = await startNoteRelay(certs, { name: 'slow board relay', limitation: { max_limit: 500 } }, { delayMs: RELAY_DELAY_MS });
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0; i < BOARD_NOTES; i++) board.events.push(note(now - 20 - Math.floor(i / 2)));
  const relayUrl = `wss://relay-slow.test:${board.port}`;
  const stored = [{ id: '1', title: 'Slow', sourceScope: 'relays', pubkeys: [], relays: [relayUrl], rssUrls: [], hashtags: [] }];
  const b = await launchBrowser({ viewport: { width: 1280, height: 800 }, hostRules });
  try {
    await b.page.addInitScript((boards) => {
      if (!sessionStorage.getItem('sorvaline:active-tab')) {
        const pk = 'b'.repeat(64);
        localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
        localStorage.setItem('sorvaline:active-user-pubkey', pk);
        localStorage.setItem('nostr-custom-feeds', boards);
        sessionStorage.setItem('sorvaline:active-tab', 'feed:1');
      }
    }, JSON.stringify(stored));
    await b.page.goto(site.origin + '/');
    await b.page.waitForSelector('[data-note-id]', { timeout: 60_000 });
    // The board holds its 500 notes; the cards' own reads are under way.
    await b.page.waitForFunction((n) => Number(/Cached (\d+)/.exec(document.querySelector('[data-status-bar]')?.textContent ?? '')?.[1]) >= n, BOARD_NOTES, { timeout: 60_000 });
    const t = Math.floor(Date.now() / 1000);
    for (let i = 0; i < NEWER_NOTES; i++) board.events.push(note(t - Math.floor(i / 4)));
    const start = Date.now();
    await b.page.getByRole('button', { name: 'Load all newer notes' }).click();
    await b.page.waitForFunction(() => /new notes? loaded/.test(document.querySelector('[data-feed-message]')?.textContent ?? ''), null, { timeout: 120_000 });
    const ms = Date.now() - start;
    const message = (await b.page.textContent('[data-feed-message]'))?.trim().split('\n')[0];
    return { ms, message };
  } finally {
    await b.close();
    await board.close();
  }
}

const rounds = Math.max(1, Number(process.env.SORV_ROUNDS ?? 5));
const results = [];
try {
  for (let r = 0; r < rounds; r++) results.push(await oneRound());
} finally {
  await elsewhere.close();
  await site.close();
  rmSync(dir, { recursive: true, force: true });
}
const sorted = results.map((r) => r.ms).sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
const cores = availableParallelism();
const label = process.env.SORV_LABEL ? `${process.env.SORV_LABEL}, ` : '';
process.stdout.write(
  `\nload newer on a 500-card board, relays answering after ${RELAY_DELAY_MS} ms (${label}${cores} cores):\n` +
    `  click to message per round: ${results.map((r) => `${r.ms} ms`).join(', ')} (${results[0]?.message})\n` +
    `  median ${median} ms, goal ${GOAL_MS} ms, ratio ${(median / GOAL_MS).toFixed(3)}\n\n`,
);
