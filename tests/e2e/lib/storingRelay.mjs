// A relay that keeps every valid event it is sent and answers REQs from them
// (newest first, NIP-50 `search` as a case-insensitive substring of the
// content), then keeps each subscription open for newer events, whatever
// relay name it was reached by. It listens on 127.0.0.1:443, for tests under
// netns.sh. `onEvent(event, publish)` sees every stored event (a wallet
// service beside the relay); `onRequest(req, res)` answers plain HTTPS
// requests (returning true when it did; else 404). `seen` counts the TLS
// connections, their handshake errors and the WebSocket upgrades.
import { createRequire } from 'node:module';
import { createServer } from 'node:https';
import { join } from 'node:path';

const req = createRequire(join(process.env.NODE_PATH?.split(':')[0] ?? '', 'package.json'));
const { WebSocketServer } = req('ws');
const { verifyEvent } = req('nostr-tools');

const matches = (f, e) =>
  (!f.kinds || f.kinds.includes(e.kind)) && (!f.authors || f.authors.includes(e.pubkey)) && (!f.ids || f.ids.includes(e.id))
  && (f.since === undefined || e.created_at >= f.since) && (f.until === undefined || e.created_at <= f.until)
  && (typeof f.search !== 'string' || e.content.toLowerCase().includes(f.search.toLowerCase().trim()))
  && Object.entries(f).every(([k, v]) => !k.startsWith('#') || e.tags.some((t) => t[0] === k.slice(1) && v.includes(t[1])));

export async function startStoringRelay(tls, seed, { onEvent = null, onRequest = null } = {}) {
  const events = [...seed];
  const subs = new Set();
  const publish = (event) => {
    if (events.some((e) => e.id === event.id)) return;
    events.push(event);
    for (const sub of subs) if (sub.filters.some((f) => matches(f, event))) sub.ws.send(JSON.stringify(['EVENT', sub.id, event]));
    Promise.resolve(onEvent?.(event, publish)).catch(() => {});
  };
  const server = createServer({ cert: tls.cert, key: tls.key }, (req, res) => {
    if (!onRequest?.(req, res)) res.writeHead(404).end();
  });
  const wss = new WebSocketServer({ server });
  const seen = { tls: 0, tlsErrors: [], upgrades: 0 };
  server.on('secureConnection', () => { seen.tls += 1; });
  server.on('tlsClientError', (e) => { seen.tlsErrors.push(String(e?.message ?? e)); });
  wss.on('connection', (ws) => {
    seen.upgrades += 1;
    ws.on('message', (data) => {
      let msg;
      try { msg = JSON.parse(String(data)); } catch { return; }
      if (msg[0] === 'REQ') {
        const [, subId, ...filters] = msg;
        for (const sub of subs) if (sub.ws === ws && sub.id === subId) subs.delete(sub);
        subs.add({ ws, id: subId, filters });
        const newest = [...events].sort((a, b) => b.created_at - a.created_at);
        const sent = new Set();
        for (const f of filters) {
          for (const e of newest.filter((x) => matches(f, x) && !sent.has(x.id)).slice(0, f.limit ?? Infinity)) {
            sent.add(e.id);
            ws.send(JSON.stringify(['EVENT', subId, e]));
          }
        }
        ws.send(JSON.stringify(['EOSE', subId]));
      } else if (msg[0] === 'CLOSE') {
        for (const sub of subs) if (sub.ws === ws && sub.id === msg[1]) subs.delete(sub);
      } else if (msg[0] === 'EVENT') {
        const ok = verifyEvent({ ...msg[1] });
        ws.send(JSON.stringify(['OK', msg[1]?.id ?? '', ok, ok ? '' : 'invalid: bad signature']));
        if (ok) publish(msg[1]);
      }
    });
    ws.on('close', () => {
      for (const sub of subs) if (sub.ws === ws) subs.delete(sub);
    });
    ws.on('error', () => {});
  });
  await new Promise((res) => server.listen(443, '127.0.0.1', res));
  return {
    seen,
    publish,
    find: (f) => events.filter((e) => matches(f, e)).sort((a, b) => b.created_at - a.created_at),
    close: () => new Promise((res) => { wss.close(); server.closeAllConnections?.(); server.close(() => res()); }),
  };
}
