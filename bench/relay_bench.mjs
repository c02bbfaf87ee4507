// relay_subscribe end to end against N local relays, side by side with the
// browser-style read (nostr-tools SimplePool), plus the machine's bare
// signature-verification limit. Run through relay_bench.sh.
//
//   node bench/relay_bench.mjs --build <build dir> [--relays 10] [--shared 5000] [--own 500] [--runs 3] [--replay 1]
//                              [--js 0] [--tool <relay_tool of another build>]
//
// --js 0 leaves out SimplePool (its run takes longest); --tool measures
// another build's relay_subscribe (e.g. an older one) with this build's
// relays, frame counter and stage benchmarks.
//
// --replay 1 serves the events from the native replaying relay
// (relay_replay: pre-serialised frames written as fast as the socket takes
// them) instead of node relays, so the relays are no longer the bound and
// relay_subscribe can be held against the verification limit.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);
process.env.SORV_TEST_NODE_DIR ??= path.join(root, 'tests/node');
const { Tool, makeCerts, tempDir, nostr, sleep } = await import(path.join(root, 'tests/relay/lib/common.mjs'));

const opts = { build: path.join(root, 'build'), relays: 10, shared: 5000, own: 500, runs: 3, replay: 0, js: 1 };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '');
  opts[key] = key === 'build' || key === 'tool' ? path.resolve(process.argv[i + 1]) : Number(process.argv[i + 1]);
}
process.env.RELAY_TOOL = opts.tool ?? path.join(opts.build, 'tests/relay/relay_tool');
const verifyBench = path.join(opts.build, 'src/relay/relay_verify_bench');
const replayRelay = path.join(opts.build, 'src/relay/relay_replay');
const rawReader = path.join(opts.build, 'src/relay/relay_raw_read');
for (const f of [process.env.RELAY_TOOL, verifyBench, rawReader, ...(opts.replay ? [replayRelay] : [])]) {
  if (!fs.existsSync(f)) throw new Error(`missing ${f}: build relay_tool and relay_verify_bench first`);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const dir = tempDir('sorv-bench-');
const certs = makeCerts(dir);
fs.writeFileSync(path.join(dir, 'leaf.pem'), certs.cert);
fs.writeFileSync(path.join(dir, 'leaf.key'), certs.key);

// Events: `shared` signed notes every relay holds, `own` more per relay.
console.log(`signing ${opts.shared + opts.relays * opts.own} events...`);
function notes(count, tag, newest) {
  const sk = nostr.generateSecretKey();
  return Array.from({ length: count }, (_, i) => nostr.finalizeEvent(
    { kind: 1, created_at: newest - i, tags: [['t', tag]], content: `${tag} ${i} ${'x'.repeat(200)}` }, sk));
}
const shared = notes(opts.shared, 'shared', 1_700_000_000);
const children = [];
const urls = [];
const files = [];
for (let r = 0; r < opts.relays; r++) {
  const file = path.join(dir, `events-${r}.json`);
  fs.writeFileSync(file, JSON.stringify([...shared, ...notes(opts.own, `own${r}`, 1_699_000_000 - r * 10_000)]));
  files.push(file);
}
if (opts.replay) {
  // One native process, one port per relay.
  const child = spawn(replayRelay, [path.join(dir, 'leaf.pem'), path.join(dir, 'leaf.key'), ...files],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(child);
  const lines = readline.createInterface({ input: child.stdout });
  for await (const port of lines) {
    urls.push(`wss://relay.test:${port}`);
    if (urls.length === files.length) break;
  }
} else {
  for (const file of files) {
    const child = spawn(process.execPath, [path.join(here, 'relay_bench_relay.mjs'), file,
      path.join(dir, 'leaf.pem'), path.join(dir, 'leaf.key')], { stdio: ['ignore', 'pipe', 'inherit'] });
    children.push(child);
    const port = await new Promise((resolve) => readline.createInterface({ input: child.stdout }).once('line', resolve));
    urls.push(`wss://relay.test:${port}`);
  }
}
const unique = opts.shared + opts.relays * opts.own;
const filter = { kinds: [1], limit: opts.shared + opts.own };

function vmHwmKB(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/);
  return Number(m[1]);
}

async function nativeRun() {
  const wrap = process.env.BENCH_WRAP ? process.env.BENCH_WRAP.split(' ') : [];
  const tool = new Tool({ env: { SSL_CERT_FILE: certs.caFile }, wrap });
  const { batches, ms, firstEventMs } = await tool.subscribe({ subId: 'bench', urls, filter, timeoutMs: 60000 });
  const rss = vmHwmKB(tool.proc.pid);
  const stat = fs.readFileSync(`/proc/${tool.proc.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const cpuMs = ((Number(stat[11]) + Number(stat[12])) * 1000) / 100;
  await tool.close();
  const count = batches.reduce((n, b) => n + b.events.length, 0);
  if (count !== unique) throw new Error(`native read ${count} events, expected ${unique}`);
  return { firstMs: firstEventMs, doneMs: ms, count, rssKB: rss, cpuMs };
}

async function jsRun() {
  const out = execFileSync(process.execPath, [path.join(here, 'relay_bench_js.mjs'), JSON.stringify(urls), JSON.stringify(filter)], {
    env: { ...process.env, NODE_EXTRA_CA_CERTS: certs.caFile }, maxBuffer: 1 << 20,
  }).toString();
  const r = JSON.parse(out.trim().split('\n').at(-1));
  if (r.count !== unique) throw new Error(`SimplePool read ${r.count} events, expected ${unique}`);
  return { firstMs: r.firstMs, doneMs: r.doneMs, count: r.count, rssKB: r.maxRssKB };
}

function rawRun() {
  const out = execFileSync(process.execPath, [path.join(here, 'relay_bench_raw.mjs'), JSON.stringify(urls), JSON.stringify(filter)], {
    env: { ...process.env, NODE_EXTRA_CA_CERTS: certs.caFile },
  }).toString();
  return JSON.parse(out.trim().split('\n').at(-1)).doneMs;
}

// CPU time of the relays' processes so far, in ms.
function relaysCpuMs() {
  let ticks = 0;
  for (const c of children) {
    const stat = fs.readFileSync(`/proc/${c.pid}/stat`, 'utf8').split(') ')[1].split(' ');
    ticks += Number(stat[11]) + Number(stat[12]);
  }
  return (ticks * 1000) / 100;
}

// The same, read natively: frames counted by one thread per relay; with the
// CPU time the relays spent sending them.
function nativeRawRun() {
  const before = relaysCpuMs();
  const out = execFileSync(rawReader, [certs.caFile, JSON.stringify(filter), ...urls]).toString();
  const r = JSON.parse(out.trim().split('\n').at(-1));
  if (r.frames !== opts.relays * (opts.shared + opts.own + 1)) throw new Error(`raw read ${r.frames} frames`);
  return { ...r, relayCpuMs: relaysCpuMs() - before };
}

async function roundTripMs() {
  // One relay, a fresh process: connect, TLS, REQ for nothing, EOSE.
  const tool = new Tool({ env: { SSL_CERT_FILE: certs.caFile } });
  const start = Date.now();
  const r = await tool.query(urls[0], { ids: ['0'.repeat(64)] }, 10000);
  const ms = Date.now() - start;
  await tool.close();
  if (r.error) throw new Error(r.error);
  return ms;
}

try {
  const native = [];
  const js = [];
  const rtt = [];
  const raw = [];
  const nativeRaw = [];
  for (let i = 0; i < opts.runs; i++) {
    raw.push(rawRun());
    nativeRaw.push(nativeRawRun());
    rtt.push(await roundTripMs());
    native.push(await nativeRun());
    if (opts.js) js.push(await jsRun());
    await sleep(200);
  }
  // Medians of five repetitions: the machine may be shared.
  const verify = JSON.parse(execFileSync(verifyBench, ['--benchmark_format=json', '--benchmark_min_time=0.2',
    '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true']).toString());
  const byName = Object.fromEntries(verify.benchmarks.filter((b) => b.aggregate_name === 'median')
    .map((b) => [b.run_name, b]));
  const perCore = byName.BM_SchnorrVerify.items_per_second;
  const cores = os.availableParallelism();

  const pick = (runs, key) => median(runs.map((r) => r[key]));
  const n = { first: pick(native, 'firstMs'), done: pick(native, 'doneMs'), rss: pick(native, 'rssKB'),
    cpu: pick(native, 'cpuMs') };
  const j = opts.js
    ? { first: pick(js, 'firstMs'), done: pick(js, 'doneMs'), rss: pick(js, 'rssKB') }
    : { first: NaN, done: NaN, rss: NaN };
  const nRate = unique / (n.done / 1000);
  const jRate = unique / (j.done / 1000);
  const limit = perCore * cores;
  const r = median(rtt);
  const rawMs = median(raw);
  const nr = { done: pick(nativeRaw, 'doneMs'), cpu: pick(nativeRaw, 'cpuMs'), relayCpu: pick(nativeRaw, 'relayCpuMs') };
  const frames = opts.relays * (opts.shared + opts.own);
  const copies = frames - unique;
  const fmt = (x, d = 0) => x.toFixed(d);
  console.log(`\n${opts.replay ? 'native replaying' : 'node'} relays ${opts.relays}, ${opts.shared} shared + ${opts.own} own events each, ${unique} distinct in ${frames} frames; median of ${opts.runs} runs; ${cores} cores`);
  console.log(`                         relay_subscribe    SimplePool (JS)`);
  console.log(`first batch / event      ${fmt(n.first).padStart(9)} ms    ${fmt(j.first).padStart(9)} ms`);
  console.log(`all relays done          ${fmt(n.done).padStart(9)} ms    ${fmt(j.done).padStart(9)} ms`);
  console.log(`events per second        ${fmt(nRate).padStart(12)}    ${fmt(jRate).padStart(12)}`);
  console.log(`CPU time                 ${fmt(n.cpu).padStart(9)} ms`);
  console.log(`peak RSS                 ${fmt(n.rss / 1024, 1).padStart(9)} MB    ${fmt(j.rss / 1024, 1).padStart(9)} MB`);
  console.log(`relays' own delivery     ${fmt(nr.done).padStart(9)} ms (native frame count: ${fmt(unique / (nr.done / 1000))} distinct events/s, ${fmt(nr.cpu)} ms CPU)`);
  console.log(`  read by node ws        ${fmt(rawMs).padStart(9)} ms (${fmt(unique / (rawMs / 1000))} distinct events/s)`);
  const relayNs = (nr.relayCpu * 1e6) / (frames + opts.relays);
  console.log(`relays' sending CPU      ${fmt(nr.relayCpu).padStart(9)} ms (${fmt(relayNs)} ns per frame: ${fmt(1e9 / relayNs)} frames/s per core, ${fmt(1e9 / relayNs / perCore, 1)}x one core's verification)`);
  console.log(`single relay round trip  ${fmt(r).padStart(9)} ms (fresh connection, TLS, REQ to EOSE)`);
  console.log(`schnorr verify, 1 core   ${fmt(perCore).padStart(12)} /s; ${cores} cores: ${fmt(limit)} /s`);

  // What each stage of the read costs per frame (CPU, one core): the TLS
  // and WebSocket read from the native frame count, the rest from
  // relay_verify_bench on a note like these. A copy of an event already
  // delivered ends after the duplicate check; a first copy goes on.
  const ns = (name) => byName[name].cpu_time;
  const stages = [
    ['TLS+WebSocket read', (nr.cpu * 1e6) / (frames + opts.relays), frames],
    ['duplicate check (copy)', ns('BM_StageDuplicateCheck'), copies],
    ['JSON parse (event read)', ns('BM_StageEventParse'), unique],
    ['id hash', ns('BM_StageIdHash'), unique],
    ['signature check', ns('BM_StageSignature'), unique],
    ['JSON value handed on', ns('BM_StageJsonValue'), unique],
  ];
  console.log('\nper-frame costs            ns/frame   frames this read   CPU ms');
  let modelled = 0;
  for (const [name, cost, count] of stages) {
    modelled += (cost * count) / 1e6;
    console.log(`${name.padEnd(26)} ${fmt(cost).padStart(8)}   ${String(count).padStart(16)}   ${fmt((cost * count) / 1e6, 1).padStart(6)}`);
  }
  console.log(`${'sum of the stages'.padEnd(26)} ${''.padStart(8)}   ${''.padStart(16)}   ${fmt(modelled, 1).padStart(6)}`);
  console.log(`${'rest (tasks, channel, batches)'.padEnd(30)} ${''.padStart(4)}   ${''.padStart(16)}   ${fmt(n.cpu - modelled, 1).padStart(6)}   (of ${fmt(n.cpu)} ms measured)`);
  console.log('\nratios');
  if (opts.js) {
    console.log(`events/s vs SimplePool          ${fmt(nRate / jRate, 1)}x   (goal >= 20)`);
    console.log(`peak RSS vs SimplePool          ${fmt(n.rss / j.rss, 2)}    (goal <= 1)`);
  }
  console.log(`events/s vs verification limit  ${fmt(nRate / limit, 2)}    (goal >= 0.5)`);
  console.log(`events/s vs relays' own delivery ${fmt(nr.done / n.done, 2)}  (goal >= 0.9; 1 = as fast as the relays send)`);
  console.log(`relays' own delivery vs limit   ${fmt(unique / (nr.done / 1000) / limit, 2)}    (above 1: the relays are not the bound)`);
  console.log(`first batch vs round trip       ${fmt(n.first / r, 2)}    (goal <= 2)`);
  // The same two ratios from CPU time alone: what the read reaches when it
  // has its cores to itself and spreads over all of them (a loaded machine
  // stretches the wall clock of both sides differently).
  const cpuRate = (unique / n.cpu) * 1000 * cores;
  const rawCpuRate = (unique / (nr.cpu + nr.relayCpu)) * 1000 * cores;
  console.log(`\nfrom CPU time (${cores} cores, no other load)`);
  console.log(`events/s                        ${fmt(cpuRate)}    (${fmt(n.cpu / unique * 1000)} us CPU per distinct event; verification alone ${fmt(1e6 / perCore)} us)`);
  console.log(`events/s vs verification limit  ${fmt(cpuRate / limit, 2)}`);
  console.log(`relays and frame count alone    ${fmt(rawCpuRate)} events/s, ${fmt(rawCpuRate / limit, 2)} of the limit`);
} finally {
  for (const c of children) c.kill();
  fs.rmSync(dir, { recursive: true, force: true });
}
