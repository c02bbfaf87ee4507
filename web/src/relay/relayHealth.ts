// The relay health check of the relay settings screen: a timed probe of every
// relay the page uses, with one record per relay shared by every viewer.
import { openRelay } from './connection';
import { webviewUnprotected } from './guard';
import { peekWriteRelays } from './relayCache';
import { DEFAULT_RELAYS, INDEXER_RELAYS } from './relaySets';
import { normalizeRelayUrl } from './relayUrl';
import { ACTIVE_USER_KEY, relayStore } from './store';
import { readRelayMetadata } from './userRelays';

export const PROBE_TIMEOUT_MS = 5_000;
export const SLOW_ABOVE_MS = 3_000;
export const ERROR_AFTER_FAILURES = 3;
export const PROBES_AT_ONCE = 6;

/** "blocked": not probed, because the proxy rule refuses the page's own sockets. */
export type RelayHealthStatus = 'healthy' | 'slow' | 'error' | 'blocked';

export interface RelayHealthRecord {
  url: string;
  status: RelayHealthStatus;
  latency: number | null;
  lastCheck: number;
  errorCount: number;
}

const records = new Map<string, RelayHealthRecord>();
const listeners = new Set<() => void>();

export function relayHealthRecords(): RelayHealthRecord[] {
  return [...records.values()];
}

export function subscribeRelayHealth(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function store(record: RelayHealthRecord): RelayHealthRecord {
  records.set(record.url, record);
  for (const l of listeners) l();
  return record;
}

/** The relays the page uses, normalised, without repeats. */
export function activeRelays(): string[] {
  const out: string[] = [];
  const add = (url: string) => {
    const n = normalizeRelayUrl(url);
    if (n && !out.includes(n)) out.push(n);
  };
  for (const e of readRelayMetadata().relays) if ((e.read || e.write) && e.url.startsWith('wss://')) add(e.url);
  const active = relayStore().get(ACTIVE_USER_KEY);
  if (active) for (const u of peekWriteRelays(active.replace(/^"|"$/g, ''))) add(u);
  for (const u of [...DEFAULT_RELAYS, ...INDEXER_RELAYS]) add(u);
  return out;
}

/** Probes one relay with a fresh connection; never throws. */
export async function checkRelay(url: string, timeoutMs = PROBE_TIMEOUT_MS): Promise<RelayHealthRecord> {
  const previous = records.get(url);
  if (await webviewUnprotected()) {
    return store({ url, status: 'blocked', latency: null, lastCheck: Date.now(), errorCount: previous?.errorCount ?? 0 });
  }
  const relay = openRelay(url, { backoff: false });
  let record: RelayHealthRecord;
  try {
    const latency = await relay.probe({ kinds: [1], limit: 1 }, timeoutMs);
    record = { url, status: latency > SLOW_ABOVE_MS ? 'slow' : 'healthy', latency, lastCheck: Date.now(), errorCount: 0 };
  } catch {
    const errorCount = (previous?.errorCount ?? 0) + 1;
    record = {
      url,
      status: errorCount >= ERROR_AFTER_FAILURES ? 'error' : 'slow',
      latency: null,
      lastCheck: Date.now(),
      errorCount,
    };
  }
  relay.close().catch(() => {});
  return store(record);
}

/** Probes the active relays in groups of 6, one group at a time. */
export async function checkAllRelays(urls: readonly string[] = activeRelays()): Promise<RelayHealthRecord[]> {
  const out: RelayHealthRecord[] = [];
  for (let i = 0; i < urls.length; i += PROBES_AT_ONCE) {
    out.push(...(await Promise.all(urls.slice(i, i + PROBES_AT_ONCE).map((u) => checkRelay(u)))));
  }
  return out;
}

export function getShortName(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}

export function resetRelayHealth(): void {
  records.clear();
}
