// The desktop update banner against the web site as it is hosted: the built
// site (the same files the program embeds, its .htaccess included) under
// Debian's Apache, with a version file one build newer than the program's.
// The page asks https://sorvalines.app/version.json as it does in use; the
// web view's SOCKS5 proxy (proxy.json) sends that name to a TLS front on
// loopback, which hands the request to Apache. The page's TLS trusts the test
// CA through a bundle bind-mounted over the system bundle in the program's own
// mount namespace. The page's origin is vessa://localhost, so the read is
// cross-origin: without the site's grant on the file, nothing could show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttps } from 'node:https';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './lib/app.mjs';
import { caBundle, listen, socksTo, testCa, throughSocks } from './lib/siteFront.mjs';
import { Page } from './lib/page.mjs';
import { startApache } from '../../web/tests/rig/apache.mjs';

const WEB_DIST = process.env.SORV_WEB_DIST;
// The banner's own budgets: the check starts 4,000 ms after it mounts and
// its request may take 8,000 ms.
const BANNER_BUDGET_MS = 4_000 + 8_000;

test('a newer build on the web site shows the update banner in the program', { timeout: 180000 }, async () => {
  assert.ok(WEB_DIST, 'SORV_WEB_DIST is not set');
  const dir = mkdtempSync(join(tmpdir(), 'sorv-update-e2e-'));
  const servers = [];
  let apache;
  let app;
  try {
    const tls = testCa(dir, ['sorvalines.app']);
    const bundle = caBundle(dir, tls.caFile);

    // The site: the build the program embeds, with the next build's version file.
    const own = JSON.parse(readFileSync(join(WEB_DIST, 'version.json'), 'utf8'));
    assert.equal(typeof own.build, 'number');
    const site = join(dir, 'site');
    cpSync(WEB_DIST, site, { recursive: true });
    chmodSync(dir, 0o755);
    writeFileSync(join(site, 'version.json'), JSON.stringify({ build: own.build + 1, version: '0.9.1' }));
    apache = await startApache(site);

    // The TLS front; while `strip` is set it drops the site's cross-origin grant.
    let strip = true;
    const front = createHttps({ cert: tls.cert, key: tls.key }, (req, res) => {
      const up = httpRequest({ host: '127.0.0.1', port: apache.port, method: req.method, path: req.url, headers: req.headers }, (r) => {
        const headers = { ...r.headers };
        if (strip) delete headers['access-control-allow-origin'];
        res.writeHead(r.statusCode ?? 502, headers);
        r.pipe(res);
      });
      up.on('error', () => res.writeHead(502).end());
      req.pipe(up);
    });
    servers.push(front);
    const socks = socksTo(await listen(front));
    servers.push(socks);
    const socksPort = await listen(socks);

    app = await startApp(throughSocks(socksPort, bundle));
    const page = new Page(app);
    const read = () => app.executeAsync(
      `const done = arguments[0];
       fetch('https://sorvalines.app/version.json', { cache: 'no-store' })
         .then((r) => r.json().then((body) => done({ status: r.status, body })))
         .catch((e) => done({ error: e.name }));`,
    );

    // Without the grant the page may not read the file at all.
    assert.deepEqual(await read(), { error: 'TypeError' });

    // With the site's own rules it reads it, and the banner offers the newer build.
    strip = false;
    assert.deepEqual(await read(), { status: 200, body: { build: own.build + 1, version: '0.9.1' } });
    await page.reload();
    const banner = "//*[contains(normalize-space(), 'A newer desktop version is available (0.9.1).')]";
    await page.find(banner, BANNER_BUDGET_MS + 30000);
    await page.find("//*[contains(normalize-space(), \"You're running an older build. Download the latest to get the newest fixes.\")]");
    await page.shot('update-banner');
    await page.click("//button[@aria-label='Dismiss' or normalize-space()='Dismiss']");
    await app.waitFor(async () => (await page.js("return localStorage.getItem('sorvaline:desktop-update-dismissed');")) === String(own.build + 1),
      { what: 'the dismissed build in localStorage' });
    assert.equal(await page.js(`return document.evaluate(${JSON.stringify(banner)}, document, null, 9, null).singleNodeValue === null;`), true);
  } catch (e) {
    await app?.screenshot('update-banner-failure').catch(() => {});
    throw e;
  } finally {
    await app?.close();
    await apache?.stop();
    for (const s of servers) s.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
