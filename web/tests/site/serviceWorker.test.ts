// The service worker in Debian's Chromium, on a static server at
// http://localhost (a secure context, so the worker registers).
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium, type Browser, type Page } from 'playwright-core';

const WORKER = readFileSync(new URL('../../service-worker/sw.js', import.meta.url), 'utf8');
const PAGE = `<!doctype html><html><head><script src="/assets/app.js"></script></head><body>page</body></html>`;
// "?noworker" lets the test prepare caches before the worker exists.
const APP = `if (!location.search.includes('noworker')) navigator.serviceWorker.register('/sw.js');`;

let build = 100;
let server: Server;
let origin: string;
let browser: Browser;
let page: Page;
const served: string[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://localhost').pathname;
    served.push(path);
    if (path === '/sw.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
      res.end(WORKER.replace("'__BUILD__'", String(build)));
    } else if (path === '/assets/app.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(APP);
    } else {
      // Like the site's rewrite rule: every other path gets the page.
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(PAGE.replace('page', `page ${path}`));
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://localhost:${(server.address() as AddressInfo).port}`;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  page = await (await browser.newContext()).newPage();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

const cacheState = () =>
  page.evaluate(async () => {
    const names = await caches.keys();
    const out: Record<string, string[]> = {};
    for (const name of names) {
      const keys = await (await caches.open(name)).keys();
      out[name] = keys.map((r) => new URL(r.url).pathname + new URL(r.url).search);
    }
    return out;
  });

describe('service worker in Chromium', () => {
  it('purges old caches, falls back offline, and never stores an address with a secret key', async () => {
    await page.goto(origin + '/?noworker');
    await page.evaluate(async () => {
      await (await caches.open('sorvalines-1')).put('/old', new Response('old'));
      await (await caches.open('other-cache')).put('/x', new Response('x'));
    });
    await page.goto(origin + '/');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await page.waitForFunction(async () => (await caches.keys()).length === 0 || !(await caches.keys()).includes('sorvalines-1'));
    expect(Object.keys(await cacheState()).filter((n) => n !== 'sorvalines-100')).toEqual([]);

    for (const path of ['/board/1', '/nsec1qqqq', '/NSEC1QQQQ', '/nostr:nsec1qqqq', '/%6Esec1qqqq', '/npub1abc']) {
      await page.goto(origin + path);
    }
    const stored = (await cacheState())['sorvalines-100'] ?? [];
    expect(stored).toEqual(expect.arrayContaining(['/board/1', '/npub1abc', '/assets/app.js']));
    expect(stored.filter((p) => /nsec1|%6esec1/i.test(p))).toEqual([]);

    // Offline: a stored page comes from the cache, an unknown one gets the cached "/".
    await page.goto(origin + '/');
    await page.context().setOffline(true);
    await page.goto(origin + '/board/1');
    expect(await page.textContent('body')).toBe('page /board/1');
    await page.goto(origin + '/never/seen');
    expect(await page.textContent('body')).toBe('page /');
    await page.context().setOffline(false);

    // A new build ships a new worker, which drops the old build's cache.
    build = 101;
    await page.goto(origin + '/');
    await page.evaluate(async () => {
      const reg = await navigator.serviceWorker.getRegistration();
      await reg!.update();
    });
    await page.waitForFunction(async () => !(await caches.keys()).includes('sorvalines-100'), undefined, { timeout: 10_000 });
    await page.reload();
    expect(Object.keys(await cacheState())).toEqual(['sorvalines-101']);
  }, 60_000);
});
