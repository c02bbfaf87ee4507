// A test relay of our own on `ws`: REQ/EVENT/EOSE/CLOSED/OK/AUTH, newest
// first, NIP-50 substring search, a NIP-11 document, replaceable and
// addressable replacement, NIP-09 deletion, and switches for misbehaviour.
// Runs inside Vitest (node) and, through serve.mjs, beside browser tests.
import { createServer as createHttpServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import { randomBytes } from 'node:crypto';
import { WebSocketServer, type WebSocket } from 'ws';
import type { Filter, NostrEvent } from 'nostr-tools';
import { matchFilter } from 'nostr-tools/filter';
import { verifyEvent } from 'nostr-tools/pure';

export interface TlsOptions {
  cert: string | Buffer;
  key: string | Buffer;
}

export interface RelaySwitches {
  /** Read every message and answer none. */
  silent: boolean;
  /** Answer every REQ with CLOSED and this reason. */
  closeWith: string | null;
  /** Answer every EVENT with OK false and this reason (nothing is stored). */
  rejectWith: string | null;
  /** Cut the connection as soon as a message arrives. */
  dropOnMessage: boolean;
  /** Wait this long before every answer. */
  delayMs: number;
  /** Serve stored events with a damaged signature. */
  badSignatures: boolean;
  /** Leave out EOSE after the stored events. */
  noEose: boolean;
  /** Send an AUTH challenge on connect and refuse REQ and EVENT until answered. */
  requireAuth: boolean;
  /** Accept events without checking their signature (to seed bad events through the socket). */
  acceptBadSignatures: boolean;
}

export interface RelayOptions {
  tls?: TlsOptions;
  host?: string;
  port?: number;
  /** The NIP-11 `limitation.max_limit` and the cap on every filter's limit. */
  maxLimit?: number;
  /** Cap at `maxLimit` without saying so: the NIP-11 document names no limit. */
  silentCap?: boolean;
  /** The address the relay calls itself in AUTH checks (default: its own ws(s) URL). */
  publicUrl?: string;
  switches?: Partial<RelaySwitches>;
  name?: string;
}

export interface RelayMessageLog {
  at: number;
  message: unknown;
}

export interface TestRelay {
  /** ws:// or wss:// URL on loopback. */
  url: string;
  /** The same address over http(s) (the NIP-11 document). */
  httpUrl: string;
  port: number;
  switches: RelaySwitches;
  /** Every message the relay received, in order. */
  received: RelayMessageLog[];
  /** Stored events, newest first. */
  events(): NostrEvent[];
  /** Stores events as if published (replacement and deletion apply; no signature check). */
  seed(...events: NostrEvent[]): void;
  /** Authenticated public keys of the open connections. */
  authed(): string[];
  connectionCount(): number;
  /** Cuts every open connection. */
  dropAll(): void;
  /** Sends one raw frame to every open connection. */
  broadcastRaw(frame: unknown[]): void;
  reset(): void;
  close(): Promise<void>;
}

interface Client {
  socket: WebSocket;
  subs: Map<string, Filter[]>;
  challenge: string;
  pubkey: string | null;
}

const DEFAULT_SWITCHES: RelaySwitches = {
  silent: false,
  closeWith: null,
  rejectWith: null,
  dropOnMessage: false,
  delayMs: 0,
  badSignatures: false,
  noEose: false,
  requireAuth: false,
  acceptBadSignatures: false,
};

const isReplaceable = (k: number) => k === 0 || k === 3 || (k >= 10000 && k < 20000);
const isAddressable = (k: number) => k >= 30000 && k < 40000;
const isEphemeral = (k: number) => k >= 20000 && k < 30000;
const dTag = (e: NostrEvent) => e.tags.find((t) => t[0] === 'd')?.[1] ?? '';

function replaceKey(e: NostrEvent): string | null {
  if (isReplaceable(e.kind)) return `${e.kind}:${e.pubkey}`;
  if (isAddressable(e.kind)) return `${e.kind}:${e.pubkey}:${dTag(e)}`;
  return null;
}

/** Newest first; equal times by id, as NIP-01 orders them. */
const newestFirst = (a: NostrEvent, b: NostrEvent) => b.created_at - a.created_at || a.id.localeCompare(b.id);

function damaged(e: NostrEvent): NostrEvent {
  const last = e.sig.slice(-1) === '0' ? '1' : '0';
  return { ...e, sig: e.sig.slice(0, -1) + last };
}

function matches(filter: Filter, e: NostrEvent): boolean {
  if (!matchFilter(filter, e)) return false;
  if (typeof filter.search === 'string' && filter.search !== '') {
    return e.content.toLowerCase().includes(filter.search.toLowerCase());
  }
  return true;
}

export async function startTestRelay(options: RelayOptions = {}): Promise<TestRelay> {
  const switches: RelaySwitches = { ...DEFAULT_SWITCHES, ...options.switches };
  const maxLimit = options.maxLimit ?? 500;
  let store: NostrEvent[] = [];
  const deleted = new Set<string>();
  const clients = new Set<Client>();
  const received: RelayMessageLog[] = [];

  const info = {
    name: options.name ?? 'test relay',
    description: 'A relay for tests',
    supported_nips: [1, 9, 11, 42, 50],
    software: 'sorvalines-test-relay',
    version: '1',
    limitation: { ...(options.silentCap ? {} : { max_limit: maxLimit }), auth_required: switches.requireAuth },
  };

  const onHttp = (req: IncomingMessage, res: ServerResponse) => {
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Headers': '*',
      'Access-Control-Allow-Methods': 'GET, OPTIONS',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
      return;
    }
    if ((req.headers.accept ?? '').includes('application/nostr+json')) {
      info.limitation.auth_required = switches.requireAuth;
      res.writeHead(200, { ...cors, 'Content-Type': 'application/nostr+json' }).end(JSON.stringify(info));
      return;
    }
    res.writeHead(200, { ...cors, 'Content-Type': 'text/plain' }).end('Please use a Nostr client to connect.');
  };
  const server = options.tls ? createHttpsServer(options.tls, onHttp) : createHttpServer(onHttp);
  const wss = new WebSocketServer({ server });

  // Stores an accepted event; answers [stored, reason].
  function accept(e: NostrEvent): [boolean, string] {
    if (deleted.has(e.id)) return [false, 'blocked: event was deleted'];
    if (store.some((s) => s.id === e.id)) return [true, 'duplicate: already have this event'];
    if (isEphemeral(e.kind)) return [true, ''];
    const key = replaceKey(e);
    if (key !== null) {
      const old = store.find((s) => replaceKey(s) === key);
      if (old && newestFirst(old, e) <= 0) return [true, 'duplicate: have a newer version'];
      if (old) store = store.filter((s) => s !== old);
    }
    if (e.kind === 5) {
      const ids = new Set(e.tags.filter((t) => t[0] === 'e').map((t) => t[1]));
      const addresses = new Set(e.tags.filter((t) => t[0] === 'a').map((t) => t[1]));
      store = store.filter((s) => {
        if (s.pubkey !== e.pubkey) return true;
        const gone = ids.has(s.id) || (addresses.has(replaceKey(s) ?? '') && s.created_at <= e.created_at);
        if (gone) deleted.add(s.id);
        return !gone;
      });
    }
    store.push(e);
    store.sort(newestFirst);
    return [true, ''];
  }

  function query(filters: Filter[]): NostrEvent[] {
    const out = new Map<string, NostrEvent>();
    for (const f of filters) {
      const limit = Math.min(typeof f.limit === 'number' ? f.limit : maxLimit, maxLimit);
      let n = 0;
      for (const e of store) {
        if (n >= limit) break;
        if (!matches(f, e)) continue;
        n++;
        out.set(e.id, e);
      }
    }
    return [...out.values()].sort(newestFirst);
  }

  const send = (c: Client, frame: unknown[]) => {
    const go = () => {
      if (c.socket.readyState === c.socket.OPEN) c.socket.send(JSON.stringify(frame));
    };
    if (switches.delayMs > 0) setTimeout(go, switches.delayMs);
    else go();
  };
  const serve = (e: NostrEvent) => (switches.badSignatures ? damaged(e) : e);

  function onMessage(c: Client, raw: string) {
    let msg: unknown;
    try {
      msg = JSON.parse(raw);
    } catch {
      received.push({ at: Date.now(), message: raw });
      send(c, ['NOTICE', 'error: could not parse message']);
      return;
    }
    received.push({ at: Date.now(), message: msg });
    if (switches.dropOnMessage) {
      c.socket.terminate();
      return;
    }
    if (switches.silent || !Array.isArray(msg)) return;
    const [type, ...rest] = msg as unknown[];
    switch (type) {
      case 'REQ': {
        const id = String(rest[0]);
        const filters = rest.slice(1) as Filter[];
        if (switches.requireAuth && !c.pubkey) {
          send(c, ['CLOSED', id, 'auth-required: this relay requires authentication']);
          return;
        }
        if (switches.closeWith !== null) {
          send(c, ['CLOSED', id, switches.closeWith]);
          return;
        }
        c.subs.set(id, filters);
        for (const e of query(filters)) send(c, ['EVENT', id, serve(e)]);
        if (!switches.noEose) send(c, ['EOSE', id]);
        return;
      }
      case 'CLOSE':
        c.subs.delete(String(rest[0]));
        return;
      case 'EVENT': {
        const e = rest[0] as NostrEvent;
        const id = typeof e?.id === 'string' ? e.id : '';
        if (switches.requireAuth && !c.pubkey) {
          send(c, ['OK', id, false, 'auth-required: this relay requires authentication']);
          return;
        }
        if (switches.rejectWith !== null) {
          send(c, ['OK', id, false, switches.rejectWith]);
          return;
        }
        let valid = false;
        try {
          valid = switches.acceptBadSignatures || verifyEvent({ ...e });
        } catch {
          valid = false;
        }
        if (!valid) {
          send(c, ['OK', id, false, 'invalid: bad signature']);
          return;
        }
        const [ok, reason] = accept(e);
        send(c, ['OK', id, ok, reason]);
        if (ok && reason === '') {
          for (const other of clients) {
            for (const [subId, filters] of other.subs) {
              if (filters.some((f) => matches(f, e))) send(other, ['EVENT', subId, serve(e)]);
            }
          }
        }
        return;
      }
      case 'AUTH': {
        const e = rest[0] as NostrEvent;
        const id = typeof e?.id === 'string' ? e.id : '';
        const tag = (name: string) => e?.tags?.find((t) => t[0] === name)?.[1];
        let valid = false;
        try {
          valid = verifyEvent({ ...e });
        } catch {
          valid = false;
        }
        const fresh = valid && Math.abs(e.created_at - Date.now() / 1000) < 600;
        const ok = fresh && e.kind === 22242 && tag('challenge') === c.challenge && sameRelay(tag('relay'));
        if (ok) c.pubkey = e.pubkey;
        send(c, ['OK', id, ok, ok ? '' : 'auth-required: bad authentication event']);
        return;
      }
      default:
        send(c, ['NOTICE', `error: unknown message type ${String(type)}`]);
    }
  }

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, options.host ?? '127.0.0.1', () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  const scheme = options.tls ? 'wss' : 'ws';
  const url = `${scheme}://127.0.0.1:${port}`;
  const selfUrl = options.publicUrl ?? url;
  const norm = (u: string) => u.replace(/\/+$/, '').toLowerCase();
  const sameRelay = (u: string | undefined) => u !== undefined && norm(u) === norm(selfUrl);

  wss.on('connection', (socket) => {
    const c: Client = { socket, subs: new Map(), challenge: randomBytes(16).toString('hex'), pubkey: null };
    clients.add(c);
    socket.on('message', (data) => onMessage(c, data.toString()));
    socket.on('close', () => clients.delete(c));
    socket.on('error', () => clients.delete(c));
    if (switches.requireAuth) send(c, ['AUTH', c.challenge]);
  });

  return {
    url,
    httpUrl: url.replace(/^ws/, 'http'),
    port,
    switches,
    received,
    events: () => [...store],
    seed: (...events) => {
      for (const e of events) accept(e);
    },
    authed: () => [...clients].map((c) => c.pubkey).filter((p): p is string => p !== null),
    connectionCount: () => clients.size,
    dropAll: () => {
      for (const c of clients) c.socket.terminate();
    },
    broadcastRaw: (frame) => {
      for (const c of clients) send(c, frame);
    },
    reset: () => {
      Object.assign(switches, DEFAULT_SWITCHES);
      store = [];
      deleted.clear();
      received.length = 0;
    },
    close: async () => {
      for (const c of clients) c.socket.terminate();
      await new Promise<void>((resolve) => wss.close(() => resolve()));
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
