// A thread opened from a note card in Chromium: the built site shows a note
// found on its hint relay, a click on the card opens the thread dialog with
// the replies gathered from the relays, a narrow window gets the drawer, and
// a reload reopens the thread. The relays are test relays reached under the
// default relays' names through the browser's host mapping.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { CHROMIUM, makeTestCertificates, shotPath, startSite, webDir } from './rig.mjs';

const require = createRequire(join(webDir, 'package.json'));
const { chromium } = require('playwright-core');
const { finalizeEvent, generateSecretKey, getPublicKey, nip19 } = require('nostr-tools');

// Every name the page may read from goes to the one test relay.
const MAPPED = ['relay.damus.io', 'nos.lol', 'relay.primal.net', 'relay.nostr.band', 'nostr.wine', 'purplepag.es', 'hint.test'];

let site;
let relay;
let work;
let profile;
let context;
let page;
const errors = [];

const alice = generateSecretKey();
const bob = generateSecretKey();
let t = Math.floor(Date.now() / 1000) - 3_600;
const sign = (key, fields) => finalizeEvent({ kind: 1, tags: [], content: '', created_at: t++, ...fields }, key);
const root = sign(alice, { content: 'Root of the test thread' });
const reply = sign(bob, { content: 'A reply from Bob', tags: [['e', root.id, '', 'root'], ['p', getPublicKey(alice)]] });
const deeper = sign(alice, { content: 'Alice answers Bob', tags: [['e', root.id, '', 'root'], ['e', reply.id, '', 'reply']] });

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'sorv-thread-'));
  const certs = makeTestCertificates(work);
  const { module } = await runnerImport(fileURLToPath(new URL('../rig/relay.ts', import.meta.url)), { configFile: false, logLevel: 'error' });
  relay = await module.startTestRelay({ tls: { key: certs.key, cert: certs.cert } });
  relay.seed(
    root, reply, deeper,
    sign(alice, { kind: 0, content: JSON.stringify({ name: 'Alice' }) }),
    sign(bob, { kind: 0, content: JSON.stringify({ display_name: 'Bob B.' }) }),
  );
  site = await startSite();
  profile = mkdtempSync(join(tmpdir(), 'sorv-thread-browser-'));
  const rules = ['MAP *.test 127.0.0.1', ...MAPPED.map((h) => `MAP ${h} 127.0.0.1:${relay.port}`)].join(', ');
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--host-resolver-rules=${rules}`],
    ignoreHTTPSErrors: true,
    viewport: { width: 1280, height: 800 },
    timeout: 60_000,
  });
  page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e) => errors.push(e.message));
});

after(async () => {
  await context?.close().catch(() => undefined);
  await relay?.close();
  await site?.close();
  for (const dir of [profile, work]) if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a click on a note card opens its thread with the replies', async () => {
  const code = nip19.neventEncode({ id: root.id, relays: [`wss://hint.test:${relay.port}`], author: getPublicKey(alice) });
  await page.goto(`${site.origin}/${code}`);
  const card = page.locator(`[data-note-card="${root.id}"]`);
  await card.getByText('Root of the test thread').waitFor({ timeout: 30_000 });
  await card.getByText('Alice').first().waitFor({ timeout: 15_000 });
  await card.screenshot({ path: shotPath('thread-card') });
  await card.getByText('Root of the test thread').click();
  const dialog = page.locator('[data-thread-dialog="dialog"]');
  await dialog.waitFor({ timeout: 10_000 });
  await dialog.getByText('Alice answers Bob').waitFor({ timeout: 30_000 });
  assert.equal((await dialog.locator('[data-thread-view] h2').innerText()).replace(/\s+/g, ' '), 'Thread (2 replies)');
  const depths = await dialog.locator('[data-thread-row]').evaluateAll((rows) => rows.map((r) => [r.textContent.includes('Bob') && !r.textContent.includes('answers') ? 'reply' : r.textContent.includes('answers') ? 'deeper' : 'root', r.getAttribute('data-depth')]));
  assert.deepEqual(Object.fromEntries(depths), { root: '0', reply: '1', deeper: '2' });
  assert.equal(await page.evaluate(() => sessionStorage.getItem('sorvaline:open-thread')), root.id);
  await dialog.getByText('Bob B.').first().waitFor({ timeout: 15_000 });
  await page.screenshot({ path: shotPath('thread-dialog') });

  // A reload reopens the thread.
  await page.reload();
  await page.locator('[data-thread-dialog]').getByText('Alice answers Bob').waitFor({ timeout: 30_000 });

  // A narrow window gets the bottom drawer.
  await page.setViewportSize({ width: 420, height: 800 });
  await page.locator('[data-thread-dialog="drawer"]').waitFor({ timeout: 10_000 });
  await page.screenshot({ path: shotPath('thread-drawer') });
  await page.keyboard.press('Escape');
  await page.locator('[data-thread-dialog]').waitFor({ state: 'detached', timeout: 10_000 });
  assert.equal(await page.evaluate(() => sessionStorage.getItem('sorvaline:open-thread')), null);
  assert.deepEqual(errors, []);
});
