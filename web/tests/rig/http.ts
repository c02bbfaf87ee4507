// Loopback HTTP(S) stubs: a small server whose routes tests set and change,
// recording every request. Concrete stubs (the feed proxy, and later Blossom,
// LNURL, NIP-05) are route sets on top of it.
import { createServer as createHttpServer, type IncomingHttpHeaders, type IncomingMessage, type ServerResponse } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import type { TlsOptions } from './relay';

export interface StubRequest {
  method: string;
  /** Path and query, as sent. */
  url: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  body: Buffer;
}

export interface StubReply {
  status?: number;
  headers?: Record<string, string>;
  /** A string or bytes as they are; anything else is sent as JSON. */
  body?: string | Buffer | unknown;
  /** Wait this long before answering. */
  delayMs?: number;
  /** Never answer (the client's time limit has to end it). */
  hang?: boolean;
  /** Cut the connection without an answer. */
  destroy?: boolean;
}

export type StubHandler = (req: StubRequest) => StubReply | Promise<StubReply>;

export interface StubServerOptions {
  tls?: TlsOptions;
  host?: string;
  port?: number;
  /** Answer every origin with CORS headers (default true). */
  cors?: boolean;
}

export interface StubServer {
  /** http(s)://127.0.0.1:port */
  origin: string;
  port: number;
  requests: StubRequest[];
  /** Sets the handler of a path ("METHOD /path", "/path" for any method, "*" for every other path). */
  route(key: string, handler: StubHandler | StubReply): void;
  clearRoutes(): void;
  close(): Promise<void>;
}

function sendReply(res: ServerResponse, reply: StubReply, cors: boolean): void {
  if (reply.destroy) {
    res.socket?.destroy();
    return;
  }
  const headers: Record<string, string> = cors ? { 'Access-Control-Allow-Origin': '*' } : {};
  let body: string | Buffer = '';
  if (typeof reply.body === 'string' || Buffer.isBuffer(reply.body)) {
    body = reply.body;
  } else if (reply.body !== undefined) {
    body = JSON.stringify(reply.body);
    headers['Content-Type'] = 'application/json';
  }
  Object.assign(headers, reply.headers);
  res.writeHead(reply.status ?? 200, headers).end(body);
}

export async function startStubServer(options: StubServerOptions = {}): Promise<StubServer> {
  const routes = new Map<string, StubHandler | StubReply>();
  const requests: StubRequest[] = [];
  const cors = options.cors ?? true;
  const open = new Set<ServerResponse>();

  const onRequest = (req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', async () => {
      const url = new URL(req.url ?? '/', 'http://stub');
      const request: StubRequest = {
        method: req.method ?? 'GET',
        url: req.url ?? '/',
        path: url.pathname,
        query: url.searchParams,
        headers: req.headers,
        body: Buffer.concat(chunks),
      };
      requests.push(request);
      if (cors && request.method === 'OPTIONS' && !routes.has(`OPTIONS ${request.path}`)) {
        res
          .writeHead(204, {
            'Access-Control-Allow-Origin': '*',
            'Access-Control-Allow-Headers': '*',
            'Access-Control-Allow-Methods': 'GET, POST, PUT, HEAD, DELETE, OPTIONS',
          })
          .end();
        return;
      }
      const route = routes.get(`${request.method} ${request.path}`) ?? routes.get(request.path) ?? routes.get('*');
      let reply: StubReply;
      try {
        reply = route === undefined ? { status: 404, body: 'not found' } : typeof route === 'function' ? await route(request) : route;
      } catch (err) {
        reply = { status: 500, body: String(err) };
      }
      if (reply.hang) {
        open.add(res);
        return;
      }
      if (reply.delayMs) {
        open.add(res);
        setTimeout(() => {
          open.delete(res);
          sendReply(res, reply, cors);
        }, reply.delayMs);
        return;
      }
      sendReply(res, reply, cors);
    });
  };
  const server = options.tls ? createHttpsServer(options.tls, onRequest) : createHttpServer(onRequest);
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, options.host ?? '127.0.0.1', () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  return {
    origin: `${options.tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    port,
    requests,
    route: (key, handler) => void routes.set(key, handler),
    clearRoutes: () => routes.clear(),
    close: async () => {
      for (const res of open) res.socket?.destroy();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
