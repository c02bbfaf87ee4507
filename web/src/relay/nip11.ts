// Relay information documents (NIP-11): only the advertised maximum page size
// is used. Fetched at most once a day per relay and page load.
import { assertTrafficAllowed, isProxyRefusal } from './guard';
import { relayKey } from './relayUrl';

const FRESH_MS = 86_400_000;
const FETCH_TIMEOUT_MS = 8_000;

interface Capability {
  maxLimit?: number;
  fetchedAt: number;
  resolved: boolean;
}

const capabilities = new Map<string, Capability>();

type FetchFn = (input: string, init: RequestInit) => Promise<Response>;
let fetchImpl: FetchFn = (input, init) => globalThis.fetch(input, init);

/** Replaces the HTTP client (tests reach loopback relays through it). */
export function setRelayInfoFetchForTests(fn: FetchFn | null): void {
  fetchImpl = fn ?? ((input, init) => globalThis.fetch(input, init));
}

async function fetchDocument(key: string): Promise<void> {
  if (!key.startsWith('wss://')) return; // a ws:// relay has no document
  try {
    await assertTrafficAllowed('relay information fetch', key);
  } catch (err) {
    // Not a relay failure: forget the placeholder so nothing is recorded.
    if (isProxyRefusal(err)) capabilities.delete(key);
    return;
  }
  try {
    const res = await fetchImpl(`https://${key.slice(6)}`, {
      headers: { Accept: 'application/nostr+json' },
      signal: AbortSignal.timeout(FETCH_TIMEOUT_MS),
    });
    if (!res.ok) return;
    const doc: unknown = await res.json();
    const limitation = doc && typeof doc === 'object' ? (doc as { limitation?: unknown }).limitation : undefined;
    const max =
      limitation && typeof limitation === 'object' ? (limitation as { max_limit?: unknown }).max_limit : undefined;
    capabilities.set(key, {
      maxLimit: typeof max === 'number' && max > 0 ? max : undefined,
      fetchedAt: Date.now(),
      resolved: true,
    });
  } catch {
    // The placeholder stays: the relay is not asked again for a day.
  }
}

/** Starts a capability fetch when none is fresh; answers nothing. */
export function fetchRelayInfo(url: string): void {
  void fetchRelayInfoNow(url);
}

/** As `fetchRelayInfo`, but the promise settles when the fetch has ended. */
export function fetchRelayInfoNow(url: string): Promise<void> {
  const key = relayKey(url);
  const known = capabilities.get(key);
  if (known && Date.now() - known.fetchedAt < FRESH_MS) return Promise.resolve();
  capabilities.set(key, { fetchedAt: Date.now(), resolved: false });
  return fetchDocument(key);
}

/** The relay's advertised maximum page size, once its document has been read. */
export function relayMaxLimit(url: string): number | undefined {
  const cap = capabilities.get(relayKey(url));
  return cap?.resolved ? cap.maxLimit : undefined;
}

export function resetRelayInfo(): void {
  capabilities.clear();
}
