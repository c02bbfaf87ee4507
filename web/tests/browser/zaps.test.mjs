// Zaps and profiles in Chromium: a zap by QR code (the LNURL stub gets a
// signed zap request), a zap and a scanned invoice paid through a wallet
// service on a test relay, a QR read from generated PNGs (normal and
// inverted), the camera path with Chromium's fake video device fed a QR
// video (normal and inverted), and the profile view with its NIP-05 check
// against a loopback domain. Screenshots of the dialogs.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { CHROMIUM, makeTestCertificates, shotPath, webDir } from './rig.mjs';

const require = createRequire(join(webDir, 'package.json'));
const { chromium } = require('playwright-core');
const QRCode = require('qrcode');
const { finalizeEvent, generateSecretKey, getPublicKey, verifyEvent } = require('nostr-tools');
const fixtureDir = resolve(webDir, 'dist-zaps-fixture');
const rig = (name) => fileURLToPath(new URL(`../rig/${name}`, import.meta.url));
const load = async (name) => (await runnerImport(rig(name), { configFile: false, logLevel: 'error' })).module;

let work;
let site;
let lnurl;
let relay;
let wallet;
let context;
let page;
const author = getPublicKey(generateSecretKey());
const AUTHOR_SK = generateSecretKey();
const authorPk = getPublicKey(AUTHOR_SK);

before(async () => {
  if (!existsSync(join(fixtureDir, 'index.html'))) throw new Error('no zaps test page (run: vite build --config tests/browser/zaps-fixture/vite.config.ts)');
  work = mkdtempSync(join(tmpdir(), 'sorv-zaps-'));
  const certs = makeTestCertificates(work);
  const tls = { key: certs.key, cert: certs.cert };
  const { startLnurlStub } = await load('lnurlStub.ts');
  const { startTestRelay, startStubServer } = await load('index.ts');
  const { startNwcWallet } = await load('nwcWallet.ts');
  lnurl = await startLnurlStub({ publicHost: 'pay.zaps.test', tls });
  lnurl.server.route('/banner.png', { headers: { 'Content-Type': 'image/png' }, body: await QRCode.toBuffer('banner', { width: 600, color: { dark: '#3355aa', light: '#ddeeff' } }) });
  relay = await startTestRelay({ tls, name: 'wallet relay' });
  wallet = await startNwcWallet(relay.url.replace('127.0.0.1', 'localhost'), 'nip44', certs.ca);
  // The site itself: the fixture over plain http on localhost (a secure context).
  const { readFileSync, statSync } = await import('node:fs');
  site = await startStubServer();
  site.route('*', (req) => {
    let file = join(fixtureDir, req.path);
    if (!file.startsWith(fixtureDir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) file = join(fixtureDir, 'index.html');
    const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : 'text/html';
    return { headers: { 'Content-Type': type }, body: readFileSync(file) };
  });
  ({ context, page } = await openPage('profile'));
});

/** A fresh browser profile on the test page; NIP-05 domains (port 443) reach the LNURL stub. */
async function openPage(dir, extraArgs = []) {
  const ctx = await chromium.launchPersistentContext(join(work, dir), {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      `--host-resolver-rules=MAP id.zaps.test 127.0.0.1:${lnurl.server.port}, MAP *.test 127.0.0.1, EXCLUDE localhost`, ...extraArgs],
    ignoreHTTPSErrors: true,
    viewport: { width: 1280, height: 800 },
  });
  const p = ctx.pages()[0] ?? (await ctx.newPage());
  await p.goto(`http://localhost:${site.port}/`);
  await p.evaluate(() => window.__zaps.ready);
  return { context: ctx, page: p };
}

after(async () => {
  await context?.close().catch(() => {});
  wallet?.close();
  await relay?.close();
  await lnurl?.close();
  await site?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const note = () => finalizeEvent({ kind: 1, created_at: Math.floor(Date.now() / 1000) - 60, tags: [], content: 'a note worth zapping' }, AUTHOR_SK);

test('zap by QR code: a signed zap request reaches the server and the invoice is shown', async () => {
  const lud16 = `alice@pay.zaps.test:${lnurl.server.port}`;
  await page.evaluate(([pk, lud16]) => window.__zaps.seedProfile(pk, { name: 'Alice', lud16 }), [authorPk, lud16]);
  await page.evaluate((n) => window.__zaps.show({ what: 'zap', note: n }), note());
  await page.getByText('Send sats to Alice').waitFor();
  await page.getByRole('button', { name: '1k' }).click();
  await page.getByRole('button', { name: 'Pay with any wallet' }).click();
  await page.getByAltText('Lightning invoice for 1000 sats').waitFor();
  await page.screenshot({ path: shotPath('zap-dialog-qr') });
  const issued = lnurl.issued.at(-1);
  assert.equal(issued.msats, 1_000_000);
  assert.ok(verifyEvent(issued.zapRequest));
  assert.equal(issued.zapRequest.pubkey, await page.evaluate(() => window.__zaps.userPubkey));
  assert.deepEqual(issued.zapRequest.tags.find((t) => t[0] === 'amount'), ['amount', '1000000']);
  await page.keyboard.press('Escape');
});

test('zap through wallet connect: the wallet service is asked to pay the invoice', async () => {
  await page.evaluate((uri) => window.__zaps.setWallet(uri), wallet.uri(`wss://wallet.zaps.test:${relay.port}`));
  await page.evaluate((n) => window.__zaps.show({ what: 'zap', note: n }), note());
  const zapButton = page.getByRole('button', { name: 'Zap 21 sats' });
  await zapButton.waitFor();
  await page.screenshot({ path: shotPath('zap-dialog') });
  await zapButton.click();
  await page.getByText('Zap sent!', { exact: true }).waitFor({ timeout: 30_000 });
  assert.equal(wallet.calls.length, 1);
  assert.equal(wallet.calls[0].encryption, 'nip44_v2');
  assert.equal(wallet.calls[0].invoice, lnurl.issued.at(-1).invoice);
});

test('scan to zap: an inverted QR in a PNG is read and paid', async () => {
  const invoice = (await load('bolt11.ts')).makeInvoice(1_000_000).invoice;
  const inverted = join(work, 'inverted.png');
  writeFileSync(inverted, await QRCode.toBuffer(`lightning:${invoice.toUpperCase()}`, { width: 400, margin: 4, color: { dark: '#ffffff', light: '#000000' } }));
  const before = wallet.calls.length;
  await page.evaluate(() => window.__zaps.show({ what: 'scan' }));
  await page.getByText('Point the camera at a Lightning QR code.').waitFor();
  await page.locator('input[type=file]').setInputFiles(inverted);
  await page.getByText('This invoice sets its own amount.').waitFor();
  await page.getByText(/Invoice for 1,000 sats/).waitFor();
  await page.screenshot({ path: shotPath('scan-to-zap') });
  await page.getByRole('button', { name: 'Pay 1000 sats' }).click();
  await page.getByText('Payment sent', { exact: true }).waitFor({ timeout: 30_000 });
  assert.equal(wallet.calls.length, before + 1);
  assert.equal(wallet.calls.at(-1).invoice, invoice);
});

test('scan to zap with the camera: a QR video, normal and inverted, is read from the fake device', async () => {
  const invoice = (await load('bolt11.ts')).makeInvoice(2_000_000).invoice;
  for (const [name, color] of [['qr', { dark: '#000000', light: '#ffffff' }], ['qr-inverted', { dark: '#ffffff', light: '#000000' }]]) {
    const png = join(work, `${name}.png`);
    const video = join(work, `${name}.y4m`);
    writeFileSync(png, await QRCode.toBuffer(`lightning:${invoice}`, { width: 480, margin: 4, color }));
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-loop', '1', '-i', png, '-t', '1', '-r', '5',
      '-vf', 'pad=640:480:(ow-iw)/2:(oh-ih)/2:color=gray', '-pix_fmt', 'yuv420p', video]);
    const cam = await openPage(`camera-${name}`, ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
      `--use-file-for-fake-video-capture=${video}`]);
    try {
      await cam.page.evaluate((uri) => window.__zaps.setWallet(uri), wallet.uri(`wss://wallet.zaps.test:${relay.port}`));
      await cam.page.evaluate(() => window.__zaps.show({ what: 'scan' }));
      await cam.page.getByText('This invoice sets its own amount.').waitFor({ timeout: 15_000 });
      await cam.page.getByText(/Invoice for 2,000 sats/).waitFor();
      assert.ok(await cam.page.getByRole('button', { name: 'Pay 2000 sats' }).isVisible());
      if (name === 'qr') await cam.page.screenshot({ path: shotPath('scan-to-zap-camera') });
    } finally {
      await cam.context.close();
    }
  }
});

test('profile view: banner, names, verified NIP-05, about links, website and the actions', async () => {
  lnurl.server.route('/.well-known/nostr.json', (req) => ({
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ names: req.query.get('name') === '_' ? { _: author } : {} }),
  }));
  await page.evaluate(([pk, port]) => window.__zaps.seedProfile(pk, {
    display_name: 'Bob the Builder', name: 'bob', nip05: '_@id.zaps.test', about: 'Building things. #nostr fan.',
    website: 'https://bob.example.com/', lud16: 'bob@pay.example.com', banner: `https://pay.zaps.test:${port}/banner.png`,
  }), [author, lnurl.server.port]);
  await page.evaluate((pk) => window.__zaps.show({ what: 'profile', pubkey: pk }), author);
  const dialog = page.getByRole('dialog', { name: 'User profile' });
  await dialog.getByText('Bob the Builder').waitFor();
  await dialog.getByText('bob.example.com', { exact: true }).first().waitFor();
  await dialog.locator('[data-nip05="verified"]').getByText('id.zaps.test').waitFor({ timeout: 15_000 });
  assert.equal(await dialog.getByRole('link', { name: '#nostr' }).getAttribute('href'), '/t/nostr');
  assert.ok(await dialog.getByRole('button', { name: 'Follow' }).isVisible());
  const banner = dialog.locator('img').first();
  await banner.waitFor();
  assert.match(await banner.getAttribute('src'), /banner\.png/);
  await page.waitForFunction(() => [...document.images].every((i) => i.complete));
  await page.screenshot({ path: shotPath('profile-view') });
});
