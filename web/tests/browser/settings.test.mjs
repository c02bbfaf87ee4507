// The settings' "Relays & Servers" menu in Chromium, signed in through an
// extension with a relay of its own (wss under a ".test" name with the test
// CA): "Relays" opens the Advanced dialog on the user's relay list with its
// health, "Blossom Servers" on the media servers. Screenshots go to the
// artefacts folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { launchBrowser, makeTestCertificates, startNoteRelay, startSite } from './rig.mjs';

const productModule = async (path) => (await runnerImport(fileURLToPath(new URL(path, import.meta.url)), { configFile: false, logLevel: 'error' })).module;
// The health check's limits and the relays it probes besides the user's own, as the product has them.
const { PROBE_TIMEOUT_MS, PROBES_AT_ONCE } = await productModule('../../src/relay/relayHealth.ts');
const { DEFAULT_RELAYS, INDEXER_RELAYS } = await productModule('../../src/relay/relaySets.ts');

const { finalizeEvent, generateSecretKey, getPublicKey } = await import('nostr-tools');

const sk = generateSecretKey();
const pk = getPublicKey(sk);

let dir;
let site;
let relay;
let relayUrl;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-settings-'));
  const certs = makeTestCertificates(dir);
  relay = await startNoteRelay(certs, { name: 'settings test relay', limitation: { max_limit: 500 } });
  relayUrl = `wss://relay-r.test:${relay.port}`;
  site = await startSite();
});
after(async () => {
  await relay?.close();
  await site?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function open() {
  const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  const { page } = browser;
  await page.exposeFunction('__testSign', (e) => {
    const signed = finalizeEvent(e, sk);
    return { id: signed.id, pubkey: signed.pubkey, created_at: signed.created_at, kind: signed.kind, tags: signed.tags, content: signed.content, sig: signed.sig };
  });
  await page.addInitScript(
    ({ pk, relayUrl }) => {
      window.nostr = { getPublicKey: async () => pk, signEvent: (e) => window.__testSign(e) };
      if (localStorage.getItem('sorvaline:login')) return;
      localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
      localStorage.setItem('sorvaline:active-user-pubkey', pk);
      localStorage.setItem(`sorvaline:backup-checked:${pk}`, '1');
      localStorage.setItem('sorvaline:relay-cache', JSON.stringify({ v: 2, write: { [pk]: [relayUrl] }, read: { [pk]: [relayUrl] } }));
      localStorage.setItem(
        'sorvaline:app-config',
        JSON.stringify({ relayMetadata: { relays: [{ url: relayUrl, read: true, write: true }], updatedAt: Math.floor(Date.now() / 1000) } }),
      );
      localStorage.setItem('sorvaline:blossom-servers', JSON.stringify(['https://media.example.org/']));
    },
    { pk, relayUrl },
  );
  await page.goto(site.origin + '/');
  return browser;
}

/** Settings → "Relays & Servers" → the item, answering the dialog. */
async function openFromMenu(b, item, shot) {
  const { page } = b;
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('menuitem', { name: 'Relays & Servers' }).hover();
  const sub = page.getByRole('menu', { name: 'Relays & Servers' });
  await sub.waitFor();
  if (shot) await b.screenshot(shot);
  await sub.getByRole('menuitem', { name: item }).click();
  return page.getByRole('dialog', { name: 'Advanced' });
}

test('Settings → "Relays & Servers" opens the relays and the Blossom servers', async () => {
  const b = await open();
  const { page } = b;
  try {
    const relays = await openFromMenu(b, 'Relays', 'settings-relays-and-servers-menu');
    await relays.getByRole('heading', { name: 'Relays', exact: true }).waitFor();
    await relays.getByText('Your Relays (NIP-65)').waitFor();
    const mine = relays.locator('li').filter({ hasText: relayUrl });
    await mine.waitFor();
    await relays.getByRole('button', { name: 'Check' }).click();
    // The check probes the user's relay, then the default relays and the indexer, a group at a time, each probe
    // within its limit; the user's relay is in the first group. It answers at once, even while the page's own reads
    // (of relays this machine cannot reach) hold every read slot: a latency under the slow mark, shown as healthy.
    const probed = new Set([relayUrl, ...DEFAULT_RELAYS, ...INDEXER_RELAYS]).size;
    await mine.getByText(/^\d+ms$/).waitFor({ timeout: Math.ceil(probed / PROBES_AT_ONCE) * PROBE_TIMEOUT_MS });
    assert.equal(await mine.getByLabel('healthy', { exact: true }).count(), 1);
    await b.screenshot('settings-relays-and-servers-relays');

    await page.keyboard.press('Escape');
    await relays.waitFor({ state: 'detached' });
    const blossom = await openFromMenu(b, 'Blossom Servers');
    await blossom.getByRole('heading', { name: 'Blossom Servers', exact: true }).waitFor();
    await blossom.getByText('https://media.example.org/', { exact: true }).waitFor();
    await b.screenshot('settings-relays-and-servers-blossom');
    await blossom.getByRole('button', { name: 'Back', exact: true }).click();
    await blossom.getByRole('region', { name: 'Connections' }).waitFor();
    await b.screenshot('settings-advanced-main-menu');
    assert.deepEqual(b.errors, []);
  } finally {
    await b.close();
  }
});
