// The desktop page reads a feed through the site's feed proxy. The page asks
// https://sorvalines.app/rss-proxy.php as it does in use; the web view's
// SOCKS5 proxy (proxy.json) sends that name to a TLS front on loopback, which
// hands the request to the real PHP script under `php -S`. The page's TLS
// trusts the test CA through a bundle bind-mounted over the system bundle in
// the program's own mount namespace. The proxy answers only origins on its
// allow-list, so this shows the desktop page's origin is on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttps } from 'node:https';
import { request as httpRequest } from 'node:http';
import { connect, createServer as createTcp } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, startApp } from './lib/app.mjs';

const SITE_DIR = fileURLToPath(new URL('../../web/site', import.meta.url));
const BOOTSTRAP = fileURLToPath(new URL('../../web/tests/php/bootstrap.php', import.meta.url));
const PUBLIC_A = '93.184.216.34';

function testCa(dir, names) {
  const p = (f) => join(dir, f);
  const ssl = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=Sorvalines e2e CA', '-keyout', p('ca.key'), '-out', p('ca.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${names[0]}`,
    '-keyout', p('leaf.key'), '-out', p('leaf.csr'));
  writeFileSync(p('leaf.ext'), `subjectAltName=${names.map((n) => `DNS:${n}`).join(',')}\nextendedKeyUsage=serverAuth\n`);
  ssl('x509', '-req', '-in', p('leaf.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', p('leaf.ext'), '-out', p('leaf.pem'));
  return { caFile: p('ca.pem'), cert: readFileSync(p('leaf.pem')), key: readFileSync(p('leaf.key')) };
}

const listen = (server) => new Promise((res) => server.listen(0, '127.0.0.1', () => res(server.address().port)));

// A SOCKS5 server that connects only sorvalines.app:443, to the TLS front.
function socksTo(frontPort, seen) {
  return createTcp((sock) => {
    sock.on('error', () => {});
    let buf = Buffer.alloc(0);
    let stage = 0;
    const onData = (d) => {
      buf = Buffer.concat([buf, d]);
      if (stage === 0 && buf.length >= 2 && buf.length >= 2 + buf[1]) {
        buf = buf.subarray(2 + buf[1]);
        sock.write(Buffer.from([5, 0]));
        stage = 1;
      }
      if (stage !== 1 || buf.length < 5 || buf[3] !== 3 || buf.length < 7 + buf[4]) return;
      const host = buf.subarray(5, 5 + buf[4]).toString();
      const port = buf.readUInt16BE(5 + buf[4]);
      seen.push(`${host}:${port}`);
      stage = 2;
      sock.off('data', onData);
      if (host !== 'sorvalines.app' || port !== 443) {
        sock.end(Buffer.from([5, 2, 0, 1, 0, 0, 0, 0, 0, 0]));
        return;
      }
      const up = connect(frontPort, '127.0.0.1', () => {
        sock.write(Buffer.from([5, 0, 0, 1, 0, 0, 0, 0, 0, 0]));
        up.pipe(sock);
        sock.pipe(up);
      });
      up.on('error', () => sock.destroy());
    };
    sock.on('data', onData);
  });
}

test('the desktop page loads a feed through the site proxy', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-feed-e2e-'));
  const servers = [];
  let php;
  let app;
  try {
    const tls = testCa(dir, ['sorvalines.app', 'feed.test']);
    const bundle = join(dir, 'bundle.crt');
    writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));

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

    app = await startApp({
      files: {
        '.local/share/app.sorvalines.desktop/proxy.json': JSON.stringify({ url: `socks5h://127.0.0.1:${socksPort}`, required: false }),
      },
      wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
    });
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
