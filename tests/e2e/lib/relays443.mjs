// Relays of our own answering for the built-in relay names on 127.0.0.1:443,
// for tests and benchmarks run under netns.sh (private network namespace and
// /etc/hosts), with a test CA whose leaf covers every name.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeTestCa } from './testCa.mjs';

const require = createRequire(join(process.env.NODE_PATH?.split(':')[0] ?? '', 'package.json'));
const { WebSocketServer } = require('ws');
export const nostr = require('nostr-tools');

export const NAMES = readFileSync(fileURLToPath(new URL('../relay_names.txt', import.meta.url)), 'utf8').split('\n').filter(Boolean);

// `extraNames` are further host names the leaf covers (media hosts of a test).
export const testCa = (dir, extraNames = []) => makeTestCa(dir, 'Sorvalines relay e2e CA', [...NAMES, ...extraNames]);

const matches = (f, e) =>
  (!f.kinds || f.kinds.includes(e.kind)) && (!f.authors || f.authors.includes(e.pubkey)) && (!f.ids || f.ids.includes(e.id))
  && (f.since === undefined || e.created_at >= f.since) && (f.until === undefined || e.created_at <= f.until)
  && Object.entries(f).every(([k, v]) => !k.startsWith('#') || e.tags.some((t) => t[0] === k.slice(1) && v.includes(t[1])));

// One TLS server on 127.0.0.1:443 answering for every built-in relay name;
// `eventsFor(host)` is what the relay of that name holds, newest first. Every TLS
// connection, WebSocket upgrade, REQ, EVENT and AUTH answer is recorded;
// `authChallenge` sends an AUTH challenge on every connection; `onRequest`
// answers plain HTTPS requests (else 404, so no NIP-11 documents);
// `maxPerRequest` cuts every answer at that many events without saying so; a
// REQ is answered after `delayMs` (setDelay changes it for later REQs;
// Infinity: never, as a relay that does not answer).
export async function startRelays(tls, eventsFor, { authChallenge = false, onRequest = null, maxPerRequest = Infinity, delayMs = 0 } = {}) {
  let delay = delayMs;
  const seen = { connections: 0, upgrades: [], reqs: [], events: [], auths: [] };
  const server = createServer({ cert: tls.cert, key: tls.key }, (req, res) => {
    if (onRequest) onRequest(req, res);
    else res.writeHead(404).end();
  });
  server.on('secureConnection', () => { seen.connections += 1; });
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws, req) => {
    const host = (req.headers.host ?? '').replace(/:\d+$/, '');
    seen.upgrades.push({ host, userAgent: req.headers['user-agent'] ?? null, origin: req.headers.origin ?? null });
    if (authChallenge) ws.send(JSON.stringify(['AUTH', `challenge-${seen.upgrades.length}`]));
    ws.on('message', (data) => {
      let msg;
      try { msg = JSON.parse(String(data)); } catch { return; }
      if (msg[0] === 'REQ') {
        const [, subId, ...filters] = msg;
        seen.reqs.push({ host, filters, userAgent: req.headers['user-agent'] ?? null });
        if (delay === Infinity) return;
        if (delay > 0) {
          setTimeout(() => answer(subId, filters), delay);
          return;
        }
        answer(subId, filters);
      } else if (msg[0] === 'EVENT') {
        seen.events.push({ host, event: msg[1] });
        ws.send(JSON.stringify(['OK', msg[1]?.id ?? '', false, 'blocked: test relay']));
      } else if (msg[0] === 'AUTH') {
        seen.auths.push({ host });
      }
    });
    const answer = (subId, filters) => {
      if (ws.readyState !== ws.OPEN) return;
      const sent = new Set();
      for (const f of filters) {
        let n = 0;
        for (const e of eventsFor(host)) {
          if (sent.size >= maxPerRequest) break;
          if (!matches(f, e) || sent.has(e.id) || (f.limit !== undefined && n >= f.limit)) continue;
          sent.add(e.id);
          n += 1;
          ws.send(JSON.stringify(['EVENT', subId, e]));
        }
      }
      ws.send(JSON.stringify(['EOSE', subId]));
    };
    ws.on('error', () => {});
  });
  await new Promise((res) => server.listen(443, '127.0.0.1', res));
  return { seen, setDelay: (ms) => { delay = ms; }, close: () => new Promise((res) => { wss.close(); server.closeAllConnections?.(); server.close(() => res()); }) };
}

