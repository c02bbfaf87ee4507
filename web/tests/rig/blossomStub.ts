// A Blossom server stub: PUT /upload with a checked kind-24242 authorisation
// (signature, verb, expiry and the body's hash), HEAD/GET of stored blobs by
// hash, and per-host failure switches. One server answers every host name;
// the Host header says which server was asked, and each host keeps its own
// blobs.
import { createHash } from 'node:crypto';
import { verifyEvent, type NostrEvent } from 'nostr-tools';
import { startStubServer, type StubReply, type StubRequest, type StubServer } from './http';
import type { TlsOptions } from './relay';

export interface BlossomUpload {
  host: string;
  sha256: string;
  /** The authorising event's author. */
  pubkey: string;
}

export interface BlossomStub {
  server: StubServer;
  port: number;
  /** Hosts that answer every upload with 500. */
  failing: Set<string>;
  /** Hosts that answer uploads only after this many milliseconds. */
  slow: Map<string, number>;
  /** Accepted uploads, in order. */
  uploads: BlossomUpload[];
  /** Refused uploads with the reason. */
  refusals: Array<{ host: string; reason: string }>;
  /** Blobs stored per host. */
  blobs: Map<string, Map<string, { body: Buffer; type: string }>>;
  /** The scheme and port written into answered URLs ("https://<host>:<port>" unless set). */
  publicOrigin(host: string): string;
  close(): Promise<void>;
}

const EXT: Record<string, string> = { 'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'video/mp4': '.mp4', 'video/webm': '.webm' };

/** Node's fetch cannot set Host, so unit tests name the host in "X-Stub-Host". */
function hostOf(req: StubRequest): string {
  return String(req.headers['x-stub-host'] ?? req.headers.host ?? '').replace(/:\d+$/, '');
}

/** The authorisation check of an upload: a reason to refuse, or null. */
export function checkUploadAuth(header: string | undefined, sha256: string, nowSec: number): { reason: string } | { pubkey: string } {
  if (!header?.startsWith('Nostr ')) return { reason: 'missing authorization' };
  let event: NostrEvent;
  try {
    const b64 = header.slice(6).replace(/-/g, '+').replace(/_/g, '/');
    event = JSON.parse(Buffer.from(b64, 'base64').toString('utf8')) as NostrEvent;
  } catch {
    return { reason: 'unreadable authorization' };
  }
  if (event.kind !== 24242) return { reason: 'wrong kind' };
  if (!verifyEvent(event)) return { reason: 'bad signature' };
  const tag = (n: string) => event.tags.find((t) => t[0] === n)?.[1];
  if (tag('t') !== 'upload') return { reason: 'wrong verb' };
  const exp = Number(tag('expiration'));
  if (!Number.isFinite(exp) || exp <= nowSec) return { reason: 'expired' };
  if (!event.tags.some((t) => t[0] === 'x' && t[1] === sha256)) return { reason: 'hash mismatch' };
  return { pubkey: event.pubkey };
}

export async function startBlossomStub(options: { tls?: TlsOptions; publicPort?: number } = {}): Promise<BlossomStub> {
  const server = await startStubServer({ tls: options.tls });
  const failing = new Set<string>();
  const slow = new Map<string, number>();
  const uploads: BlossomUpload[] = [];
  const refusals: Array<{ host: string; reason: string }> = [];
  const blobs = new Map<string, Map<string, { body: Buffer; type: string }>>();
  const port = options.publicPort ?? server.port;
  const publicOrigin = (host: string) => `https://${host}${port === 443 ? '' : `:${port}`}`;

  const upload = (req: StubRequest): StubReply => {
    const host = hostOf(req);
    const delayMs = slow.get(host);
    if (failing.has(host)) return { status: 500, body: 'upload refused by test switch', ...(delayMs ? { delayMs } : {}) };
    const sha256 = createHash('sha256').update(req.body).digest('hex');
    const auth = checkUploadAuth(String(req.headers.authorization ?? ''), sha256, Math.floor(Date.now() / 1000));
    if ('reason' in auth) {
      refusals.push({ host, reason: auth.reason });
      return { status: 401, headers: { 'X-Reason': auth.reason, 'Access-Control-Expose-Headers': 'X-Reason' }, body: auth.reason };
    }
    const type = String(req.headers['content-type'] ?? 'application/octet-stream');
    if (!blobs.has(host)) blobs.set(host, new Map());
    blobs.get(host)!.set(sha256, { body: req.body, type });
    uploads.push({ host, sha256, pubkey: auth.pubkey });
    return {
      ...(delayMs ? { delayMs } : {}),
      body: {
        url: `${publicOrigin(host)}/${sha256}${EXT[type] ?? ''}`,
        sha256,
        size: req.body.length,
        type,
        uploaded: Math.floor(Date.now() / 1000),
      },
    };
  };

  const blob = (req: StubRequest): StubReply => {
    const m = /^\/([0-9a-f]{64})(\.\w+)?$/.exec(req.path);
    const found = m ? blobs.get(hostOf(req))?.get(m[1]!) : undefined;
    if (!found) return { status: 404, body: 'no blob' };
    const headers = { 'Content-Type': found.type, 'Content-Length': String(found.body.length) };
    return req.method === 'HEAD' ? { headers } : { headers, body: found.body };
  };

  server.route('PUT /upload', upload);
  server.route('*', blob);
  return { server, port: server.port, failing, slow, uploads, refusals, blobs, publicOrigin, close: () => server.close() };
}

/**
 * A `fetch` that takes a request for any host to the stub over `viaFetch`,
 * naming the host in "X-Stub-Host" (Node's fetch cannot set Host); the method,
 * headers, body and signal go along, from `init` or a `Request`.
 */
export function fetchToBlossomStub(stub: BlossomStub, viaFetch: typeof fetch): typeof fetch {
  return (input, init) => {
    const req = input instanceof Request ? input : null;
    const url = new URL(req ? req.url : String(input));
    const headers = new Headers(init?.headers ?? req?.headers);
    headers.set('x-stub-host', url.hostname);
    return viaFetch(`http://127.0.0.1:${stub.port}${url.pathname}`, {
      method: init?.method ?? req?.method ?? 'GET',
      headers,
      body: (init?.body ?? null) as BodyInit | null,
      signal: init?.signal ?? null,
      duplex: 'half',
    } as RequestInit);
  };
}
