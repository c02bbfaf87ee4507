// The event check of nostr-tools (verifyEvent: id + signature) on the same
// events as our benchmark, printed side by side with our full check and the
// bare libsecp256k1 verification.
//
//   node bench/nostr_verify_bench.mjs <path to nostr_bench> [node_modules dir]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const bench = process.argv[2];
const modules = resolve(process.argv[3] ?? join(here, '../tests/node/node_modules'));
if (!bench) {
  console.error('usage: node bench/nostr_verify_bench.mjs <path to nostr_bench> [node_modules dir]');
  process.exit(2);
}
const { verifyEvent } = await import(pathToFileURL(join(modules, 'nostr-tools/lib/esm/pure.js')).href);

const dir = mkdtempSync(join(tmpdir(), 'nostr-bench-'));
try {
  const file = join(dir, 'events.jsonl');
  let r = spawnSync(bench, [`--dump-events=${file}`], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`nostr_bench --dump-events failed: ${r.stderr}`);
  const texts = readFileSync(file, 'utf8').split('\n').filter(Boolean);

  // Ours, on exactly these events.
  const out = join(dir, 'ours.json');
  r = spawnSync(bench, [`--events=${file}`, `--benchmark_out=${out}`, '--benchmark_out_format=json',
    '--benchmark_repetitions=3',
    '--benchmark_report_aggregates_only=true',
    '--benchmark_filter=BM_(BareSchnorrVerify|BareParseKeyAndVerify|FullCheckFromText)/shape:-1$'],
  { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`nostr_bench failed: ${r.stderr}`);
  const ours = {};
  for (const b of JSON.parse(readFileSync(out, 'utf8')).benchmarks)
    if (b.aggregate_name === 'median') ours[b.run_name.split('/')[0]] = b.real_time / 1e3;

  // nostr-tools: parse the text and verify, each time from a fresh object
  // (verifyEvent caches its verdict on the object).
  const rounds = 20;
  for (const t of texts) verifyEvent(JSON.parse(t));  // warm-up
  const start = process.hrtime.bigint();
  let good = 0;
  for (let k = 0; k < rounds; k++) for (const t of texts) good += verifyEvent(JSON.parse(t)) ? 1 : 0;
  const usPerEvent = Number(process.hrtime.bigint() - start) / 1e3 / (rounds * texts.length);
  if (good !== rounds * texts.length) throw new Error('nostr-tools refused some of our events');

  const bare = ours.BM_BareSchnorrVerify;
  const row = (name, us) => console.log(`${name.padEnd(52)} ${us.toFixed(1).padStart(9)} µs  ${(us / bare).toFixed(3).padStart(7)}×`);
  console.log(`${texts.length} events (notes, replies, articles, reactions, contact lists), per event:`);
  row('bare secp256k1_schnorrsig_verify (key pre-parsed)', bare);
  row('bare key parse + secp256k1_schnorrsig_verify', ours.BM_BareParseKeyAndVerify);
  row('ours: read from text + id + verify', ours.BM_FullCheckFromText);
  row('nostr-tools: JSON.parse + verifyEvent', usPerEvent);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
