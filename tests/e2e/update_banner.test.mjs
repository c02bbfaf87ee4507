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
import { execFileSync } from 'node:child_process';
import { chmodSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttps } from 'node:https';
import { request as httpRequest } from 'node:http';
import { connect, createServer as createTcp } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './lib/app.mjs';
import { Page } from './lib/page.mjs';
import { startApache } from '../../web/tests/rig/apache.mjs';

const WEB_DIST = process.env.SORV_WEB_DIST;
// The banner's own budgets: the check starts 4,000 ms after it mounts and
// its request may take 8,000 ms.
const BANNER_BUDGET_MS = 4_000 + 8_000;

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
function socksTo(frontPort) {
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

test('a newer build on the web site shows the update banner in the program', { timeout: 180000 }, async () => {
  assert.ok(WEB_DIST, 'SORV_WEB_DIST is not set');
  const dir = mkdtempSync(join(tmpdir(), 'sorv-update-e2e-'));
  const servers = [];
  let apache;
  let app;
  try {
    const tls = testCa(dir, ['sorvalines.app']);
    const bundle = join(dir, 'bundle.crt');
    writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));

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

    app = await startApp({
      files: {
        '.local/share/app.sorvalines.desktop/proxy.json': JSON.stringify({ url: `socks5h://127.0.0.1:${socksPort}`, required: false }),
      },
      wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
    });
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
