// The Notifications tab in Chromium on the built site: the unread badge
// from the stored last-seen time and its reset when the tab is chosen, the
// type filter, and a reaction sent from a notification card. Every relay
// the page opens is carried to one test relay of the rig; the user's key
// signs through a NIP-07 stand-in. Screenshots at 1280×800.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { carrySocketsTo, launchBrowser, startSite, webDir } from './rig.mjs';

const require = createRequire(join(webDir, 'package.json'));
const { finalizeEvent, generateSecretKey, getPublicKey } = require('nostr-tools');
const rig = fileURLToPath(new URL('../rig/index.ts', import.meta.url));

const userSk = generateSecretKey();
const user = getPublicKey(userSk);
const people = ['Alice Aster', 'Bruno Birch', 'Chen Cedar', 'Dara Dune'].map((name) => ({ name, sk: generateSecretKey() }));
for (const p of people) p.pk = getPublicKey(p.sk);
const now = Math.floor(Date.now() / 1000);
const sign = (sk, t) => finalizeEvent({ tags: [], content: '', ...t }, sk);

const mine = sign(userSk, { kind: 1, created_at: now - 1800, content: 'Trying a new way to brew green tea: 75 °C water, 2 minutes, and no sugar at all.' });
const events = {
  reaction: sign(people[0].sk, { kind: 7, created_at: now - 600, content: '+', tags: [['e', mine.id], ['p', user], ['k', '1']] }),
  fire: sign(people[1].sk, { kind: 7, created_at: now - 500, content: '🔥', tags: [['e', mine.id], ['p', user], ['k', '1']] }),
  reply: sign(people[2].sk, {
    kind: 1,
    created_at: now - 400,
    content: 'Seventy-five degrees is exactly right. Hotter water makes it bitter; I also like a second steep at 80 °C.',
    tags: [['e', mine.id, '', 'root'], ['p', user]],
  }),
  mention: sign(people[3].sk, { kind: 1, created_at: now - 300, content: 'Tea people worth following: nostr:npub — especially for brewing notes.', tags: [['p', user]] }),
  repost: sign(people[0].sk, { kind: 6, created_at: now - 200, content: JSON.stringify(mine), tags: [['e', mine.id], ['p', user]] }),
};

let relay;
let site;
before(async () => {
  const { startTestRelay } = (await runnerImport(rig, { configFile: false, logLevel: 'error' })).module;
  relay = await startTestRelay({ name: 'notifications relay' });
  relay.seed(
    mine,
    ...Object.values(events),
    ...people.map((p) => sign(p.sk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: p.name }) })),
    sign(userSk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Tea Drinker' }) }),
  );
  site = await startSite();
});
after(async () => {
  await relay?.close();
  await site?.close();
});

/** The site with the user signed in through a NIP-07 stand-in and every relay carried to the test relay. */
async function open() {
  const b = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  const { context, page } = b;
  await carrySocketsTo(context, relay.url);
  // Relay information documents: none; anything else off the site: refused.
  await context.route(
    (url) => !url.href.startsWith(site.origin),
    (route) => (route.request().headers().accept?.includes('application/nostr+json') ? route.fulfill({ json: {} }) : route.abort()),
  );
  await page.exposeFunction('__testSign', (template) => finalizeEvent(template, userSk));
  await page.addInitScript(
    ({ pk, seen }) => {
      window.nostr = {
        getPublicKey: async () => pk,
        signEvent: (t) => window.__testSign(t),
      };
      if (!localStorage.getItem('sorvaline:login')) {
        localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
        localStorage.setItem('sorvaline:active-user-pubkey', pk);
        localStorage.setItem('sorvaline:notifications-last-seen', String(seen));
        localStorage.setItem('sorvaline:replies-last-seen', String(seen));
        // A reader who has passed the follow guide (it hides these tabs while it runs).
        localStorage.setItem('sorvaline:onboarding-skipped', 'true');
      }
    },
    { pk: user, seen: now - 3600 },
  );
  await page.goto(site.origin + '/');
  return b;
}

const published = (kind) => relay.received.filter((m) => m.message[0] === 'EVENT' && m.message[1].kind === kind).map((m) => m.message[1]);

test('badges, the type filter and a reaction from a card', async () => {
  const b = await open();
  const { page } = b;
  try {
    // Unread since the stored last-seen time: 5 notifications, 1 reply.
    await page.waitForSelector('[data-badge="notifications"]', { timeout: 30_000 });
    assert.equal(await page.textContent('[data-badge="notifications"]'), '5');
    await page.waitForSelector('[data-badge="replies"]');
    assert.equal(await page.textContent('[data-badge="replies"]'), '1');
    await b.screenshot('notifications-badges');

    await page.click('[data-tab="notifications"]');
    await page.waitForSelector('[data-notification-card] [data-target-card=""]', { timeout: 30_000 });
    assert.equal(await page.locator('[data-badge="notifications"]').count(), 0);
    assert.equal(await page.locator('[data-notification-card][data-type]').count(), 5);
    assert.match(await page.textContent('[data-notifications-header]'), /Notifications \(5\)/);
    await page.waitForFunction(() => document.querySelectorAll('[data-target-card=""]').length === 4);
    await page.waitForFunction(() => !document.querySelector('[data-notification-card] [data-placeholder]'), null, { timeout: 15_000 });
    await b.screenshot('notifications-tab');


    // Hide reactions: two cards go, the header says so.
    await page.getByRole('button', { name: 'Expand filters' }).click();
    await page.locator('[data-type-filter] input[data-type="reaction"]').uncheck();
    await page.waitForFunction(() => document.querySelectorAll('[data-notification-card][data-type]').length === 3);
    assert.equal(await page.locator('[data-notification-card][data-type="reaction"]').count(), 0);
    assert.match(await page.textContent('[data-showing]'), /^3 showing \(5 loaded\)/);
    assert.ok(await page.getByRole('button', { name: '✕ Show all types' }).isVisible());
    await b.screenshot('notifications-filtered');
    await page.getByRole('button', { name: 'Collapse filters' }).click();
    assert.match(await page.textContent('[data-notifications-header] h2'), /^Notifications \(5\) · 1 type hidden$/);

    // Dismiss the mention: its card turns into a blank with "undo", and the page's dismissal lists keep it.
    const mention = page.locator(`[data-notification-card="${events.mention.id}"]`);
    await mention.hover();
    await mention.getByRole('button', { name: 'Dismiss notification' }).click();
    await page.waitForFunction((id) => !document.querySelector(`[data-notification-card="${id}"][data-type]`), events.mention.id);

    // React to the reply from its card.
    const card = page.locator(`[data-notification-card="${events.reply.id}"]`);
    await card.getByRole('button', { name: 'React' }).click();
    await page.locator('[data-emoji-picker] .grid button').first().click();
    await card.locator('[data-own-reaction]').waitFor({ timeout: 15_000 });
    const [reaction] = published(7);
    assert.ok(reaction, 'a reaction reached the relay');
    assert.deepEqual(reaction.tags.filter((t) => t[0] !== 'client').map((t) => t.slice(0, 2)), [['e', events.reply.id], ['p', people[2].pk], ['k', '1']]);
    assert.match(reaction.tags[0][2], /^wss:\/\//);
    assert.equal(reaction.pubkey, user);
    await b.screenshot('notifications-reacted');

    // Seen: after a reload only the replies badge is left (its tab was not opened).
    await page.reload();
    await page.click('[data-tab="me"]');
    await page.waitForSelector('[data-badge="replies"]', { timeout: 30_000 });
    assert.equal(await page.locator('[data-badge="notifications"]').count(), 0);
    await page.click('[data-tab="replies"]');
    await page.waitForSelector(`[data-notification-card="${events.reply.id}"]`, { timeout: 30_000 });
    assert.equal(await page.locator('[data-badge="replies"]').count(), 0);
    assert.ok(await page.getByRole('button', { name: 'Reply to this conversation' }).isVisible());
    await b.screenshot('notifications-replies');

    // The mention is still dismissed after the reload (a blank until the board consolidates): it went into the
    // page's dismissal lists, not a mark of the pane's own.
    await page.click('[data-tab="notifications"]');
    await page.waitForSelector(`[data-notification-card="${events.repost.id}"][data-type]`, { timeout: 30_000 });
    assert.equal(await page.locator(`[data-notification-card="${events.mention.id}"][data-type]`).count(), 0);
    assert.equal(await page.getAttribute(`[data-notification-card="${events.mention.id}"]`, 'data-blank'), 'dismissed');
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});
