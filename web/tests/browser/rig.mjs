// The browser-test rig: the built site on a loopback server, HTTPS stubs
// under public-looking names with a test CA, and Debian's Chromium driven
// by playwright-core with a fresh profile.
//
//   const site = await startSite();            // http://localhost:<port>
//   const browser = await launchBrowser();     // .page, .context, .close()
//   site.broken.add('/assets/NIP19Page.js');   // that file's requests fail
import { execFileSync } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const webDir = resolve(here, '../..');
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

export const CHROMIUM = process.env.SORV_CHROMIUM || '/usr/bin/chromium';
export const distDir = resolve(process.env.SORV_WEB_DIST || join(webDir, 'dist-browser'));
export const artefactsDir = resolve(
  process.env.SORV_ARTIFACTS_DIR ? join(process.env.SORV_ARTIFACTS_DIR, 'browser') : join(webDir, '../test-artifacts/browser'),
);

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain; charset=utf-8',
};

/**
 * Serves the build output as a static host does: the file at the path, else
 * the page. Paths in `broken` are answered by dropping the connection.
 */
export async function startSite({ dir = distDir } = {}) {
  if (!existsSync(join(dir, 'index.html'))) throw new Error(`no built site in ${dir} (run the build first)`);
  const broken = new Set();
  const requests = [];
  const server = createHttpServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    requests.push(path);
    if (broken.has(path)) {
      req.socket.destroy();
      return;
    }
    let file = join(dir, path);
    if (!file.startsWith(dir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) file = join(dir, 'index.html');
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
    res.writeHead(200, headers).end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = `http://localhost:${server.address().port}`;
  return { origin, broken, requests, close: () => new Promise((ok) => server.close(ok)) };
}

/**
 * A test CA and one server certificate for "*.test" and "localhost", made
 * with openssl in `dir`. Chromium reaches stubs under these names through
 * the host-resolver rule of `launchBrowser` and accepts the certificate.
 */
export function makeTestCertificates(dir) {
  const p = (name) => join(dir, name);
  const ssl = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '2',
    '-subj', '/CN=Sorvalines test CA', '-keyout', p('ca.key'), '-out', p('ca.crt'));
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-subj', '/CN=stub.test',
    '-keyout', p('server.key'), '-out', p('server.csr'));
  writeFileSync(p('ext.cnf'), 'subjectAltName=DNS:*.test,DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n');
  ssl('x509', '-req', '-in', p('server.csr'), '-CA', p('ca.crt'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', p('ext.cnf'), '-out', p('server.crt'));
  return { ca: readFileSync(p('ca.crt')), key: readFileSync(p('server.key')), cert: readFileSync(p('server.crt')) };
}

/** An HTTPS stub on loopback answering with `handler(req, res)`. */
export async function startHttpsStub(certs, handler) {
  const server = createHttpsServer({ key: certs.key, cert: certs.cert }, handler);
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { port: server.address().port, close: () => new Promise((ok) => server.close(ok)) };
}

/**
 * A small storing relay over TLS for the page tests: REQ answered newest
 * first up to the limit (capped at `cap`, 500 by default, whether `info`
 * names it or not), with NIP-50 substring search, then EOSE; EVENT stored
 * (replaceable and addressable kinds keep the newest) and answered OK; NIP-11
 * with `info`. `events` is the live store (push to seed), `received` every
 * event sent to it. `delayMs` (also settable later through `switches`) holds
 * back every answer to a REQ, as a slow relay does.
 */
export async function startNoteRelay(certs, info = { name: 'test relay', limitation: { max_limit: 500 } }, { cap = 500, delayMs = 0 } = {}) {
  const switches = { delayMs };
  const req = createRequire(join(webDir, 'package.json'));
  const { WebSocketServer } = req('ws');
  const { matchFilter } = req('nostr-tools');
  const events = [];
  const received = [];
  const slot = (e) =>
    e.kind === 0 || e.kind === 3 || (e.kind >= 10000 && e.kind < 20000)
      ? `${e.kind}:${e.pubkey}`
      : e.kind >= 30000 && e.kind < 40000
        ? `${e.kind}:${e.pubkey}:${e.tags.find((t) => t[0] === 'd')?.[1] ?? ''}`
        : null;
  const store = (e) => {
    const key = slot(e);
    if (key) {
      const old = events.findIndex((x) => slot(x) === key);
      if (old >= 0) {
        if (events[old].created_at > e.created_at) return;
        events.splice(old, 1);
      }
    }
    if (!events.some((x) => x.id === e.id)) events.push(e);
  };
  const server = createHttpsServer({ key: certs.key, cert: certs.cert }, (_req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/nostr+json', 'Access-Control-Allow-Origin': '*' });
    res.end(JSON.stringify(info));
  });
  const answerReq = (ws, msg) => {
    if (ws.readyState !== 1) return;
    const [, sub, ...filters] = msg;
    const out = new Map();
    for (const f of filters) {
      const { search, ...rest } = f;
      const limit = Math.min(typeof f.limit === 'number' ? f.limit : cap, cap);
      const hits = events
        .filter((e) => matchFilter(rest, e) && (typeof search !== 'string' || e.content.toLowerCase().includes(search.toLowerCase())))
        .sort((a, b) => b.created_at - a.created_at || (a.id < b.id ? -1 : 1));
      for (const e of hits.slice(0, limit)) out.set(e.id, e);
    }
    for (const e of out.values()) ws.send(JSON.stringify(['EVENT', sub, e]));
    ws.send(JSON.stringify(['EOSE', sub]));
  };
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws) => {
    ws.on('message', (data) => {
      let msg;
      try {
        msg = JSON.parse(String(data));
      } catch {
        return;
      }
      if (msg[0] === 'REQ') {
        if (switches.delayMs > 0) {
          setTimeout(() => answerReq(ws, msg), switches.delayMs);
          return;
        }
        answerReq(ws, msg);
      } else if (msg[0] === 'EVENT') {
        received.push(msg[1]);
        store(msg[1]);
        ws.send(JSON.stringify(['OK', msg[1].id, true, '']));
      } else if (msg[0] === 'CLOSE') {
        ws.send(JSON.stringify(['CLOSED', msg[1], '']));
      }
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    port: server.address().port,
    events,
    received,
    switches,
    seed: (...list) => list.forEach(store),
    close: () =>
      new Promise((ok) => {
        for (const c of wss.clients) c.terminate();
        server.close(ok);
      }),
  };
}

/** Where a screenshot of that name goes. */
export function shotPath(name) {
  mkdirSync(artefactsDir, { recursive: true });
  return join(artefactsDir, `${name}.png`);
}

/** Chromium with a fresh profile; names under ".test" resolve to loopback. */
export async function launchBrowser({ viewport = { width: 1280, height: 800 }, colorScheme = 'light', hostRules = 'MAP *.test 127.0.0.1' } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'sorv-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--host-resolver-rules=${hostRules}`,
    ],
    ignoreHTTPSErrors: true,
    viewport,
    colorScheme,
    timeout: 60_000,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return {
    context,
    page,
    errors,
    async screenshot(name) {
      const file = shotPath(name);
      await page.screenshot({ path: file });
      return file;
    },
    async close() {
      await context.close().catch(() => undefined);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Carries every relay socket the page opens to the relay at `url`; what the page sends before it is up waits. */
export async function carrySocketsTo(context, url) {
  const { WebSocket } = createRequire(join(webDir, 'package.json'))('ws');
  await context.routeWebSocket(/^wss?:\/\//, (ws) => {
    const upstream = new WebSocket(url);
    const queued = [];
    upstream.on('open', () => queued.splice(0).forEach((m) => upstream.send(m)));
    upstream.on('message', (data) => ws.send(String(data)));
    upstream.on('close', () => ws.close());
    upstream.on('error', () => ws.close());
    ws.onMessage((m) => (upstream.readyState === WebSocket.OPEN ? upstream.send(String(m)) : queued.push(String(m))));
    ws.onClose(() => upstream.close());
  });
}

/**
 * Runs `steps` on an open browser and closes it; on a failure the page's log (without the socket
 * noise) and a screenshot named `failureShot` come first.
 */
export async function inBrowser(b, failureShot, steps) {
  try {
    await steps(b);
  } catch (e) {
    console.log((b.logs ?? []).filter((l) => !/WebSocket connection/.test(l)).join('\n'));
    await b.screenshot(failureShot).catch(() => {});
    throw e;
  } finally {
    await b.close();
  }
}
