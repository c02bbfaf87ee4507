// Shared helpers of the relay tests: node packages, test certificates, free
// ports, the relay_tool driver and signed events.
import { createRequire } from 'node:module';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const nodeDir = process.env.SORV_TEST_NODE_DIR;
if (!nodeDir) throw new Error('SORV_TEST_NODE_DIR is not set');
export const require = createRequire(path.join(nodeDir, 'package.json'));
export const nostr = require('nostr-tools');

export function tempDir(prefix = 'sorv-relay-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A CA and a leaf certificate for relay.test and *.relay.test.
export function makeCerts(dir) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Sorvalines Test CA');
  fs.writeFileSync(path.join(dir, 'leaf.ext'),
    'subjectAltName=DNS:relay.test,DNS:*.relay.test\nbasicConstraints=CA:FALSE\n' +
    'keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n');
  run('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', '/CN=relay.test');
  run('x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', 'leaf.pem', '-days', '2', '-extfile', 'leaf.ext');
  return {
    caFile: path.join(dir, 'ca.pem'),
    cert: fs.readFileSync(path.join(dir, 'leaf.pem')),
    key: fs.readFileSync(path.join(dir, 'leaf.key')),
  };
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

export async function waitForPort(port, host = '127.0.0.1', timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, host, () => { c.destroy(); resolve(true); });
      c.once('error', () => resolve(false));
    });
    if (ok) return;
    if (Date.now() > end) throw new Error(`port ${port} did not open`);
    await sleep(50);
  }
}

// Signed events: `count` kind-1 notes by `sk`, created_at descending from `newest`.
export function signedNotes(sk, count, { newest = 1_700_000_000, kind = 1, tag = 'n', step = 1 } = {}) {
  const out = [];
  for (let i = 0; i < count; i++) {
    out.push(nostr.finalizeEvent({
      kind, created_at: newest - i * step, tags: [['t', tag]], content: `${tag} note ${i}`,
    }, sk));
  }
  return out;
}

// The relay_tool driver: one request line in, answer lines out.
export class Tool {
  constructor({ env = {}, wrap = [] } = {}) {
    const bin = process.env.RELAY_TOOL;
    if (!bin) throw new Error('RELAY_TOOL is not set');
    this.dataHome = tempDir('sorv-data-');
    const argv = [...wrap, bin];
    this.proc = spawn(argv[0], argv.slice(1), {
      env: { ...process.env, XDG_DATA_HOME: this.dataHome, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d.toString(); });
    this.lines = [];
    this.waiters = [];
    readline.createInterface({ input: this.proc.stdout }).on('line', (line) => {
      let msg;
      try { msg = JSON.parse(line); } catch { process.stderr.write(`tool: ${line}\n`); return; }
      if (this.waiters.length) this.waiters.shift()(msg); else this.lines.push(msg);
    });
  }
  next() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return new Promise((resolve) => this.waiters.push(resolve));
  }
  send(req) { this.proc.stdin.write(JSON.stringify(req) + '\n'); }
  async call(req) { this.send(req); return this.next(); }
  async query(url, filter, timeoutMs) {
    const r = await this.call({ op: 'query', url, filter, timeoutMs });
    if (!r.result) throw new Error('tool: ' + JSON.stringify(r));
    return r.result;
  }
  // Resolves to { batches, ms } once the subscription answered.
  async subscribe(args) {
    const start = Date.now();
    this.send({ op: 'subscribe', ...args });
    const batches = [];
    const firstAt = [];
    for (;;) {
      const msg = await this.next();
      if (msg.batch) {
        if (!firstAt.length && msg.batch.events.length) firstAt.push(Date.now() - start);
        batches.push(msg.batch);
      } else if ('subscribed' in msg) {
        return { batches, ms: Date.now() - start, firstEventMs: firstAt[0] };
      } else {
        throw new Error('tool: ' + JSON.stringify(msg));
      }
    }
  }
  async close() {
    this.proc.stdin.end();
    await new Promise((r) => this.proc.once('exit', r));
    fs.rmSync(this.dataHome, { recursive: true, force: true });
  }
}

// Runs a command with the hosts file that does not know the test names.
export function withoutTestNames() {
  const bare = process.env.SORV_BARE_HOSTS;
  if (!bare) throw new Error('SORV_BARE_HOSTS is not set (run through run_isolated.sh)');
  return ['unshare', '-m', 'sh', '-c', 'mount --bind "$0" /etc/hosts && exec "$@"', bare];
}

export function allEvents(batches) {
  return batches.flatMap((b) => b.events);
}
