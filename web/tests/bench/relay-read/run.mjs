// Benchmark: the page's read of one board's filters inside the desktop
// program (through nativeRelayQuery) against the same read over the page's
// own sockets in Chromium, on the same local relays. Prints events/s and the
// time to the first 20 events for both, and the ratios. Not a test.
//
// Run from the repository root after a build (see README, Benchmarks):
//   (cd web && npx vite build --config tests/bench/relay-read/vite.config.ts)
//   SORV_BINARY=build/sorvalines NODE_PATH=$PWD/tests/node/node_modules \
//     tests/e2e/netns.sh node web/tests/bench/relay-read/run.mjs
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from '../../../../tests/e2e/lib/app.mjs';
import { nostr, startRelays, testCa } from '../../../../tests/e2e/lib/relays443.mjs';
import { CHROMIUM, webDir } from '../../browser/rig.mjs';

const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');
const ROUNDS = Number(process.env.SORV_BENCH_ROUNDS || 5);
const EVENTS = Number(process.env.SORV_BENCH_EVENTS || 1500);
const RELAYS = ['wss://relay.damus.io', 'wss://nos.lol', 'wss://relay.primal.net'];
const script = readFileSync(fileURLToPath(new URL('../../../dist-bench/relay-read.js', import.meta.url)), 'utf8');

// The corpus: 50 authors, a third of the notes tagged #bench; every relay holds all of it.
const keys = Array.from({ length: 50 }, () => nostr.generateSecretKey());
const authors = keys.map((k) => nostr.getPublicKey(k));
const now = Math.floor(Date.now() / 1000);
const corpus = Array.from({ length: EVENTS }, (_, i) =>
  nostr.finalizeEvent({ kind: 1, created_at: now - i * 7, tags: i % 3 === 0 ? [['t', 'bench']] : [], content: `bench note ${i}` }, keys[i % keys.length]),
);
const filters = [
  { kinds: [1], authors: authors.slice(0, 40), limit: 500 },
  { kinds: [1, 6], '#t': ['bench'], limit: 500 },
  { kinds: [1], limit: 500 },
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function summary(results) {
  const events = results[0].events;
  const totalMs = median(results.map((r) => r.totalMs));
  const first20Ms = median(results.map((r) => r.first20Ms ?? Infinity));
  return { events, totalMs, first20Ms, perSecond: (events * 1000) / totalMs };
}

const dir = mkdtempSync(join(tmpdir(), 'sorv-bench-relay-read-'));
const tls = testCa(dir);
const bundle = join(dir, 'bundle.crt');
writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));
const relays = await startRelays(tls, () => corpus);
const results = {};
try {
  // The desktop program: the script runs in the real page, where the bridge is the program's.
  const app = await startApp({
    env: { SSL_CERT_FILE: tls.caFile },
    wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
  });
  try {
    await app.execute(`${script}\nwindow.SorvRelayBench = SorvRelayBench; return true;`);
    const runs = [];
    for (let i = 0; i <= ROUNDS; i++) {
      const r = await app.executeAsync(
        'const [urls, filters, done] = arguments; window.SorvRelayBench.readBoard(urls, filters).then(done, (e) => done({ error: String(e) }));',
        RELAYS,
        filters,
      );
      if (r.error) throw new Error(r.error);
      if (r.path !== 'native') throw new Error(`desktop read went over ${r.path}`);
      if (i > 0) runs.push(r); // the first round warms up
    }
    results.desktop = summary(runs);
  } finally {
    await app.close();
  }

  // Chromium: the same script on an https page of its own, over the page's own sockets.
  const profile = mkdtempSync(join(tmpdir(), 'sorv-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    // The relays are on loopback under public names: the local-network checks would refuse them.
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessRespectPreflightResults,BlockInsecurePrivateNetworkRequests',
      `--host-resolver-rules=${RELAYS.map((u) => `MAP ${new URL(u).hostname} 127.0.0.1`).join(', ')}`],
    ignoreHTTPSErrors: true,
  });
  const browser = { page: context.pages()[0] ?? (await context.newPage()), close: async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); } };
  browser.page.on('console', (m) => { if (process.env.SORV_BENCH_DEBUG) console.error('[chromium]', m.text()); });
  try {
    await browser.page.route('https://bench.test/**', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>bench</title>' }),
    );
    await browser.page.goto('https://bench.test/');
    await browser.page.addScriptTag({ content: `${script}\nwindow.SorvRelayBench = SorvRelayBench;` });
    const runs = [];
    for (let i = 0; i <= ROUNDS; i++) {
      const r = await browser.page.evaluate(([urls, f]) => window.SorvRelayBench.readBoard(urls, f), [RELAYS, filters]);
      if (r.path !== 'page sockets') throw new Error(`browser read went over ${r.path}`);
      if (i > 0) runs.push(r);
    }
    results.chromium = summary(runs);
  } finally {
    await browser.close();
  }
} finally {
  await relays.close();
  rmSync(dir, { recursive: true, force: true });
}

const fmt = (n) => (Number.isFinite(n) ? n.toFixed(1) : 'n/a');
console.log(`relay read benchmark: ${filters.length} filters, ${RELAYS.length} relays, ${EVENTS} events each, median of ${ROUNDS} rounds`);
for (const [name, r] of Object.entries(results)) {
  console.log(`  ${name.padEnd(8)} ${r.events} events in ${fmt(r.totalMs)} ms = ${fmt(r.perSecond)} events/s; first 20 events after ${fmt(r.first20Ms)} ms`);
}
console.log(`  ratio (desktop / chromium): events/s ×${fmt(results.desktop.perSecond / results.chromium.perSecond)}; `
  + `time to first 20 ×${fmt(results.chromium.first20Ms / results.desktop.first20Ms)} faster`);
