// The desktop page reads a feed through the site's feed proxy. The page asks
// https://sorvalines.app/rss-proxy.php as it does in use; the web view's
// SOCKS5 proxy (proxy.json) sends that name to a TLS front on loopback, which
// hands the request to the real PHP script under `php -S`. The page's TLS
// trusts the test CA through a bundle bind-mounted over the system bundle in
// the program's own mount namespace. The proxy answers only origins on its
// allow-list, so this shows the desktop page's origin is on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttps } from 'node:https';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, startApp } from './lib/app.mjs';
import { caBundle, listen, socksTo, testCa, throughSocks } from './lib/siteFront.mjs';

const SITE_DIR = fileURLToPath(new URL('../../web/site', import.meta.url));
const BOOTSTRAP = fileURLToPath(new URL('../../web/tests/php/bootstrap.php', import.meta.url));
const PUBLIC_A = '93.184.216.34';

test('the desktop page loads a feed through the site proxy', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-feed-e2e-'));
  const servers = [];
  let php;
  let app;
  try {
    const tls = testCa(dir, ['sorvalines.app', 'feed.test']);
    const bundle = caBundle(dir, tls.caFile);

    // The feed site.
    const feedSite = createHttps({ cert: tls.cert, key: tls.key }, (req, res) => {
      if (req.url === '/feed.xml') {
        res.writeHead(200, { 'Content-Type': 'application/rss+xml' });
        res.end('<?xml version="1.0"?><rss version="2.0"><channel><title>E2E Feed</title>'
          + '<item><title>Hello &amp; welcome</title><link>https://feed.test/1</link><description>first</description></item>'
          + '</channel></rss>');
      } else {
        res.writeHead(404).end();
      }
    });
    servers.push(feedSite);
    const feedPort = await listen(feedSite);
    writeFileSync(join(dir, 'net.json'), JSON.stringify({
      hosts: { 'feed.test': [PUBLIC_A] },
      connect: { [PUBLIC_A]: `127.0.0.1:${feedPort}` },
    }));

    // The site's PHP script.
    const phpPort = await freePort();
    php = spawn('php', ['-d', `auto_prepend_file=${BOOTSTRAP}`, '-d', `curl.cainfo=${tls.caFile}`,
      '-S', `127.0.0.1:${phpPort}`, '-t', SITE_DIR], {
      env: { ...process.env, SORV_TEST_NET: join(dir, 'net.json'), TMPDIR: dir },
      stdio: 'ignore',
    });

    // The TLS front of sorvalines.app, recording the Origin each request carries.
    const origins = [];
    const front = createHttps({ cert: tls.cert, key: tls.key }, (req, res) => {
      origins.push(req.headers.origin ?? '(none)');
      const up = httpRequest({ host: '127.0.0.1', port: phpPort, method: req.method, path: req.url, headers: req.headers }, (r) => {
        res.writeHead(r.statusCode ?? 502, r.headers);
        r.pipe(res);
      });
      up.on('error', () => res.writeHead(502).end());
      req.pipe(up);
    });
    servers.push(front);
    const frontPort = await listen(front);

    const seen = [];
    const socks = socksTo(frontPort, seen);
    servers.push(socks);
    const socksPort = await listen(socks);

    app = await startApp(throughSocks(socksPort, bundle));
    const answer = await app.executeAsync(
      `const done = arguments[0];
       const url = 'https://sorvalines.app/rss-proxy.php?url=' + encodeURIComponent('https://feed.test/feed.xml') + '&max=20';
       fetch(url).then((r) => r.json().then((body) => done({ status: r.status, body })))
         .catch((e) => done({ error: String(e) }));`,
    );
    assert.deepEqual(answer, {
      status: 200,
      body: {
        title: 'E2E Feed',
        icon: '',
        items: [{ title: 'Hello & welcome', description: 'first', link: 'https://feed.test/1', pubDate: '' }],
      },
    }, `${JSON.stringify(answer)}; origins seen: ${origins.join(', ')}; socks: ${seen.join(', ')}`);
    assert.deepEqual([...new Set(origins)], ['vessa://localhost']);
  } finally {
    await app?.close();
    php?.kill();
    for (const s of servers) s.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
