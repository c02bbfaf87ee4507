// What a note card shows about others, in Chromium on the built site: the
// zap total counts only receipts paid to the note's own recipients and
// signed by their lightning server (a receipt from an attacker's own
// server does not count, however large). Every relay the page opens is
// carried to one test relay of the rig; the lightning servers are answered
// by the browser's request routing; the user's key signs through a NIP-07
// stand-in. A zap-poll vote to a recipient whose lightning server does not
// zap is refused in the pay path, even while the dialog could not learn that
// in advance. Screenshots at 1280×800.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { carrySocketsTo, launchBrowser, startSite, webDir } from './rig.mjs';

const require = createRequire(join(webDir, 'package.json'));
const { finalizeEvent, generateSecretKey, getPublicKey, nip19 } = require('nostr-tools');
const rig = fileURLToPath(new URL('../rig/index.ts', import.meta.url));

const userSk = generateSecretKey();
const user = getPublicKey(userSk);
const key = () => {
  const sk = generateSecretKey();
  return { sk, pk: getPublicKey(sk) };
};
const fan = key();
const attacker = key();
const userServer = key();
const attackerServer = key();
const pollster = key();
const badger = key();
const famous = key();
const club = key();
const now = Math.floor(Date.now() / 1000);
const sign = (sk, t) => finalizeEvent({ tags: [], content: '', created_at: now - 600, ...t }, sk);

/** Lightning servers by host: who signs their receipts. */
const SERVERS = { 'pay.user.example': userServer.pk, 'pay.attacker.example': attackerServer.pk };

const mine = sign(userSk, { kind: 1, created_at: now - 1800, content: 'A note worth a few sats.' });
const zapPoll = sign(pollster.sk, {
  kind: 6969,
  created_at: now - 1200,
  content: 'Tea or coffee?',
  tags: [['poll_option', '0', 'Tea'], ['poll_option', '1', 'Coffee'], ['p', pollster.pk], ['value_minimum', '21']],
});

let makeInvoice;
/** A zap receipt on `note` paying `to`, asked for by `from`, signed by `server`. */
function receipt({ note, to, from, server, msats, comment = '' }) {
  const request = sign(from.sk, {
    kind: 9734,
    content: comment,
    tags: [['p', to], ['e', note.id], ['amount', String(msats)], ['relays', 'wss://relay.damus.io']],
  });
  return sign(server.sk, {
    kind: 9735,
    created_at: now - 300,
    tags: [['p', to], ['e', note.id], ['bolt11', makeInvoice(msats).invoice], ['description', JSON.stringify(request)]],
  });
}

/** Polls `check` every 50 ms until it holds (at most 15 s). */
async function waitUntil(check) {
  for (let i = 0; i < 300 && !check(); i++) await new Promise((ok) => setTimeout(ok, 50));
  assert.ok(check());
}

// Badges: a real award from a club, and a "Verified" badge of a famous
// issuer that the badger awarded to himself and put on his own list.
const IMG = 'https://image.nostr.build';
const clubAward = sign(club.sk, { kind: 8, tags: [['a', `30009:${club.pk}:member`], ['p', badger.pk]] });
const selfAward = sign(badger.sk, { kind: 8, tags: [['a', `30009:${famous.pk}:verified`], ['p', badger.pk]] });
const badgerNote = sign(badger.sk, { kind: 1, created_at: now - 900, content: '![a cat](https://image.nostr.build/cat.jpg)\n\nA **cat** worth a look, and ![a dog](https://pics.example.org/dog) too.' });
const foxNote = sign(userSk, { kind: 1, created_at: now - 700, content: 'Foxes are quick and clever.' });

const badgeEvents = [
  sign(badger.sk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Badger', banner: `${IMG}/banner.png` }) }),
  sign(famous.sk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Famous Issuer' }) }),
  sign(club.sk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Club' }) }),
  sign(famous.sk, { kind: 30009, tags: [['d', 'verified'], ['name', 'Verified'], ['image', `${IMG}/verified.png`]] }),
  sign(club.sk, { kind: 30009, tags: [['d', 'member'], ['name', 'Member'], ['image', `${IMG}/member.png`]] }),
  clubAward,
  selfAward,
  sign(badger.sk, {
    kind: 30008,
    tags: [['d', 'profile'], ['a', `30009:${famous.pk}:verified`], ['e', selfAward.id], ['a', `30009:${club.pk}:member`], ['e', clubAward.id]],
  }),
  badgerNote,
];

/** A 2×1 PNG, what the image proxy answers. */
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDAAAAHAQEAvJ3XUwAAAABJRU5ErkJggg==', 'base64');

let relay;
let site;
before(async () => {
  const mod = (await runnerImport(rig, { configFile: false, logLevel: 'error' })).module;
  makeInvoice = mod.makeInvoice;
  relay = await mod.startTestRelay({ name: 'engagement relay' });
  relay.seed(
    mine,
    // Paid to the user through the user's own server: counts.
    receipt({ note: mine, to: user, from: fan, server: userServer, msats: 2_100_000, comment: 'for the note' }),
    // The attacker's server pays the attacker "for" the user's note: never counts.
    receipt({ note: mine, to: attacker.pk, from: attacker, server: attackerServer, msats: 500_000_000 }),
    sign(userSk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Zap Taker', lud16: 'me@pay.user.example' }) }),
    sign(attacker.sk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Mallory', lud16: 'mallory@pay.attacker.example' }) }),
    sign(fan.sk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Fan' }) }),
    zapPoll,
    ...badgeEvents,
    foxNote,
    sign(pollster.sk, { kind: 0, created_at: now - 9000, content: JSON.stringify({ name: 'Pollster', lud16: 'polls@pay.plain.example' }) }),
  );
  site = await startSite();
});
after(async () => {
  await relay?.close();
  await site?.close();
});

/**
 * The site with the user signed in and every relay carried to the test
 * relay; `lnurl` logs the lightning requests (host and path). The plain
 * server (no zaps) drops every request until `plain.up` is set, so the zap
 * dialog cannot learn beforehand that it does not zap.
 */
async function open({ lnurl = [], path = '/', plain = { up: true }, stored = {}, requests = [] } = {}) {
  const b = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  const { context, page } = b;
  await carrySocketsTo(context, relay.url);
  await context.route(
    (url) => !url.href.startsWith(site.origin),
    (route) => {
      const url = new URL(route.request().url());
      requests.push(`${route.request().method()} ${url.href}`);
      if (route.request().headers().accept?.includes('application/nostr+json')) return route.fulfill({ json: {} });
      if (url.host === 'proxy.example') return route.fulfill({ contentType: 'image/png', body: PNG });
      if (url.host === 'pay.plain.example') {
        lnurl.push(`${url.host}${url.pathname}`);
        if (!plain.up) return route.abort();
        if (url.pathname === '/cb') return route.fulfill({ json: { pr: makeInvoice(21_000).invoice }, headers: { 'Access-Control-Allow-Origin': '*' } });
        return route.fulfill({
          json: { tag: 'payRequest', callback: `https://${url.host}/cb`, minSendable: 1000, maxSendable: 1e11, metadata: '[]', commentAllowed: 100 },
          headers: { 'Access-Control-Allow-Origin': '*' },
        });
      }
      if (url.pathname.startsWith('/.well-known/lnurlp/') && SERVERS[url.host]) {
        lnurl.push(url.host);
        return route.fulfill({
          json: { tag: 'payRequest', callback: `https://${url.host}/cb`, minSendable: 1000, maxSendable: 1e11, metadata: '[]', allowsNostr: true, nostrPubkey: SERVERS[url.host] },
          headers: { 'Access-Control-Allow-Origin': '*' },
        });
      }
      return route.abort();
    },
  );
  await page.exposeFunction('__testSign', (template) => finalizeEvent(template, userSk));
  await page.addInitScript(
    ({ pk, stored }) => {
      window.nostr = { getPublicKey: async () => pk, signEvent: (t) => window.__testSign(t) };
      if (!localStorage.getItem('sorvaline:login')) {
        for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
        localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
        localStorage.setItem('sorvaline:active-user-pubkey', pk);
        localStorage.setItem('sorvaline:onboarding-skipped', 'true');
      }
    },
    { pk: user, stored },
  );
  await page.goto(site.origin + path);
  return b;
}

test('the zap total of a card counts only receipts paid to the note and signed by its recipient\'s server', async () => {
  const lnurl = [];
  const b = await open({ lnurl });
  const { page } = b;
  try {
    const card = page.locator(`[data-note-card="${mine.id}"]`);
    await card.waitFor({ timeout: 30_000 });
    const total = card.locator('[data-zap-total]');
    await total.waitFor({ timeout: 30_000 });
    assert.equal(await total.getAttribute('data-zap-total'), '2100');
    assert.equal((await total.innerText()).trim(), '2.1k');
    // The attacker's server was never asked: its receipt names no recipient of the note.
    assert.deepEqual([...new Set(lnurl)], ['pay.user.example']);
    await total.hover();
    await page.getByText('for the note').waitFor({ timeout: 10_000 });
    await card.screenshot({ path: (await import('./rig.mjs')).shotPath('engagement-zap-total') });
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});

test('a zap-poll vote to a server that does not zap is refused when paying, not paid as a plain payment', async () => {
  const lnurl = [];
  const plain = { up: false };
  const b = await open({ lnurl, path: `/${nip19.neventEncode({ id: zapPoll.id, author: pollster.pk })}`, plain });
  const { page } = b;
  try {
    const card = page.locator(`[data-note-card="${zapPoll.id}"]`);
    await card.getByText('Tea or coffee?').waitFor({ timeout: 30_000 });
    await card.getByRole('button', { name: 'Tea' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Send sats to Pollster').waitFor({ timeout: 15_000 });
    // Both look-ups of the server failed, the card's (its zap signer) and the dialog's own, so the dialog offers the payment.
    await waitUntil(() => lnurl.length >= 2);
    plain.up = true;
    const pay = dialog.getByRole('button', { name: 'Pay with any wallet' });
    await pay.waitFor();
    assert.equal(await pay.isEnabled(), true);
    await pay.click();
    await dialog.getByText("This recipient's lightning address doesn't support zaps, so a vote cannot be counted.").first().waitFor({ timeout: 15_000 });
    assert.equal(await dialog.getByText('Scan with any Lightning wallet', { exact: false }).count(), 0);
    assert.ok(!lnurl.includes('pay.plain.example/cb'), 'no invoice was asked for');
    await page.screenshot({ path: (await import('./rig.mjs')).shotPath('engagement-poll-refused') });
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});

const PROXY = 'https://proxy.example/img?u={url}';
const proxied = (url) => PROXY.replace('{url}', encodeURIComponent(url));

/** Opens the badger's note and his profile view from its name. */
async function badgerProfile(b) {
  const { page } = b;
  const card = page.locator(`[data-note-card="${badgerNote.id}"]`);
  await card.getByRole('heading', { name: 'Badger' }).waitFor({ timeout: 30_000 });
  await card.getByRole('heading', { name: 'Badger' }).click();
  const view = page.getByRole('dialog', { name: 'User profile' });
  await view.waitFor({ timeout: 15_000 });
  await view.getByText('Member').waitFor({ timeout: 30_000 });
  return { card, view };
}

test('the profile view shows only badges their issuer awarded; banner and badge images go through the image proxy', async () => {
  const requests = [];
  const b = await open({ path: `/${nip19.neventEncode({ id: badgerNote.id, author: badger.pk })}`, stored: { 'sorvaline:image-proxy-template': PROXY }, requests });
  try {
    const { view } = await badgerProfile(b);
    const section = view.locator('section', { has: b.page.getByRole('heading', { name: 'Badges' }) });
    assert.deepEqual(await section.locator('li').allInnerTexts(), ['Member']);
    assert.equal(await view.getByText('Verified').count(), 0);
    const sources = await view.locator('img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src')));
    assert.ok(sources.includes(proxied(`${IMG}/banner.png`)), `banner through the proxy: ${sources}`);
    assert.ok(sources.includes(proxied(`${IMG}/member.png`)), `badge image through the proxy: ${sources}`);
    assert.ok(!requests.some((r) => r.includes('//image.nostr.build/')), 'nothing was fetched from the media host itself');
    await section.getByText('Member').click();
    await b.page.getByText('Issued by Club').waitFor({ timeout: 15_000 });
    await b.screenshot('engagement-badges');
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});

test('"Text only" loads no banner and no badge image; "Balanced" withholds a Markdown image and sizes it through the proxy', async () => {
  const path = `/${nip19.neventEncode({ id: badgerNote.id, author: badger.pk })}`;
  const textOnly = await open({ path, stored: { 'sorvaline:enhancements-mode': 'text-only' } });
  try {
    const { view } = await badgerProfile(textOnly);
    assert.equal(await view.locator('img').count(), 0);
    await textOnly.screenshot('engagement-text-only-profile');
  } finally {
    await textOnly.close();
  }

  const requests = [];
  const balanced = await open({ path, stored: { 'sorvaline:enhancements-mode': 'data-saver', 'sorvaline:image-proxy-template': PROXY }, requests });
  try {
    const card = balanced.page.locator(`[data-note-card="${badgerNote.id}"]`);
    await card.locator('[data-markdown]').waitFor({ timeout: 30_000 });
    // Both images wait for a click: the note image and the one inside the Markdown.
    const bars = card.getByRole('button', { name: 'Click to load image' });
    await bars.nth(1).waitFor({ timeout: 15_000 });
    assert.equal(await bars.count(), 2);
    assert.equal(await card.locator('img').count(), 0);
    await bars.nth(1).click();
    await bars.nth(0).click();
    // The proxy is not a known media host: both sizes are unknown, and the media host is never asked.
    await balanced.page.waitForFunction((id) => document.querySelectorAll(`[data-note-card="${id}"] [data-gate="unknown"]`).length === 2, badgerNote.id, { timeout: 15_000 });
    assert.ok(!requests.some((r) => r.includes('//image.nostr.build/') || r.includes('//pics.example.org/')), `no request to the media hosts: ${requests}`);
    await card.locator('[data-markdown]').getByRole('button', { name: 'Load anyway' }).click();
    assert.equal(await card.locator('[data-markdown] img').getAttribute('src'), proxied('https://pics.example.org/dog'));
    await card.screenshot({ path: (await import('./rig.mjs')).shotPath('engagement-markdown-withheld') });
    assert.deepEqual(balanced.errors, []);
  } finally {
    await balanced.close();
  }
});

test('a repost from a card: the dialog names the author, the card counts it and marks its button, and Me shows it as reposted', async () => {
  const b = await open();
  const { page } = b;
  try {
    const card = page.locator(`[data-note-card="${foxNote.id}"]`);
    await card.getByText('Foxes are quick and clever.').waitFor({ timeout: 30_000 });
    const button = card.getByRole('button', { name: 'Repost' });
    assert.equal(await button.getAttribute('aria-pressed'), null);
    await button.click();
    const dialog = page.getByRole('alertdialog');
    await dialog.locator('[data-repost-author]').getByText('Zap Taker').waitFor({ timeout: 15_000 });
    assert.ok(!(await dialog.innerText()).includes(user.slice(0, 12)), 'the author is named, not shown as a key');
    await b.screenshot('engagement-repost-dialog');
    await dialog.getByRole('button', { name: 'Repost', exact: true }).click();
    await page.getByText('Reposted', { exact: true }).first().waitFor({ timeout: 15_000 });
    await dialog.waitFor({ state: 'detached', timeout: 10_000 });
    assert.equal(await button.getAttribute('aria-pressed'), 'true');
    const count = card.locator('[data-engagement]');
    await count.waitFor({ timeout: 10_000 });
    assert.equal((await count.innerText()).trim(), '1');
    const repost = relay.received.map((m) => m.message).find((m) => m[0] === 'EVENT' && m[1].kind === 6)?.[1];
    assert.ok(repost, 'the repost reached the relay');
    assert.equal(repost.pubkey, user);
    await b.screenshot('engagement-reposted-card');

    // On Me the user's own repost keeps its header (after a reload it comes from the relays).
    await page.reload();
    const mineCard = page.locator(`[data-note-card="${repost.id}"]`);
    await mineCard.locator('[data-relation="repost"]').getByText('reposted').waitFor({ timeout: 30_000 });
    await mineCard.getByText('Foxes are quick and clever.').waitFor();
    await b.screenshot('engagement-me-repost');
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});
