// The built site in Chromium: it starts on "/", the lazily loaded pages
// load, a failed application file shows the recovery bar once per tab, and
// the service worker registers. Screenshots go to the artefacts folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { distDir, launchBrowser, makeTestCertificates, shotPath, startHttpsStub, startSite } from './rig.mjs';

test('the build ships "404.html", the page itself byte for byte', () => {
  assert.deepEqual(readFileSync(join(distDir, '404.html')), readFileSync(join(distDir, 'index.html')));
});

// A valid npub (the key of 32 bytes 0x11).
const NPUB = 'npub1zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zygse4sl3h';

let site;
let browser;
before(async () => {
  site = await startSite();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

/** A new tab: its own session storage, as a second tab of the user would have. */
async function newTab() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return { page, errors };
}

/** Route change inside the page, as a link click makes it. */
async function goInApp(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

test('the site starts on "/" with the main page, and registers the service worker', async () => {
  const { page } = browser;
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  await page.waitForSelector('header h1');
  assert.equal(await page.textContent('header h1'), 'Sorvalines');
  assert.equal(await page.title(), 'sorvalines.app');
  assert.equal(await page.evaluate(() => document.documentElement.className), 'light');
  const scope = await page.evaluate(() =>
    navigator.serviceWorker.ready.then((r) => ({ scope: r.scope, script: r.active?.scriptURL ?? '' })),
  );
  assert.equal(scope.scope, `${site.origin}/`);
  assert.equal(scope.script, `${site.origin}/sw.js`);
  await browser.screenshot('main-1280x800');
  await page.setViewportSize({ width: 400, height: 760 });
  await browser.screenshot('main-narrow');
  await page.setViewportSize({ width: 1280, height: 800 });
  assert.deepEqual(browser.errors, []);
});

test('the stored theme "system" follows the browser\'s dark preference', async () => {
  const { page, errors } = await newTab();
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  await page.waitForSelector('header h1');
  // Write the configuration into the page's store, as the settings would.
  await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('sorvaline', 1);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('kv', 'readwrite');
          tx.objectStore('kv').put(JSON.stringify({ theme: 'system' }), 'sorvaline:app-config');
          tx.oncomplete = () => {
            open.result.close();
            resolve(null);
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
  );
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.className === 'dark');
  await page.screenshot({ path: shotPath('main-dark') });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.className === 'light');
  await page.close();
  assert.deepEqual(errors, []);
});

test('lazily loaded pages: the NIP-19 page and the not-found page come from their own files', async () => {
  const { page, errors } = await newTab();
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  await page.waitForSelector('header h1');
  assert.ok(!site.requests.includes('/assets/NIP19Page.js'), 'loaded only on first use');

  const loaded = page.waitForResponse((r) => r.url().endsWith('/assets/NIP19Page.js'));
  await goInApp(page, `/${NPUB}`);
  assert.equal((await loaded).status(), 200);
  // No profile is known yet: the profile view stands with a pseudonym for the name.
  await page.waitForSelector('main h2');

  await goInApp(page, `/${NPUB.slice(0, -1)}x`);
  await page.waitForSelector('[role=alert] h2');
  assert.equal(await page.textContent('[role=alert] h2'), 'Invalid Identifier');

  const notFound = page.waitForResponse((r) => r.url().endsWith('/assets/NotFound.js'));
  await goInApp(page, '/two/segments');
  await notFound;
  await page.waitForSelector('main h1');
  assert.equal(await page.textContent('main h1'), '404');
  assert.equal(await page.title(), 'sorvalines.app — 404');
  await page.screenshot({ path: shotPath('not-found') });

  // A private key in the address: warned about, and gone from the address bar.
  await page.goto(`${site.origin}/nsec1${'q'.repeat(58)}`, { waitUntil: 'load' });
  await page.waitForSelector('[role=alert] h2');
  assert.equal(await page.textContent('[role=alert] h2'), 'That is a PRIVATE key — treat it as compromised');
  assert.equal(new URL(page.url()).pathname, '/');
  await page.screenshot({ path: shotPath('nsec-warning') });

  // The hashtag route opens the lower-cased board and leaves "/" (boards show
  // for a signed-in account, so one is stored first).
  const pubkey = 'a'.repeat(64);
  await page.evaluate((pk) => {
    localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pk}`, type: 'extension', pubkey: pk, createdAt: '', data: null }]));
  }, pubkey);
  await page.goto(`${site.origin}/t/MixedCase`, { waitUntil: 'load' });
  await page.waitForSelector('[data-board="#mixedcase"]');
  assert.equal(new URL(page.url()).pathname, '/');
  await page.close();
  assert.deepEqual(errors, []);
});

test('a failed application file shows the recovery bar once per tab', async () => {
  const { page } = await newTab();
  // Start without the service worker's offline copies, as a first visit would.
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  await page.evaluate(async () => {
    for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
    for (const name of await caches.keys()) await caches.delete(name);
  });
  site.broken.add('/assets/NIP19Page.js');
  site.broken.add('/assets/NotFound.js');
  try {
    await page.goto(`${site.origin}/`, { waitUntil: 'load' });
    await page.waitForSelector('header h1');
    await goInApp(page, `/${NPUB}`);
    const bar = page.locator('#sorvaline-bundle-recovery');
    await bar.waitFor();
    assert.equal(await bar.textContent(), 'Part of the app failed to load.Reload');
    // The page itself fell to the inner boundary; the providers stay.
    await page.getByText('Something went wrong').waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem('sorvaline:bundle-recovery')), '1');
    await page.screenshot({ path: shotPath('bundle-recovery-bar') });

    // A second failure in the same tab: still one bar.
    await page.getByRole('button', { name: 'Try again' }).click();
    await goInApp(page, '/two/segments');
    await page.getByText('Something went wrong').waitFor();
    assert.equal(await bar.count(), 1);

    // After "Reload" (on the failing route) the tab remembers: no bar again.
    await page.getByRole('button', { name: 'Reload' }).click();
    await page.waitForURL(`${site.origin}/two/segments`);
    await page.getByText('Something went wrong').waitFor();
    assert.equal(await bar.count(), 0);
  } finally {
    site.broken.clear();
    await page.close();
  }
});

test('the rig: a stub under a ".test" name answers the page over HTTPS', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-ca-'));
  const stub = await startHttpsStub(makeTestCertificates(dir), (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' }).end('stub ok');
  });
  try {
    const text = await browser.page.evaluate(
      (port) => fetch(`https://stub.test:${port}/`).then((r) => r.text()),
      stub.port,
    );
    assert.equal(text, 'stub ok');
  } finally {
    await stub.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
