// Reaching test relays on loopback under public-looking names: the page's
// sockets and relay-information fetches go through these stand-ins, so the
// shipped URL rules stay as they are.
import { WebSocket as WsSocket } from 'ws';
import { startTestRelay } from '../rig';
import type { RelayOptions, TestRelay } from '../rig';
import { setRelayInfoFetchForTests } from '../../src/relay/nip11';

const hosts = new Map<string, TestRelay>();
let fallback: TestRelay | null = null;

function target(url: string): string {
  const u = new URL(url);
  const relay = hosts.get(u.hostname) ?? fallback;
  if (!relay) return 'ws://127.0.0.1:9'; // nothing listens there
  return relay.url + u.pathname + u.search;
}

class MappedWebSocket extends WsSocket {
  constructor(url: string | URL, protocols?: string | string[]) {
    super(target(String(url)), protocols);
  }
}

/** Installs the stand-ins; every unknown host goes to `fallbackRelay` (or nowhere). */
export function installNet(fallbackRelay: TestRelay | null = null): void {
  fallback = fallbackRelay;
  (globalThis as { WebSocket?: unknown }).WebSocket = MappedWebSocket;
  setRelayInfoFetchForTests((input, init) => {
    const u = new URL(input);
    const relay = hosts.get(u.hostname) ?? fallback;
    if (!relay) return Promise.reject(new TypeError('fetch failed'));
    return fetch(relay.httpUrl + u.pathname, init);
  });
}

/** Starts a relay that every host reaches. */
export async function relayForEveryHost(options: RelayOptions = {}): Promise<TestRelay> {
  const relay = await startTestRelay(options);
  installNet(relay);
  return relay;
}

/** Starts a relay reachable as wss://<name>. */
export async function relayAt(name: string, options: RelayOptions = {}): Promise<TestRelay> {
  const relay = await startTestRelay({ ...options, publicUrl: options.publicUrl ?? `wss://${name}` });
  hosts.set(name, relay);
  return relay;
}

export function mapHost(name: string, relay: TestRelay): void {
  hosts.set(name, relay);
}

export async function closeNet(): Promise<void> {
  const all = new Set([...hosts.values(), ...(fallback ? [fallback] : [])]);
  hosts.clear();
  fallback = null;
  setRelayInfoFetchForTests(null);
  await Promise.all([...all].map((r) => r.close()));
}
