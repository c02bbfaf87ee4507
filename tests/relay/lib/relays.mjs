// Relays for the tests: a real relay (@nostr-relay/core with an in-memory
// store) and a scripted relay on `ws` for what a real relay never does.
import http from 'node:http';
import https from 'node:https';
import { require } from './common.mjs';

const { WebSocketServer } = require('ws');
const { NostrRelay } = require('@nostr-relay/core');
const { EventRepository, EventUtils } = require('@nostr-relay/common');
const { Validator } = require('@nostr-relay/validator');

class MemoryRepository extends EventRepository {
  constructor(maxLimit) {
    super();
    this.events = new Map();
    this.maxLimit = maxLimit;
  }
  isSearchSupported() { return false; }
  upsert(event) {
    if (this.events.has(event.id)) return { isDuplicate: true };
    this.events.set(event.id, event);
    return { isDuplicate: false };
  }
  find(filter) {
    let out = [...this.events.values()].filter((e) => EventUtils.isMatchingFilter(e, filter));
    out.sort((a, b) => b.created_at - a.created_at || (a.id < b.id ? -1 : 1));
    let limit = filter.limit ?? Infinity;
    if (this.maxLimit) limit = Math.min(limit, this.maxLimit);
    return out.slice(0, limit);
  }
  async destroy() {}
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Bookkeeping both relays share: connections, frames received, TLS names.
function track(wss, stats) {
  wss.on('connection', (ws, req) => {
    stats.connections += 1;
    stats.open += 1;
    if (req.socket.servername !== undefined) stats.serverNames.push(req.socket.servername);
    stats.handshakeHeaders.push(req.headers);
    ws.on('message', (data, isBinary) => {
      if (!isBinary) {
        try { stats.received.push(JSON.parse(data.toString())); } catch { /* not JSON */ }
      }
    });
    ws.on('close', (code) => { stats.open -= 1; stats.closeCodes.push(code); });
  });
}

function newStats() {
  return { connections: 0, open: 0, received: [], closeCodes: [], serverNames: [], handshakeHeaders: [] };
}

// A real relay over wss holding `events`. maxLimit caps every REQ's answer
// (a relay's advertised page size).
export async function startRealRelay({ cert, key, events = [], maxLimit, host = 'relay.test' }) {
  const repo = new MemoryRepository(maxLimit);
  for (const e of events) repo.upsert(e);
  const relay = new NostrRelay(repo);
  const validator = new Validator();
  const server = https.createServer({ cert, key });
  const wss = new WebSocketServer({ server, maxPayload: 8 * 1024 * 1024 });
  const stats = newStats();
  track(wss, stats);
  wss.on('connection', (ws) => {
    relay.handleConnection(ws, '127.0.0.1');
    ws.on('message', async (data) => {
      try {
        const msg = await validator.validateIncomingMessage(data);
        await relay.handleMessage(ws, msg);
      } catch { /* invalid frames are ignored */ }
    });
    ws.on('close', () => relay.handleDisconnect(ws));
  });
  const port = await listen(server);
  return {
    port, stats, repo, url: `wss://${host}:${port}`,
    async close() {
      for (const c of wss.clients) c.terminate();
      await new Promise((r) => server.close(r));
    },
  };
}

// A scripted relay: `onReq(ctx)` runs for every REQ, with ctx.send(array),
// ctx.subId, ctx.filter, ctx.ws and ctx.conn (per-connection state).
// tls: false serves plain ws (for onion names through a proxy).
export async function startScriptedRelay({ cert, key, tls = true, onReq, onClose, host = 'relay.test' }) {
  const server = tls ? https.createServer({ cert, key }) : http.createServer();
  const wss = new WebSocketServer({ server, maxPayload: 8 * 1024 * 1024 });
  const stats = newStats();
  track(wss, stats);
  wss.on('connection', (ws) => {
    const conn = {};
    ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      let msg;
      try { msg = JSON.parse(data.toString()); } catch { return; }
      const send = (arr) => { if (ws.readyState === 1) ws.send(typeof arr === 'string' ? arr : JSON.stringify(arr)); };
      if (msg[0] === 'REQ') onReq?.({ ws, conn, subId: msg[1], filter: msg[2], send });
      if (msg[0] === 'CLOSE') onClose?.({ ws, conn, subId: msg[1], send });
    });
  });
  const port = await listen(server);
  return {
    port, stats, wss, url: `${tls ? 'wss' : 'ws'}://${host}:${port}`,
    async close() {
      for (const c of wss.clients) c.terminate();
      await new Promise((r) => server.close(r));
    },
  };
}
