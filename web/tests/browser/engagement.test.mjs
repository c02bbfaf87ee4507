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
import { launchBrowser, startSite, webDir } from './rig.mjs';

const require = createRequire(join(webDir, 'package.json'));
const { WebSocket } = require('ws');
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
async function open(lnurl, path = '/', plain = { up: true }) {
  const b = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  const { context, page } = b;
  await context.routeWebSocket(/^wss?:\/\//, (ws) => {
    const upstream = new WebSocket(relay.url);
    const queued = [];
    upstream.on('open', () => queued.splice(0).forEach((m) => upstream.send(m)));
    upstream.on('message', (data) => ws.send(String(data)));
    upstream.on('close', () => ws.close());
    upstream.on('error', () => ws.close());
    ws.onMessage((m) => (upstream.readyState === WebSocket.OPEN ? upstream.send(String(m)) : queued.push(String(m))));
    ws.onClose(() => upstream.close());
  });
  await context.route(
    (url) => !url.href.startsWith(site.origin),
    (route) => {
      const url = new URL(route.request().url());
      if (route.request().headers().accept?.includes('application/nostr+json')) return route.fulfill({ json: {} });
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
    ({ pk }) => {
      window.nostr = { getPublicKey: async () => pk, signEvent: (t) => window.__testSign(t) };
      if (!localStorage.getItem('sorvaline:login')) {
        localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
        localStorage.setItem('sorvaline:active-user-pubkey', pk);
        localStorage.setItem('sorvaline:onboarding-skipped', 'true');
      }
    },
    { pk: user },
  );
  await page.goto(site.origin + path);
  return b;
}

test('the zap total of a card counts only receipts paid to the note and signed by its recipient\'s server', async () => {
  const lnurl = [];
  const b = await open(lnurl);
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
  const b = await open(lnurl, `/${nip19.neventEncode({ id: zapPoll.id, author: pollster.pk })}`, plain);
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
