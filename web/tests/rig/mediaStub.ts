// A media host stub: images with HEAD sizes, failing hosts, a Blossom
// mirror, and video files served from a folder (a WebM and an HLS stream a
// test makes with ffmpeg). One server answers every test host name; the
// Host header says which host was asked, and every request is logged.
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { startStubServer, type StubReply, type StubServer } from './http';
import type { TlsOptions } from './relay';

/** A 1 × 1 PNG. */
export const PNG_1X1 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const TYPES: Record<string, string> = {
  '.png': 'image/png',
  '.webm': 'video/webm',
  '.mp4': 'video/mp4',
  '.m3u8': 'application/vnd.apple.mpegurl',
  '.ts': 'video/mp2t',
};

export interface MediaStubOptions {
  tls?: TlsOptions;
  /** Folder whose files are served under /files/. */
  filesDir?: string;
}

export interface MediaLogEntry {
  method: string;
  host: string;
  path: string;
}

export interface MediaStub {
  server: StubServer;
  port: number;
  log: MediaLogEntry[];
  /** Image sizes the HEAD answers give, by path (default 1,000 bytes). */
  sizes: Map<string, number>;
  /** Hosts (without port) that answer 404 to everything. */
  deadHosts: Set<string>;
  /** Hosts that serve Blossom blobs by hash (any "/<64 hex>.<ext>" path). */
  blossomHosts: Set<string>;
  close(): Promise<void>;
}

export async function startMediaStub(options: MediaStubOptions = {}): Promise<MediaStub> {
  const server = await startStubServer({ tls: options.tls });
  const log: MediaLogEntry[] = [];
  const sizes = new Map<string, number>();
  const deadHosts = new Set<string>();
  const blossomHosts = new Set<string>();
  const handler = (req: { method: string; path: string; headers: Record<string, string | string[] | undefined> }): StubReply => {
    const host = String(req.headers.host ?? '').replace(/:\d+$/, '');
    log.push({ method: req.method, host, path: req.path });
    if (deadHosts.has(host)) return { status: 404, body: 'gone' };
    const type = TYPES[extname(req.path)] ?? 'application/octet-stream';
    if (req.path.startsWith('/files/') && options.filesDir) {
      const file = normalize(join(options.filesDir, req.path.slice('/files/'.length)));
      if (!file.startsWith(options.filesDir) || !existsSync(file)) return { status: 404, body: 'no file' };
      return { headers: { 'Content-Type': type, 'Cache-Control': 'no-store' }, body: readFileSync(file) };
    }
    if (/^\/[0-9a-f]{64}\.\w+$/.test(req.path) && !blossomHosts.has(host)) return { status: 404, body: 'no blob' };
    if (req.method === 'HEAD') {
      return { headers: { 'Content-Type': type, 'Content-Length': String(sizes.get(req.path) ?? 1_000), 'Access-Control-Expose-Headers': 'Content-Length' } };
    }
    return { headers: { 'Content-Type': 'image/png', 'Cache-Control': 'no-store' }, body: PNG_1X1 };
  };
  server.route('*', handler);
  return { server, port: server.port, log, sizes, deadHosts, blossomHosts, close: () => server.close() };
}
