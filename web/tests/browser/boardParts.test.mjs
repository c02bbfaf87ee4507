// The board's connected parts in Chromium against a relay of its own (wss
// under a ".test" name with the test CA), signed in through an extension
// signer, every relay name leading to that relay: replies show their parents, Me lists the pinned note first and
// cards pin to the board, "Include my notes" adds the user's notes to a
// person tab, "+25" lifts the render cap of a column, and stored notes come
// back after a reload when the relay no longer has them.
// Screenshots go to the artefacts folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inBrowser, launchBrowser, makeTestCertificates, startNoteRelay, startSite } from './rig.mjs';

const { finalizeEvent, generateSecretKey, getPublicKey, nip44 } = await import('nostr-tools');

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const alice = generateSecretKey();
const bob = generateSecretKey();
const carol = generateSecretKey();
const [alicePk, bobPk, carolPk] = [alice, bob, carol].map(getPublicKey);
const now = Math.floor(Date.now() / 1000);
const sign = (key, created_at, content, tags = [], kind = 1) => finalizeEvent({ kind, created_at, tags, content }, key);

// Alice's note of two hours ago, outside every window; Bob replies to it now.
const parent = sign(alice, now - 7_200, 'The harbour lights came back on after the storm.');
const reply = sign(bob, now - 30, 'Glad to hear it — the ferry runs again tomorrow.', [['e', parent.id, '', 'reply'], ['p', alicePk]]);
// The user's notes: one pinned from long ago, one recent.
const pinnedOld = sign(sk, now - 86_400, 'My pinned note: how this board is organised.');
const mineRecent = sign(sk, now - 20, 'A recent note of mine about tide tables.');
// Bob's notes for the person tab and the render cap.
const bobNotes = Array.from({ length: 230 }, (_, i) => sign(bob, now - 40 - i * 2, `Bob's note ${i + 1}: a line long enough to give the card a little height.`));
// Carol's notes for the stored-notes test.
const carolNotes = Array.from({ length: 6 }, (_, i) => sign(carol, now - 50 - i * 7, `Carol's stored note ${i + 1}.`));

let dir;
let site;
let relay;
let relayUrl;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-board-parts-'));
  const certs = makeTestCertificates(dir);
  relay = await startNoteRelay(certs, { name: 'board parts relay', limitation: { max_limit: 500 } });
  relayUrl = `wss://relay-p.test:${relay.port}`;
  relay.seed(parent, reply, pinnedOld, mineRecent, ...bobNotes);
  relay.seed(sign(sk, now - 600, '', [['e', pinnedOld.id, relayUrl]], 10001));
  site = await startSite();
});
after(async () => {
  await relay?.close();
  await site?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Signed in through a browser-extension signer that signs and encrypts in this process. */
async function open(tab, { boards = [], extra = {}, viewport = { width: 1280, height: 800 } } = {}) {
  // Every relay name reaches the test relay (the default and lookup relays too).
  const browser = await launchBrowser({ viewport, hostRules: `MAP * 127.0.0.1:${relay.port}, EXCLUDE localhost` });
  const { page } = browser;
  browser.logs = [];
  page.on('console', (m) => browser.logs.push(m.text()));
  await page.exposeFunction('__testSign', (e) => {
    const signed = finalizeEvent(e, sk);
    return { id: signed.id, pubkey: signed.pubkey, created_at: signed.created_at, kind: signed.kind, tags: signed.tags, content: signed.content, sig: signed.sig };
  });
  await page.exposeFunction('__testNip44', (op, peer, text) => {
    const key = nip44.getConversationKey(sk, peer);
    return op === 'encrypt' ? nip44.encrypt(text, key) : nip44.decrypt(text, key);
  });
  const everyone = [pk, alicePk, bobPk, carolPk];
  await page.addInitScript(
    ({ pk, boards, relayUrl, tab, extra, everyone }) => {
      window.nostr = {
        getPublicKey: async () => pk,
        signEvent: (e) => window.__testSign(e),
        nip44: { encrypt: (p, t) => window.__testNip44('encrypt', p, t), decrypt: (p, t) => window.__testNip44('decrypt', p, t) },
      };
      if (sessionStorage.getItem('sorvaline:active-tab')) return;
      const relays = Object.fromEntries(everyone.map((k) => [k, [relayUrl]]));
      localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
      localStorage.setItem('sorvaline:active-user-pubkey', pk);
      localStorage.setItem('nostr-custom-feeds', JSON.stringify(boards));
      localStorage.setItem('sorvaline:relay-cache', JSON.stringify({ v: 2, write: relays, read: relays }));
      localStorage.setItem(
        'sorvaline:app-config',
        JSON.stringify({ relayMetadata: { relays: [{ url: relayUrl, read: true, write: true }], updatedAt: Math.floor(Date.now() / 1000) } }),
      );
      for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
      sessionStorage.setItem('sorvaline:active-tab', tab);
    },
    { pk, boards, relayUrl, tab, extra, everyone },
  );
  await page.goto(site.origin + '/');
  return browser;
}

const relayBoard = () => ({ id: '1', title: 'Harbour', sourceScope: 'relays', pubkeys: [], relays: [relayUrl], rssUrls: [], hashtags: [] });

test('a reply on a board shows its parent; Me lists the pinned note first; a card pins to the board', async () => {
  const b = await open('feed:1', { boards: [relayBoard()] });
  await inBrowser(b, 'board-parts-failure', async ({ page }) => {
    const card = page.locator(`[data-note-card="${reply.id}"]`);
    await card.waitFor({ timeout: 30_000 });
    await card.locator('[data-parent-box]').waitFor({ timeout: 30_000 });
    assert.match(await card.locator('[data-parent-box]').textContent(), /harbour lights came back/);
    assert.equal(await card.locator('[data-missing-parent]').count(), 0);
    await card.scrollIntoViewIfNeeded();
    await b.screenshot('board-reply-with-parent');

    // Pin Bob's newest note from its card: it leaves this board and the pin list holds it.
    const target = bobNotes[0];
    const bobCard = page.locator(`[data-note-card="${target.id}"]`);
    await bobCard.getByRole('button', { name: 'Pin to board' }).click();
    const dialog = page.getByRole('dialog', { name: 'Pin to my sorvaline' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Pin to board' }).click();
    await page.getByText('Pinned to your sorvaline').first().waitFor({ timeout: 20_000 });
    await page.locator(`[data-note-card="${target.id}"]`).waitFor({ state: 'detached', timeout: 10_000 });
    const lists = relay.received.filter((e) => e.kind === 10001 && e.pubkey === pk);
    assert.deepEqual(lists.at(-1)?.tags.map((t) => t[1]), [pinnedOld.id, target.id]);

    // Me: the pinned notes first (in pin order), then the user's own notes.
    await page.click('[data-tab="me"]');
    await page.locator(`[data-note-card="${mineRecent.id}"]`).waitFor({ timeout: 30_000 });
    await page.locator(`[data-note-card="${target.id}"]`).waitFor({ timeout: 30_000 });
    const order = await page.$$eval('[data-note-card]', (els) => els.map((e) => e.getAttribute('data-note-card')));
    assert.deepEqual(order.slice(0, 3), [pinnedOld.id, target.id, mineRecent.id]);
    const pinnedCard = page.locator(`[data-note-card="${pinnedOld.id}"]`);
    assert.match(await pinnedCard.textContent(), /Pinned/);
    assert.equal(await pinnedCard.getByRole('button', { name: 'Unpin' }).count(), 1);
    await b.screenshot('me-pinned-first');
    assert.deepEqual(b.errors, []);
  });
});

test('"Include my notes" adds the user\'s notes to a person tab', async () => {
  // A reader past the follow guide (with no boards and no follows it would open Discover).
  const b = await open(bobPk, { extra: { 'sorvaline:onboarding-skipped': 'true' } });
  await inBrowser(b, 'board-parts-failure', async ({ page }) => {
    await page.locator(`[data-note-card="${bobNotes[1].id}"]`).waitFor({ timeout: 30_000 });
    assert.equal(await page.locator(`[data-note-card="${mineRecent.id}"]`).count(), 0);
    await page.getByRole('button', { name: 'Expand filters' }).click();
    await page.getByLabel('Include my notes').check();
    await page.locator(`[data-note-card="${mineRecent.id}"]`).waitFor({ timeout: 30_000 });
    await b.screenshot('person-tab-own-notes');
    await page.getByLabel('Include my notes').uncheck();
    await page.locator(`[data-note-card="${mineRecent.id}"]`).waitFor({ state: 'detached' });
    assert.deepEqual(b.errors, []);
  });
});

test('"+25" lifts the render cap of a column until the tab changes', async () => {
  const board = { ...relayBoard(), filterSettings: { columnCount: 1 } };
  const b = await open('feed:1', { boards: [board] });
  await inBrowser(b, 'board-parts-failure', async ({ page }) => {
    await page.waitForSelector('[data-note-card]', { timeout: 30_000 });
    const rows = async () => Number(await page.getAttribute('[data-rows]', 'data-rows'));
    /** Scrolls to the bottom until the rendered rows stop growing. */
    const scrollOut = async () => {
      for (let last = -1, n = await rows(); n !== last; ) {
        last = n;
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        await page.waitForFunction((r) => Number(document.querySelector('[data-rows]')?.getAttribute('data-rows')) > r, n, { timeout: 2_000 }).catch(() => {});
        n = await rows();
      }
      return rows();
    };
    assert.equal(await scrollOut(), 200);
    await page.getByRole('button', { name: '+25' }).click();
    assert.ok((await scrollOut()) > 200, 'rows pass the cap');
    await b.screenshot('board-cap-lifted');
    assert.deepEqual(b.errors, []);
  });
});

test('stored notes come back after a reload when the relay no longer has them: a board and the follows feed', async () => {
  relay.seed(...carolNotes, sign(sk, now - 10, '', [['p', carolPk]], 3));
  const board = { id: '2', title: 'Carol', sourceScope: 'some-follows', pubkeys: [carolPk], relays: [], rssUrls: [], hashtags: [] };
  const b = await open('feed:2', { boards: [board] });
  await inBrowser(b, 'board-parts-failure', async ({ page }) => {
    const shown = (ids) => page.waitForFunction((list) => list.every((id) => document.querySelector(`[data-note-card="${id}"]`)), ids, { timeout: 30_000 });
    const ids = carolNotes.map((e) => e.id);
    await shown(ids);
    await page.click('[data-tab="all-follows"]');
    await shown(ids);
    // Once both stores hold them (the board's cache in page storage, the
    // follows feed's in the notes database), take Carol's notes off the relay.
    await page.waitForFunction(
      async (list) => {
        const read = (db, store, key) =>
          new Promise((resolve) => {
            const open = indexedDB.open(db);
            open.onerror = () => resolve(undefined);
            open.onsuccess = () => {
              try {
                const get = open.result.transaction(store, 'readonly').objectStore(store).get(key);
                get.onsuccess = () => { open.result.close(); resolve(get.result); };
                get.onerror = () => { open.result.close(); resolve(undefined); };
              } catch {
                open.result.close();
                resolve(undefined);
              }
            };
          });
        const board = String((await read('sorvaline', 'kv', 'custom-feed-cache:2')) ?? '');
        const follows = await Promise.all(list.map((id) => read('sorvaline-notes', 'events', id)));
        return list.every((id) => board.includes(id)) && follows.every(Boolean);
      },
      ids,
      { timeout: 30_000, polling: 250 },
    );
    for (const id of ids) relay.events.splice(relay.events.findIndex((e) => e.id === id), 1);

    await page.reload();
    await shown(ids);
    await page.click('[data-tab="feed:2"]');
    await shown(ids);
    await b.screenshot('board-from-stored-notes');
    assert.deepEqual(b.errors, []);
  });
});
