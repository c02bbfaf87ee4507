// Sign-up to the end of onboarding in Chromium: a new account lands on
// Discover with the welcome dialog, finds a first person with the people
// search, recalculates, follows nine more from the cards' corners (the first
// asks), and sees the completion dialog; then a search tab finds a note.
// Every relay name resolves to one relay of the test's own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, makeTestCertificates, startNoteRelay, startSite } from './rig.mjs';

const { finalizeEvent, generateSecretKey, getPublicKey } = await import('nostr-tools');

const now = Math.floor(Date.now() / 1000);
const person = (name, about) => {
  const sk = generateSecretKey();
  const sign = (t) => finalizeEvent({ tags: [], content: '', ...t }, sk);
  return { pk: getPublicKey(sk), sign, profile: sign({ kind: 0, created_at: now - 5000, content: JSON.stringify({ name, about }) }) };
};

let dir;
let site;
let relay;
const gardener = person('Gardener Ana', 'Grows beans on a balcony');
const strangers = Array.from({ length: 9 }, (_, i) => person(`Stranger ${i + 1}`, 'Writes about the weather'));

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-discover-'));
  const certs = makeTestCertificates(dir);
  relay = await startNoteRelay(certs, { name: 'discover test relay', supported_nips: [1, 11, 50] });
  relay.seed(gardener.profile);
  strangers.forEach((s, i) => {
    const root = s.sign({ kind: 1, created_at: now - 3000 - i, content: i === 0 ? 'First radishes of the year came up overnight.' : `Stranger ${i + 1} writes: the clouds over the harbour were orange at dawn.` });
    relay.seed(s.profile, root, gardener.sign({ kind: 1, created_at: now - 1000 - i, tags: [['e', root.id, '', 'reply'], ['p', s.pk]], content: 'Lovely!' }));
  });
  site = await startSite();
});
after(async () => {
  await relay?.close();
  await site?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const contactCount = (pk) => {
  const list = relay.events.find((e) => e.kind === 3 && e.pubkey === pk);
  return list ? list.tags.filter((t) => t[0] === 'p').length : 0;
};

test('sign-up, ten follows through Discover, the completion dialog; then a search tab', async () => {
  const b = await launchBrowser({ hostRules: `MAP * 127.0.0.1:${relay.port}, EXCLUDE localhost` });
  try {
    const { page } = b;
    await page.goto(site.origin + '/');
    await page.getByPlaceholder('What should we call you?').fill('Test Sower');
    await page.getByRole('button', { name: 'Start' }).click();
    await page.getByRole('button', { name: /^Email & password/ }).click();
    await page.getByLabel('Email').fill('sower@example.test');
    await page.getByLabel('Password').fill('a whole sentence that I will remember');
    await page.getByRole('button', { name: 'Create account' }).click();

    const welcome = page.locator('[data-dialog="welcome"]');
    await welcome.waitFor({ timeout: 60_000 });
    assert.match(await welcome.textContent(), /Once you’ve found 10 interesting people/);
    await b.screenshot('discover-welcome');
    await page.getByRole('button', { name: 'Show me the board' }).click();

    const panel = page.locator('[data-onboarding-panel]');
    await panel.waitFor();
    assert.equal(await page.locator('[data-tab="me"]').count(), 0, 'Me is hidden while onboarding');
    const userPk = relay.events.find((e) => e.kind === 0 && e.content.includes('Test Sower'))?.pubkey;
    assert.match(userPk ?? '', /^[0-9a-f]{64}$/, 'the sign-up published a profile');

    // The first person: found by name, followed from the profile.
    await page.getByLabel('Find someone by npub or name').fill('gardener');
    await page.locator(`[data-person="${gardener.pk}"]`).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Follow', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-onboarding-count]')?.textContent === '1/10', null, { timeout: 30_000 });
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'recalculate discover suggestions based on your new follows' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('[data-discover-author]').length >= n, 9, { timeout: 30_000 });
    assert.match(await page.textContent('[data-discover-progress]'), /Adding in newly found — 9 people from your follows' activity/);
    await b.screenshot('discover-onboarding');

    // Corner follows: the first asks, the rest follow at once.
    const corner = (pk) => page.locator(`[data-discover-author="${pk}"] button[title="Follow this user"]`);
    await corner(strangers[0].pk).click();
    const confirm = page.locator('[data-dialog="follow-confirm"]');
    await confirm.waitFor();
    await b.screenshot('discover-follow-confirm');
    await confirm.getByRole('button', { name: 'Follow' }).click();
    await page.waitForFunction(() => document.querySelector('[data-onboarding-count]')?.textContent === '2/10', null, { timeout: 30_000 });
    for (const [i, s] of strangers.slice(1).entries()) {
      await corner(s.pk).click();
      assert.equal(await confirm.count(), 0);
      const want = `${i + 3}/10`;
      if (i < 7) await page.waitForFunction((w) => document.querySelector('[data-onboarding-count]')?.textContent === w, want, { timeout: 30_000 });
    }
    const done = page.locator('[data-dialog="completion"]');
    await done.waitFor({ timeout: 30_000 });
    assert.match(await done.textContent(), /You're following 10 people, and the rest of the app is open/);
    // The follows are published one after another; the last may still be on its way.
    for (let i = 0; i < 300 && contactCount(userPk) < 10; i++) await page.waitForTimeout(200);
    assert.equal(contactCount(userPk), 10);
    await b.screenshot('discover-completion');
    // Escape closes the top layer first: a notice that came after the dialog, then the dialog.
    for (let i = 0; i < 5 && (await done.count()) > 0; i++) {
      await page.keyboard.press('Escape');
      await page.waitForTimeout(200);
    }
    await page.locator('[data-tab="me"]').waitFor();
    // Onboarding's last dialog: the first-run preferences, kept as they are.
    const preferences = page.getByRole('dialog', { name: 'One last thing — make it yours' });
    await preferences.waitFor({ timeout: 30_000 });
    await b.screenshot('discover-preferences');
    await preferences.getByRole('button', { name: 'Done' }).click();
    await preferences.waitFor({ state: 'detached' });

    // A search tab from the header finds the stranger's note.
    await page.getByRole('button', { name: 'Search' }).first().click();
    const field = page.getByPlaceholder('Search Nostr…  text, npub, note1, nevent, naddr, or by:name');
    await field.fill('radishes');
    await page.locator('form[role="search"]').getByRole('button', { name: 'Search' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-search-results] [data-note-card]').length === 1, null, { timeout: 30_000 });
    assert.equal(await page.textContent('form[role="search"] [role="status"]'), '1 result');
    assert.equal(await page.locator('[data-tab^="search:"]').textContent(), 'radishes');
    // The tab's filter panel: hiding posts hides the result, showing them brings it back.
    await page.locator('[data-search-tab]').getByRole('button', { name: 'Expand filters' }).click();
    const posts = page.locator('[data-search-tab] [data-filter-key="posts"] input');
    await posts.uncheck();
    await page.waitForFunction(() => document.querySelectorAll('[data-search-results] [data-note-card]').length === 0, null, { timeout: 10_000 });
    await posts.check();
    await page.waitForFunction(() => document.querySelectorAll('[data-search-results] [data-note-card]').length === 1, null, { timeout: 10_000 });
    await b.screenshot('discover-search-tab');
    assert.deepEqual(b.errors, []);
  } catch (err) {
    await b.screenshot('discover-failure').catch(() => undefined);
    throw err;
  } finally {
    await b.close();
  }
});

test('"Clear all fetched notes" empties Discover and loads it again from the relays', async () => {
  const b = await launchBrowser({ hostRules: `MAP * 127.0.0.1:${relay.port}, EXCLUDE localhost` });
  const reader = person('Reader Ida', 'Reads everything');
  relay.seed(reader.profile, reader.sign({ kind: 3, created_at: now - 4000, tags: [['p', gardener.pk]] }));
  const gone = strangers[8];
  try {
    const { page } = b;
    await page.exposeFunction('__testSign', (e) => reader.sign(e));
    await page.addInitScript((pk) => {
      window.nostr = { getPublicKey: async () => pk, signEvent: (e) => window.__testSign(e) };
      if (localStorage.getItem('sorvaline:login')) return;
      localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
      localStorage.setItem('sorvaline:active-user-pubkey', pk);
      localStorage.setItem(`sorvaline:backup-checked:${pk}`, '1');
      localStorage.setItem(`sorvaline:onboarded:${pk}`, 'true');
    }, reader.pk);
    await page.goto(site.origin + '/');
    await page.locator('[data-tab="discover"]').click();
    const author = (pk) => page.locator(`[data-discover-author="${pk}"]`);
    await author(gone.pk).first().waitFor({ timeout: 60_000 });

    // The relay no longer holds one of the notes Discover found.
    const root = relay.events.findIndex((e) => e.pubkey === gone.pk && e.kind === 1);
    relay.events.splice(root, 1);

    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('menuitem', { name: 'Advanced…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Advanced' });
    await dialog.getByRole('button', { name: /^Data & History/ }).click();
    await dialog.getByRole('button', { name: 'Clear all fetched notes' }).click();
    await page.getByRole('alertdialog', { name: 'Clear all fetched notes?' }).getByRole('button', { name: 'Clear fetched notes' }).click();
    await dialog.waitFor({ state: 'detached' });

    // Discover starts over: the other strangers come back, the note the relay dropped does not.
    await page.waitForFunction(
      ([keep, drop]) => !!document.querySelector(`[data-discover-author="${keep}"]`) && !document.querySelector(`[data-discover-author="${drop}"]`),
      [strangers[0].pk, gone.pk],
      { timeout: 60_000 },
    );
    await b.screenshot('discover-after-clearing-fetched-notes');
    assert.deepEqual(b.errors, []);
  } catch (err) {
    await b.screenshot('discover-clear-failure').catch(() => undefined);
    throw err;
  } finally {
    await b.close();
  }
});
