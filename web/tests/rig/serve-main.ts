// Starts rig servers for tests that run outside Vitest (browser tests): see serve.mjs.
import { startFeedProxyStub, startTestRelay, makeTestCa, type TestCa } from './index';

export interface ServeRequest {
  relays?: number;
  feedProxy?: boolean;
  tls?: boolean;
  /** Names the test certificate covers (default localhost and 127.0.0.1). */
  names?: string[];
}

export async function serve(request: ServeRequest): Promise<{ info: Record<string, unknown>; stop: () => Promise<void> }> {
  let ca: TestCa | null = null;
  if (request.tls) ca = makeTestCa(request.names ?? ['localhost', '127.0.0.1']);
  const tls = ca ? { cert: ca.cert, key: ca.key } : undefined;
  const relays = await Promise.all(Array.from({ length: request.relays ?? 1 }, () => startTestRelay({ tls })));
  const proxy = request.feedProxy ? await startFeedProxyStub({ tls }) : null;
  return {
    info: {
      relays: relays.map((r) => r.url),
      feedProxy: proxy?.proxyUrl ?? null,
      caFile: ca?.caFile ?? null,
    },
    stop: async () => {
      await Promise.all(relays.map((r) => r.close()));
      await proxy?.close();
      ca?.remove();
    },
  };
}
