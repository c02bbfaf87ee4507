// A Blossom server stub for backups: PUT /upload with the kind-24242
// authorisation checked (signature, "t" upload, "x" = the body's hash, not
// expired), blobs served by hash over HEAD and GET, and switches for the ways
// a real server fails. Tests reach it under a public-looking name through
// `mappedFetch`.
import { createHash } from 'node:crypto';
import { verifyEvent, type NostrEvent } from 'nostr-tools';
import { startStubServer, type StubReply, type StubRequest, type StubServer } from './http';
import type { TlsOptions } from './relay';

export interface BlossomSwitches {
  /** Answer every upload with 415 (a server that keeps no such blobs). */
  reject415: boolean;
  /** Answer every upload with this status. */
  failStatus: number | null;
  /** Accept uploads but answer HEAD and GET with 404. */
  headMissing: boolean;
  /** Report a wrong sha256 in the upload answer. */
  wrongHash: boolean;
  /** Wait this long before every answer. */
  delayMs: number;
  /** Serve blobs with one character changed. */
  tamper: boolean;
}

export interface BlossomBackupStub {
  server: StubServer;
  origin: string;
  switches: BlossomSwitches;
  blobs: Map<string, Buffer>;
  /** The authorisation events of accepted uploads. */
  auths: NostrEvent[];
  /** Counted PUT requests. */
  puts(): number;
  close(): Promise<void>;
}

const DEFAULTS: BlossomSwitches = {
  reject415: false,
  failStatus: null,
  headMissing: false,
  wrongHash: false,
  delayMs: 0,
  tamper: false,
};

const sha256 = (b: Buffer): string => createHash('sha256').update(b).digest('hex');

/** The reason an upload authorisation is refused, or null when it holds. */
export function checkUploadAuth(header: string | undefined, body: Buffer, nowSecs: number): { error: string } | { event: NostrEvent } {
  if (!header?.startsWith('Nostr ')) return { error: 'missing authorization' };
  let event: NostrEvent;
  try {
    event = JSON.parse(Buffer.from(header.slice(6), 'base64').toString('utf8')) as NostrEvent;
  } catch {
    return { error: 'unreadable authorization' };
  }
  if (event.kind !== 24242 || !verifyEvent(event)) return { error: 'bad authorization event' };
  const tag = (name: string) => event.tags.find((t) => t[0] === name)?.[1];
  if (tag('t') !== 'upload') return { error: 'not an upload authorization' };
  if (tag('x') !== sha256(body)) return { error: 'hash does not match' };
  const exp = Number(tag('expiration'));
  if (!Number.isFinite(exp) || exp <= nowSecs) return { error: 'authorization expired' };
  return { event };
}

export async function startBlossomBackupStub(options: { tls?: TlsOptions } = {}): Promise<BlossomBackupStub> {
  const server = await startStubServer(options.tls ? { tls: options.tls } : {});
  const switches: BlossomSwitches = { ...DEFAULTS };
  const blobs = new Map<string, Buffer>();
  const auths: NostrEvent[] = [];
  const delayed = (r: StubReply): StubReply => (switches.delayMs ? { ...r, delayMs: switches.delayMs } : r);

  server.route('PUT /upload', (req: StubRequest) => {
    if (switches.reject415) return delayed({ status: 415, body: 'unsupported' });
    if (switches.failStatus) return delayed({ status: switches.failStatus, body: 'failed' });
    const auth = checkUploadAuth(
      typeof req.headers.authorization === 'string' ? req.headers.authorization : undefined,
      req.body,
      Math.floor(Date.now() / 1000),
    );
    if ('error' in auth) return delayed({ status: 401, body: auth.error });
    auths.push(auth.event);
    const hash = sha256(req.body);
    blobs.set(hash, req.body);
    return delayed({
      status: 200,
      body: { sha256: switches.wrongHash ? 'f'.repeat(64) : hash, size: req.body.length, url: `${server.origin}/${hash}` },
    });
  });
  server.route('*', (req: StubRequest) => {
    const m = /^\/([0-9a-f]{64})$/.exec(req.path);
    const blob = m ? blobs.get(m[1] as string) : undefined;
    if (!blob || switches.headMissing || (req.method !== 'GET' && req.method !== 'HEAD')) {
      return delayed({ status: 404, body: 'not found' });
    }
    let body = blob;
    if (switches.tamper) {
      body = Buffer.from(blob);
      body[20] = body[20] === 0x41 ? 0x42 : 0x41;
    }
    return delayed({ status: 200, headers: { 'Content-Type': 'text/plain' }, body: req.method === 'HEAD' ? '' : body });
  });
  return {
    server,
    origin: server.origin,
    switches,
    blobs,
    auths,
    puts: () => server.requests.filter((r) => r.method === 'PUT').length,
    close: () => server.close(),
  };
}

/** A fetch that sends https://<name>/… to the stub registered under that name. */
export function mappedFetch(hosts: Map<string, { origin: string }>): (input: string, init?: RequestInit) => Promise<Response> {
  return (input, init) => {
    const u = new URL(input);
    const target = hosts.get(u.host);
    if (!target) return Promise.reject(new TypeError('fetch failed'));
    return fetch(`${target.origin}${u.pathname}${u.search}`, init);
  };
}
