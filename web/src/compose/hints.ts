// The relay hints the builder takes, from the relay layer's caches.
import { getWriteRelays, readUserRelays } from '../relay';
import type { RelayHints } from './build';

export function currentHints(): RelayHints {
  return { writeRelayOf: (pk) => getWriteRelays(pk)[0], userWriteRelays: readUserRelays().write };
}

/** The anonymous mode and warning switch as stored. */
export function readAnonSettings(get: (k: string) => string | null): { mode: 'reuse' | 'per-post'; warn: boolean } {
  const mode = get('sorvaline:anon-mode');
  const warn = get('sorvaline:anon-warn');
  return { mode: mode === '"per-post"' || mode === 'per-post' ? 'per-post' : 'reuse', warn: warn !== 'false' && warn !== '"false"' };
}

/** Local date and time ("YYYY-MM-DDTHH:mm") → Unix seconds, or null. */
export function localToUnix(value: string): number | null {
  if (!value) return null;
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : null;
}
