// The user's own relay list: the `relayMetadata` member of the stored
// application configuration.
import { APP_CONFIG_KEY, relayStore } from './store';
import { isValidRelayUrl } from './relayUrl';

export interface RelayListEntry {
  url: string;
  read: boolean;
  write: boolean;
}

export interface RelayMetadata {
  relays: RelayListEntry[];
  updatedAt: number;
}

function readConfig(): Record<string, unknown> | null {
  const text = relayStore().get(APP_CONFIG_KEY);
  if (!text) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function relayEntries(): unknown[] {
  const meta = readConfig()?.relayMetadata;
  if (!meta || typeof meta !== 'object') return [];
  const relays = (meta as { relays?: unknown }).relays;
  return Array.isArray(relays) ? relays : [];
}

/** The read and write URLs of the user's list (valid URLs only), parsed afresh on every call. */
export function readUserRelays(): { read: string[]; write: string[] } {
  const read: string[] = [];
  const write: string[] = [];
  for (const entry of relayEntries()) {
    if (!entry || typeof entry !== 'object') continue;
    const { url, read: r, write: w } = entry as { url?: unknown; read?: unknown; write?: unknown };
    if (!isValidRelayUrl(url)) continue;
    if (r === true) read.push(url);
    if (w === true) write.push(url);
  }
  return { read, write };
}

/** The stored list as entries (anything unreadable gives none) and its origin time. */
export function readRelayMetadata(): RelayMetadata {
  const meta = readConfig()?.relayMetadata as { updatedAt?: unknown } | undefined;
  const relays: RelayListEntry[] = [];
  for (const entry of relayEntries()) {
    if (!entry || typeof entry !== 'object') continue;
    const { url, read, write } = entry as { url?: unknown; read?: unknown; write?: unknown };
    if (typeof url === 'string') relays.push({ url, read: read === true, write: write === true });
  }
  const updatedAt = typeof meta?.updatedAt === 'number' ? meta.updatedAt : 0;
  return { relays, updatedAt };
}

/** Stores `relayMetadata`, keeping every other member of the configuration. */
export function writeRelayMetadata(meta: RelayMetadata): void {
  const config = readConfig() ?? {};
  relayStore().set(APP_CONFIG_KEY, JSON.stringify({ ...config, relayMetadata: meta }));
}

/** The configuration's `publishClientTag` flag. */
export function publishClientTagEnabled(): boolean {
  return readConfig()?.publishClientTag === true;
}
