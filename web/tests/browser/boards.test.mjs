// The board view in Chromium against a relay of its own (wss under a ".test"
// name with the test CA): rows grow on scroll, the 767/768 switch, tab drag
// reorder, load newer keeping the note under the reader in place, a board
// made in the editor and filtered with the panel, and a board paged to its
// beginning from a relay that answers 40 notes at most without saying so.
// Screenshots at 1280×800 and 700×900 go to the artefacts folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { launchBrowser, makeTestCertificates, startNoteRelay, startSite } from './rig.mjs';

const productModule = async (path) => (await runnerImport(fileURLToPath(new URL(path, import.meta.url)), { configFile: false, logLevel: 'error' })).module;
// The pager's budget for one load of newer notes, and how long the view holds
// the note under the reader in place once the notes have arrived, as the product has them.
const { NEWER_BUDGET_MS } = await productModule('../../src/feed/pager.ts');
const { ANCHOR_MS } = await productModule('../../src/feed/useReadingPosition.ts');

const { finalizeEvent, generateSecretKey } = await import('nostr-tools');

const keys = Array.from({ length: 20 }, () => generateSecretKey());
let counter = 0;
function note(createdAt, text) {
  counter++;
  return finalizeEvent({ kind: 1, created_at: createdAt, tags: [], content: text ?? `Board note ${counter}: a line of text that wraps over a few words so cards have some height.` }, keys[counter % keys.length]);
}

const ART_NOTES = 12;
let dir;
let site;
let relay;
let relayUrl;
let certs;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-boards-'));
  certs = makeTestCertificates(dir);
  relay = await startNoteRelay(certs, { name: 'board test relay', limitation: { max_limit: 500 } });
  relayUrl = `wss://relay-a.test:${relay.port}`;
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0; i < 240; i++) relay.events.push(note(now - 10 - i * 2));
  for (let i = 0; i < ART_NOTES; i++) {
    counter++;
    relay.events.push(finalizeEvent({ kind: 1, created_at: now - 11 - i * 4, tags: [['t', 'art']], content: `Harbour sketch ${i + 1}: ink and wash, the boats at low tide. #art` }, keys[counter % keys.length]));
  }
  site = await startSite();
});
after(async () => {
  await relay?.close();
  await site?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Opens the site with two relay boards stored and the first one active. */
async function openBoards(viewport) {
  const browser = await launchBrowser({ viewport });
  const boards = [
    { id: '1', title: 'Relay A', sourceScope: 'relays', pubkeys: [], relays: [relayUrl], rssUrls: [], hashtags: [] },
    { id: '2', title: 'Second', sourceScope: 'relays', pubkeys: [], relays: [relayUrl], rssUrls: [], hashtags: [] },
  ];
  await browser.page.addInitScript((stored) => {
    if (!sessionStorage.getItem('sorvaline:active-tab')) {
      // Boards show for a signed-in account; it already owns the page's data,
      // so no account switch moves the boards away.
      const pk = 'b'.repeat(64);
      localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
      localStorage.setItem('sorvaline:active-user-pubkey', pk);
      localStorage.setItem('nostr-custom-feeds', stored);
      sessionStorage.setItem('sorvaline:active-tab', 'feed:1');
    }
  }, JSON.stringify(boards));
  await browser.page.goto(site.origin + '/');
  await browser.page.waitForSelector('[data-note-id]', { timeout: 30_000 });
  return browser;
}

test('1280×800: three columns, rows grow on scroll, tabs reorder by dragging', async () => {
  const b = await openBoards({ width: 1280, height: 800 });
  try {
    const { page } = b;
    assert.equal(await page.getAttribute('[data-board-view]', 'data-mobile'), 'false');
    assert.equal(await page.locator('[data-column]').count(), 3);
    await b.screenshot('boards-1280x800');
    // The sentinel may already have added rows to fill the first screen.
    await page.waitForTimeout(500);
    const first = Number(await page.getAttribute('[data-rows]', 'data-rows'));
    assert.ok(first >= 8 && first < 80, `rows ${first}`);
    await page.mouse.wheel(0, 20_000);
    await page.waitForFunction((n) => Number(document.querySelector('[data-rows]')?.getAttribute('data-rows')) > n, first, { timeout: 10_000 });

    // Each tab keeps its own scroll position for the session.
    await page.waitForTimeout(300);
    const kept = await page.evaluate(() => window.scrollY);
    await page.click('[data-tab="feed:2"]');
    await page.waitForFunction(() => window.scrollY < 5);
    await page.click('[data-tab="feed:1"]');
    await page.waitForFunction((y) => Math.abs(window.scrollY - y) < 30, kept, { timeout: 10_000 });
    const stored = await page.evaluate(() => JSON.parse(sessionStorage.getItem('sorvaline:scroll-positions') ?? '[]'));
    assert.ok(stored.some(([k, y]) => k === 'feed:1' && y > 0), JSON.stringify(stored));

    const order = () => page.$$eval('[data-tab^="feed:"]', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await order(), ['Relay A', 'Second']);
    await page.dragAndDrop('[data-tab="feed:2"]', '[data-tab="feed:1"]');
    await page.waitForFunction(() => document.querySelector('[data-tab^="feed:"]')?.textContent === 'Second');
    assert.deepEqual(await order(), ['Second', 'Relay A']);
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});

test('700×900 is narrow with one column; at 768 it is wide', async () => {
  const b = await openBoards({ width: 700, height: 900 });
  try {
    const { page } = b;
    assert.equal(await page.getAttribute('[data-board-view]', 'data-mobile'), 'true');
    assert.equal(await page.locator('[data-column]').count(), 1);
    await b.screenshot('boards-700x900');
    await page.setViewportSize({ width: 767, height: 900 });
    assert.equal(await page.getAttribute('[data-board-view]', 'data-mobile'), 'true');
    await page.setViewportSize({ width: 768, height: 900 });
    await page.waitForFunction(() => document.querySelector('[data-board-view]')?.getAttribute('data-mobile') === 'false');
  } finally {
    await b.close();
  }
});

test('load newer keeps the note under the reader within 2 px', async () => {
  const b = await openBoards({ width: 1280, height: 800 });
  try {
    const { page } = b;
    await page.mouse.wheel(0, 600);
    await page.waitForFunction(() => window.scrollY > 300);
    const probe = () =>
      page.evaluate(() => {
        const cards = [...document.querySelectorAll('[data-note-id]')];
        const top = cards.find((c) => c.getBoundingClientRect().top > 0);
        return top ? { id: top.getAttribute('data-note-id'), top: top.getBoundingClientRect().top } : null;
      });
    const before = await probe();
    assert.ok(before);
    const now = Math.floor(Date.now() / 1000);
    for (let i = 0; i < 12; i++) relay.events.push(note(now - i));
    await page.getByRole('button', { name: 'Load all newer notes' }).click();
    // The load answers within its own budget from the click, slot waits
    // included; half as much again is left for a busy machine to draw it.
    await page.waitForFunction(() => /new notes? loaded/.test(document.querySelector('[data-feed-message]')?.textContent ?? ''), null, {
      timeout: NEWER_BUDGET_MS * 1.5,
    });
    assert.match(await page.textContent('[data-feed-message]'), /^12 new notes loaded/);
    // The hold ends ANCHOR_MS after the notes arrived (the message shows with them);
    // the place is read once it has let go, after the frame that let go.
    await page.waitForTimeout(ANCHOR_MS);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const after = await page.evaluate((id) => document.querySelector(`[data-note-id="${id}"]`)?.getBoundingClientRect().top, before.id);
    assert.ok(Math.abs(after - before.top) <= 2, `moved from ${before.top} to ${after}`);
    // Each note once: the visible count is the cached count.
    const bar = await page.textContent('[data-status-bar]');
    assert.equal(/Visible (\d+)/.exec(bar)?.[1], /Cached (\d+)/.exec(bar)?.[1]);
    await b.screenshot('boards-after-newer');
  } finally {
    await b.close();
  }
});

test('a board made in the editor and filtered with the panel, with real note cards', async () => {
  const b = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  try {
    const { page } = b;
    await page.addInitScript(() => {
      if (!sessionStorage.getItem('sorvaline:active-tab')) {
        const pk = 'c'.repeat(64);
        localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
        localStorage.setItem('sorvaline:active-user-pubkey', pk);
        localStorage.setItem('nostr-custom-feeds', '[]');
        sessionStorage.setItem('sorvaline:active-tab', 'all-follows');
      }
    });
    await page.goto(site.origin + '/');
    await page.click('[data-new-board]');
    const editor = page.locator('[data-board-editor]');
    await editor.waitFor();
    // Refused without a name, with the editor left open.
    await editor.getByRole('button', { name: 'Create Sorvaline' }).click();
    await page.getByText('Please enter a name for your sorvaline', { exact: true }).waitFor();
    await editor.locator('input[name="title"]').fill('Harbour relay');
    await editor.getByRole('radio', { name: /Relay\(s\)/ }).click();
    await editor.locator('input[name="relay"]').fill(relayUrl);
    await editor.locator('input[name="relay"]').press('Enter');
    await editor.locator('[data-badge="relay"]').waitFor();
    await editor.locator('[data-chip="Posts"]').click();
    assert.equal(await editor.locator('[data-chip="Posts"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await editor.locator('[data-badge="category"]').count(), 2);
    await b.screenshot('board-editor-1280x800');
    await editor.getByRole('button', { name: 'Create Sorvaline' }).click();

    await page.waitForSelector('[data-board-view][data-board="Harbour relay"] [data-note-card]', { timeout: 30_000 });
    assert.equal(await page.textContent('[data-tab^="feed:"]'), 'Harbour relay');
    const visibleCount = async () => Number(/Visible (\d+)/.exec((await page.textContent('[data-counts]')) ?? '')?.[1] ?? -1);
    await page.waitForFunction(() => /Visible (\d+)/.test(document.querySelector('[data-counts]')?.textContent ?? ''));
    const all = await visibleCount();
    assert.ok(all > ART_NOTES, `visible ${all}`);

    await page.getByRole('button', { name: 'Expand filters' }).click();
    const panel = page.locator('[data-filter-panel="open"]');
    await panel.waitFor();
    // The chips keep posts and replies only: fifteen types are hidden.
    assert.equal(await panel.locator('[data-filter-key] input:not(:checked)').count(), 15);
    await panel.locator('[data-hashtag-chips] button', { hasText: '#art' }).click();
    await page.waitForFunction((n) => /Visible (\d+)/.exec(document.querySelector('[data-counts]')?.textContent ?? '')?.[1] === String(n), ART_NOTES);
    const texts = await page.$$eval('[data-note-card]', (els) => els.map((e) => e.textContent ?? ''));
    assert.ok(texts.length > 0 && texts.every((t) => t.includes('Harbour sketch')), 'only the tagged notes stay');
    await panel.getByRole('button', { name: 'Hide notes with:' }).click();
    await b.screenshot('board-filters-1280x800');

    // The editor shows the stored filter again.
    await page.getByRole('button', { name: 'Edit sorvaline' }).click();
    await editor.waitFor();
    assert.equal(await editor.locator('[data-chip="Posts"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await editor.locator('input[name="title"]').inputValue(), 'Harbour relay');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: '✕ Clear all filters' }).click();
    await page.waitForFunction((n) => Number(/Visible (\d+)/.exec(document.querySelector('[data-counts]')?.textContent ?? '')?.[1]) > n, ART_NOTES);

    await page.setViewportSize({ width: 700, height: 900 });
    await page.waitForFunction(() => document.querySelector('[data-board-view]')?.getAttribute('data-mobile') === 'true');
    await page.waitForTimeout(300);
    await b.screenshot('board-populated-700x900');
    await page.click('[data-new-board]');
    await editor.waitFor();
    await editor.getByRole('radio', { name: /Relay\(s\)/ }).click();
    await b.screenshot('board-editor-700x900');
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});

test('"+100" pages a board to the beginning from a relay that cuts at 40 without saying so, and holds every note', async () => {
  // 300 notes in clusters of 3 to 8 sharing one second, twenty seconds apart.
  const capped = await startNoteRelay(certs, { name: 'capped relay', limitation: {} }, { cap: 40 });
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0, c = 0; i < 300; c++) {
    const size = 3 + ((c * 7 + 2) % 6);
    for (let k = 0; k < size && i < 300; k++, i++) capped.events.push(note(now - 40 - c * 20, `Clustered note ${i + 1}: several people wrote in the same second.`));
  }
  const b = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  try {
    const { page } = b;
    const board = { id: '9', title: 'Capped', sourceScope: 'relays', pubkeys: [], relays: [`wss://relay-c.test:${capped.port}`], rssUrls: [], hashtags: [] };
    await page.addInitScript((stored) => {
      if (!sessionStorage.getItem('sorvaline:active-tab')) {
        const pk = 'b'.repeat(64);
        localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
        localStorage.setItem('sorvaline:active-user-pubkey', pk);
        localStorage.setItem('nostr-custom-feeds', stored);
        sessionStorage.setItem('sorvaline:active-tab', 'feed:9');
      }
    }, JSON.stringify([board]));
    await page.goto(site.origin + '/');
    await page.waitForSelector('[data-note-id]', { timeout: 30_000 });
    const message = () => page.evaluate(() => document.querySelector('[data-feed-message]')?.textContent ?? '');
    for (let i = 0; i < 20 && !(await message()).includes('reached the beginning'); i++) {
      await page.getByRole('button', { name: '+100' }).click();
      // A page waits at most a few relay budgets (4 s each, doubled on busy cores).
      await page.waitForFunction(
        () => {
          const text = document.querySelector('[data-feed-message]')?.textContent ?? '';
          return text !== '' && !text.startsWith('Finding') && !document.body.textContent?.includes('Loading more notes…');
        },
        null,
        { timeout: 60_000 },
      );
    }
    assert.match(await message(), /No more notes — you reached the beginning/);
    const bar = await page.textContent('[data-status-bar]');
    assert.equal(/Cached (\d+)/.exec(bar)?.[1], '300', bar);
    assert.equal(/Visible (\d+)/.exec(bar)?.[1], '300', bar);
    await b.screenshot('boards-capped-relay-paged-to-start');
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
    await capped.close();
  }
});
