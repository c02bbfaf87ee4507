// Backups in Chromium with two browsers (two devices, each with its own real
// IndexedDB): device A saves through the backup menu to Blossom stubs and the
// test relay, device B signs in with the same key and gets A's boards; the
// local file is downloaded on A and uploaded on B.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { createRequire } from 'node:module';
import { CHROMIUM, makeTestCertificates, shotPath, startSite, webDir } from './rig.mjs';

const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

/**
 * A browser whose every host name resolves to loopback: the stubs answer the
 * ".test" names, and the built-in relays fail at once instead of waiting out
 * their time limits.
 */
async function launchDevice() {
  const profile = mkdtempSync(join(tmpdir(), 'sorv-backup-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP * 127.0.0.1, EXCLUDE localhost',
    ],
    ignoreHTTPSErrors: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
    timeout: 60_000,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    page,
    screenshot: (name) => page.screenshot({ path: shotPath(name) }),
    async close() {
      await context.close().catch(() => undefined);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

let work;
let site;
let relay;
const stubs = [];
const devices = [];
let nsec;
let pubkey;

const rig = async (file) =>
  (await runnerImport(fileURLToPath(new URL(`../rig/${file}`, import.meta.url)), { configFile: false, logLevel: 'error' })).module;

/** Writes keys straight into the page's store (a device that already holds them). */
async function putKeys(page, entries) {
  await page.evaluate(
    (entries) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('sorvaline');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('kv', 'readwrite');
          for (const [k, v] of Object.entries(entries)) tx.objectStore('kv').put(v, k);
          tx.oncomplete = () => resolve(undefined);
          tx.onerror = () => reject(tx.error);
        };
      }),
    entries,
  );
}

async function getKey(page, key) {
  return page.evaluate(
    (key) =>
      new Promise((resolve) => {
        const open = indexedDB.open('sorvaline');
        open.onsuccess = () => {
          const req = open.result.transaction('kv').objectStore('kv').get(key);
          req.onsuccess = () => resolve(req.result ?? null);
        };
      }),
    key,
  );
}

async function login(page) {
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  await page.getByText('Not recommended').click();
  await page.getByRole('button', { name: 'Log in with nsec' }).click();
  await page.getByLabel('Secret key (nsec)').fill(nsec);
  await page.getByRole('button', { name: 'Log in with nsec' }).click();
  await page.getByTitle('Backup & Restore').waitFor({ timeout: 30_000 });
}

async function notice(page, title) {
  await page.getByText(title).first().waitFor({ timeout: 60_000 });
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'sorv-backup-'));
  const certs = makeTestCertificates(work);
  const tls = { key: certs.key, cert: certs.cert };
  relay = await (await rig('relay.ts')).startTestRelay({ tls });
  const blossom = await rig('blossomBackupStub.ts');
  for (let i = 0; i < 3; i++) stubs.push(await blossom.startBlossomBackupStub({ tls }));
  const { generateSecretKey, getPublicKey, nip19 } = await import('nostr-tools');
  const sk = generateSecretKey();
  nsec = nip19.nsecEncode(sk);
  pubkey = getPublicKey(sk);
  site = await startSite();
  for (let i = 0; i < 2; i++) devices.push(await launchDevice());
});

after(async () => {
  for (const d of devices) await d.close();
  for (const s of stubs) await s.close();
  await relay?.close();
  await site?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

function deviceSettings() {
  const port = new URL(relay.url).port;
  return {
    'sorvaline:app-config': JSON.stringify({
      theme: 'light',
      relayMetadata: { relays: [{ url: `wss://relay.backup.test:${port}`, read: true, write: true }], updatedAt: 1 },
    }),
    'sorvaline:blossom-servers': JSON.stringify(stubs.map((s, i) => `https://blossom${i}.test:${new URL(s.origin).port}`)),
  };
}

test('a board saved on one device arrives on the other; the local file goes across too', async () => {
  const [a, b] = devices;
  await login(a.page);
  await putKeys(a.page, {
    ...deviceSettings(),
    'nostr-custom-feeds': JSON.stringify([{ id: 'board-1', title: 'Shared board' }]),
    'dismissed-notes': JSON.stringify(['d1', 'd2']),
  });
  await a.page.reload({ waitUntil: 'load' });
  await a.page.getByTitle('Backup & Restore').click();
  const t0 = Date.now();
  await a.page.getByRole('menuitem', { name: 'Save Now' }).click();
  await notice(a.page, /^Saved$/);
  console.log(`# save took ${Date.now() - t0} ms`);
  assert.equal(stubs.reduce((n, s) => n + s.puts(), 0), 3);
  assert.ok(relay.events().some((e) => e.kind === 30078 && e.pubkey === pubkey));
  await a.page.getByTitle('Backup & Restore').click();
  await a.page.getByRole('menuitem', { name: 'Backup & Restore' }).click();
  await a.page.getByRole('heading', { name: 'Autosave History' }).waitFor();
  await a.screenshot('backup-restore-dialog');
  // The same dialog in the dark theme: its frame follows the theme's colours.
  await a.page.evaluate(() => document.documentElement.classList.replace('light', 'dark') || document.documentElement.classList.add('dark'));
  const dialog = a.page.getByRole('dialog', { name: 'Backup & Restore' });
  const dialogBg = await dialog.evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.notEqual(dialogBg, 'rgb(255, 255, 255)');
  await a.screenshot('backup-restore-dialog-dark');
  await a.page.evaluate(() => document.documentElement.classList.replace('dark', 'light'));
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });

  // Device B: the same account on an empty device restores automatically.
  await login(b.page);
  await putKeys(b.page, { ...deviceSettings(), [`sorvaline:backup-checked:${pubkey}`]: 'false' });
  await b.page.reload({ waitUntil: 'load' });
  let boards = null;
  for (let i = 0; i < 60 && !boards?.includes('Shared board'); i++) {
    await b.page.waitForTimeout(500);
    boards = await getKey(b.page, 'nostr-custom-feeds');
  }
  assert.match(String(boards), /Shared board/);
  console.log(`# device B had the board after ${Date.now() - t0} ms`);

  // The local file: downloaded on A, uploaded on B after B dropped a note.
  await a.page.getByTitle('Backup & Restore').click();
  await a.page.getByRole('menuitem', { name: 'Local File Backup' }).click();
  const [download] = await Promise.all([a.page.waitForEvent('download'), a.page.getByRole('button', { name: 'Download File' }).click()]);
  assert.match(download.suggestedFilename(), /^sorvalines-backup-\d{4}-\d{2}-\d{2}\.json$/);
  const file = join(work, download.suggestedFilename());
  await download.saveAs(file);
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).settings['dismissed-notes'], '["d1","d2"]');
  await b.page.getByTitle('Backup & Restore').click();
  await b.page.getByRole('menuitem', { name: 'Local File Backup' }).click();
  await b.page.getByTestId('backup-file-input').setInputFiles(file);
  await notice(b.page, /^Restored \d+ settings$/);
  assert.equal(await getKey(b.page, 'dismissed-notes'), '["d1","d2"]');
});

test('a device with data of its own merges a newer backup from the other device', async () => {
  const [a, b] = devices;
  // B (signed in by the test above) dismisses a note of its own.
  await putKeys(b.page, { 'dismissed-notes': JSON.stringify(['d1', 'd2', 'b-only']) });
  await b.page.reload({ waitUntil: 'load' });
  await b.page.getByTitle('Backup & Restore').waitFor({ timeout: 30_000 });

  // A adds a second board and saves it.
  const boards = [{ id: 'board-1', title: 'Shared board' }, { id: 'board-2', title: 'Second board' }];
  await putKeys(a.page, { 'nostr-custom-feeds': JSON.stringify(boards) });
  await a.page.reload({ waitUntil: 'load' });
  await a.page.getByTitle('Backup & Restore').click();
  await a.page.getByRole('menuitem', { name: 'Save Now' }).click();
  await notice(a.page, /^Saved$/);

  await b.page.getByTitle('Backup & Restore').click();
  await b.page.getByRole('menuitem', { name: 'Sync from another device' }).click();
  // Background sync may have merged it a moment earlier; either way B must hold both.
  await notice(b.page, /^(Synced|Already in sync)$/).catch(async (e) => {
    console.log('# B shows:', (await b.page.locator('body').innerText()).slice(0, 3000));
    throw e;
  });
  const feeds = JSON.parse(String(await getKey(b.page, 'nostr-custom-feeds')));
  assert.deepEqual(feeds.map((f) => f.title).sort(), ['Second board', 'Shared board']);
  const dismissed = JSON.parse(String(await getKey(b.page, 'dismissed-notes')));
  assert.ok(dismissed.includes('b-only'), `B kept its own dismissal: ${dismissed}`);
});
