// Loads the built page in headless Chromium under both policies at once (the
// page's own meta policy and the application context's policy as a header,
// as the desktop program serves it) and checks that the page starts, that
// module scripts, blob: workers and WebAssembly are admitted, that inline
// script is refused, and that nothing else is reported as a violation.
//
//   node page_smoke.mjs <web dir> <dist dir> <policy printer>
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

const [webDir, distDir, policyTool] = process.argv.slice(2);
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');
const policy = execFileSync(policyTool, { encoding: 'utf8' });

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves the build output the way the desktop program serves its table:
// the file at the path, else the page.
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
  let file = join(distDir, path);
  if (!file.startsWith(distDir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
    file = join(distDir, 'index.html');
  }
  const type = TYPES[extname(file)] ?? 'application/octet-stream';
  const headers = { 'Content-Type': type };
  if (type.startsWith('text/html')) headers['Content-Security-Policy'] = policy;
  res.writeHead(200, headers).end(readFileSync(file));
});

const fail = (why) => {
  console.error(`page smoke: ${why}`);
  process.exitCode = 1;
};

const profile = mkdtempSync(join(tmpdir(), 'sorv-chromium-'));
let browser;
try {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    timeout: 60_000,
  });
  const page = browser.pages()[0] ?? (await browser.newPage());
  const problems = [];
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });

  // A route of the page that is no file: the page answers it.
  await page.goto(`${origin}/npub1notafile`, { waitUntil: 'load', timeout: 30_000 });
  await page.waitForSelector('[role=alert] h2', { timeout: 15_000 });
  const title = await page.textContent('[role=alert] h2');
  if (title !== 'Invalid Identifier') fail(`the identifier page says ${JSON.stringify(title)}`);
  const shell = await page.evaluate(() => '__VESSA__' in window || '__VESSA_INTERNALS__' in window);
  if (shell) fail('outside the desktop program the page sees the window shell');

  const admitted = await page.evaluate(async () => {
    const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(6 * 7)'])));
    const fromWorker = await new Promise((resolve) => {
      worker.onmessage = (e) => resolve(e.data);
      worker.onerror = () => resolve('worker refused');
      setTimeout(() => resolve('worker timed out'), 5000);
    });
    // The smallest module: magic and version.
    const wasm = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))
      .then(() => 'compiled', (e) => String(e));
    return { fromWorker, wasm };
  });
  if (admitted.fromWorker !== 42) fail(`blob: worker: ${admitted.fromWorker}`);
  if (admitted.wasm !== 'compiled') fail(`WebAssembly: ${admitted.wasm}`);

  const before = await page.evaluate(() => window.__violations.slice());
  for (const v of before) fail(`violation while loading: ${v}`);
  for (const p of problems) fail(p);

  // The policies are really in force: inline script is refused.
  const inlineRan = await page.evaluate(async () => {
    const s = document.createElement('script');
    s.textContent = 'window.__inline = true';
    document.body.append(s);
    await new Promise((r) => setTimeout(r, 100));
    return window.__inline === true || window.__violations.length === 0;
  });
  if (inlineRan) fail('an inline script ran or was not reported');
} catch (err) {
  fail(err.stack ?? String(err));
} finally {
  await browser?.close().catch(() => undefined);
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
if (!process.exitCode) console.log('page smoke: ok');
