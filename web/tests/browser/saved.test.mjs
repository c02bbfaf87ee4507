// Dismissing and saving in Chromium against a relay of its own (wss under a
// ".test" name with the test CA): dismissed notes leave blanks until
// "Consolidate blank spaces", and a saved note dragged by its corner onto a
// category is added to that category's encrypted list on the relay.
// Screenshots go to the artefacts folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, makeTestCertificates, startNoteRelay, startSite } from './rig.mjs';

const { finalizeEvent, generateSecretKey, getPublicKey, nip44 } = await import('nostr-tools');

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const authors = Array.from({ length: 12 }, () => generateSecretKey());
let counter = 0;
function note(createdAt) {
  counter++;
  return finalizeEvent(
    { kind: 1, created_at: createdAt, tags: [], content: `Saved-test note ${counter}: a line of text long enough to wrap over a couple of lines in a card.` },
    authors[counter % authors.length],
  );
}

let dir;
let site;
let relay;
let relayUrl;
const notes = [];
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-saved-'));
  const certs = makeTestCertificates(dir);
  relay = await startNoteRelay(certs, { name: 'saved test relay', limitation: { max_limit: 500 } });
  relayUrl = `wss://relay-s.test:${relay.port}`;
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0; i < 40; i++) notes.push(note(now - 30 - i * 5));
  relay.events.push(...notes);
  site = await startSite();
});
after(async () => {
  await relay?.close();
  await site?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Signed in through a browser-extension signer that signs and encrypts in this process. */
async function open(tab, extra = {}) {
  const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  const { page } = browser;
  await page.exposeFunction('__testSign', (e) => {
    const signed = finalizeEvent(e, sk);
    return { id: signed.id, pubkey: signed.pubkey, created_at: signed.created_at, kind: signed.kind, tags: signed.tags, content: signed.content, sig: signed.sig };
  });
  await page.exposeFunction('__testNip44', (op, peer, text) => {
    const key = nip44.getConversationKey(sk, peer);
    return op === 'encrypt' ? nip44.encrypt(text, key) : nip44.decrypt(text, key);
  });
  const boards = [{ id: '1', title: 'Relay S', sourceScope: 'relays', pubkeys: [], relays: [relayUrl], rssUrls: [], hashtags: [] }];
  await page.addInitScript(
    ({ pk, boards, relayUrl, tab, extra }) => {
      window.nostr = {
        getPublicKey: async () => pk,
        signEvent: (e) => window.__testSign(e),
        nip44: { encrypt: (p, t) => window.__testNip44('encrypt', p, t), decrypt: (p, t) => window.__testNip44('decrypt', p, t) },
      };
      if (sessionStorage.getItem('sorvaline:active-tab')) return;
      localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
      localStorage.setItem('sorvaline:active-user-pubkey', pk);
      localStorage.setItem('nostr-custom-feeds', JSON.stringify(boards));
      localStorage.setItem('sorvaline:relay-cache', JSON.stringify({ v: 2, write: { [pk]: [relayUrl] }, read: { [pk]: [relayUrl] } }));
      localStorage.setItem(
        'sorvaline:app-config',
        JSON.stringify({ relayMetadata: { relays: [{ url: relayUrl, read: true, write: true }], updatedAt: Math.floor(Date.now() / 1000) } }),
      );
      for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
      sessionStorage.setItem('sorvaline:active-tab', tab);
    },
    { pk, boards, relayUrl, tab, extra },
  );
  await page.goto(site.origin + '/');
  return browser;
}

test('dismissed notes leave blanks until consolidated, then stay gone after a reload', async () => {
  const b = await open('feed:1');
  try {
    const { page } = b;
    await page.waitForSelector('[data-note-id]', { timeout: 30_000 });
    // The first row: one note at the head of each column.
    const firstIds = await page.$$eval('[data-column] > [data-note-id]:first-child', (els) => els.map((e) => e.getAttribute('data-note-id')));
    assert.equal(firstIds.length, 3);
    for (const id of firstIds) await page.locator(`[data-note-id="${id}"] [title="Dismiss note"]`).first().click();
    await page.waitForFunction((n) => document.querySelectorAll('[data-blank]').length === n, firstIds.length);
    await b.screenshot('saved-board-blanks');
    await page.locator('[data-consolidate]').click();
    await page.waitForFunction(() => document.querySelectorAll('[data-blank]').length === 0);
    for (const id of firstIds) assert.equal(await page.locator(`[data-note-id="${id}"]`).count(), 0);
    await b.screenshot('saved-board-consolidated');
    await page.reload();
    await page.waitForSelector('[data-note-id]', { timeout: 30_000 });
    await page.waitForTimeout(500);
    for (const id of firstIds) assert.equal(await page.locator(`[data-note-id="${id}"]`).count(), 0);
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});

test('a saved note dragged by its corner onto a category joins it', async () => {
  const saved = notes.slice(5, 9).map((n) => n.id);
  const b = await open('saved', { 'collapsed-notes': JSON.stringify(saved), 'sorvaline:categories-enabled': 'true' });
  try {
    const { page } = b;
    await page.waitForSelector('[data-saved-note]', { timeout: 30_000 });
    assert.match(await page.textContent('[data-saved-count]'), /^4 saved notes/);
    await page.getByLabel('Category name').fill('Trips');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    const chip = page.locator('[data-category^="trips-"]');
    await chip.waitFor({ timeout: 15_000 });
    const target = saved[0];
    const handle = page.locator(`[data-saved-note][data-note-id="${target}"] [aria-label="Categorize note"]`);
    await handle.scrollIntoViewIfNeeded();
    await handle.dragTo(chip, { sourcePosition: { x: 20, y: 20 } });
    await page.getByText('Added to Trips').first().waitFor({ timeout: 15_000 });
    await page.waitForFunction(() => /Trips\s*1/.test(document.querySelector('[data-category^="trips-"]')?.textContent ?? ''));
    await b.screenshot('saved-tab-category');

    // On the relay: the category's newest version holds the note in its private part only.
    const published = relay.received.filter((e) => e.kind === 30003 && e.pubkey === pk);
    const last = published.at(-1);
    assert.ok(last, 'a category was published');
    assert.deepEqual(last.tags.filter((t) => t[0] === 'e'), []);
    const priv = JSON.parse(nip44.decrypt(last.content, nip44.getConversationKey(sk, pk)));
    assert.deepEqual(priv, [['e', target]]);
    assert.equal(last.tags.find((t) => t[0] === 'title')?.[1], 'Trips');

    // The privacy dialog lists the saved list and the category.
    await page.getByRole('button', { name: 'Private', exact: true }).first().click();
    await page.getByRole('dialog', { name: 'Saved-note privacy' }).waitFor();
    assert.match(await page.textContent('[data-privacy-rows]'), /Uncategorized notes · 3.*Trips1 note/s);
    await b.screenshot('saved-privacy-dialog');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // Showing the category shows only that note.
    await chip.click();
    await page.waitForFunction(() => document.querySelectorAll('[data-saved-note]').length === 1);

    // Dismissed from Saved and reloaded at once: the page hide commits it.
    await page.locator('[data-category=""]').click();
    const gone = saved[1];
    await page.locator(`[data-saved-note][data-note-id="${gone}"] [title="Dismiss note"]`).click();
    await page.locator(`[data-pending-dismissal][data-note-id="${gone}"]`).waitFor();
    await page.reload();
    await page.waitForSelector('[data-saved-note]', { timeout: 30_000 });
    assert.match(await page.textContent('[data-saved-count]'), /^3 saved notes/);
    assert.equal(await page.locator(`[data-note-id="${gone}"]`).count(), 0);
    const dismissed = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const open = indexedDB.open('sorvaline');
          open.onsuccess = () => {
            const get = open.result.transaction('kv').objectStore('kv').get('dismissed-notes');
            get.onsuccess = () => resolve(get.result);
          };
        }),
    );
    assert.ok(JSON.stringify(dismissed).includes(gone), `dismissed-notes holds the note: ${JSON.stringify(dismissed)}`);
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});
