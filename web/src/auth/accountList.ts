// The account menu's list: each login with its profile, the relay profile's
// fields over the cached ones.
import type { NostrEvent, NostrMetadata } from '@nostrify/types';
import type { StoredLogin } from './types';

export interface AccountEntry {
  id: string;
  pubkey: string;
  metadata: NostrMetadata;
  event?: NostrEvent;
}

export const ACCOUNT_PROFILES_MS = 1_500;
export const ACCOUNT_PROFILE_RETRIES = 3;
export const ACCOUNTS_QUERY_KEY = 'accounts';

function parseMetadata(content: string): NostrMetadata | null {
  try {
    const value: unknown = JSON.parse(content);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as NostrMetadata) : null;
  } catch {
    return null;
  }
}

/** One entry per login, in login order; an unreadable relay profile leaves the cached one. */
export function mergeAccounts(
  logins: readonly Pick<StoredLogin, 'id' | 'pubkey'>[],
  events: readonly NostrEvent[],
  cached: ReadonlyMap<string, { metadata: NostrMetadata; event?: NostrEvent }>,
): AccountEntry[] {
  const newest = new Map<string, NostrEvent>();
  for (const e of events) {
    if (e.kind !== 0) continue;
    const seen = newest.get(e.pubkey);
    if (!seen || e.created_at > seen.created_at) newest.set(e.pubkey, e);
  }
  return logins.map((l) => {
    const fromCache = cached.get(l.pubkey);
    const event = newest.get(l.pubkey);
    const relay = event ? parseMetadata(event.content) : null;
    if (event && relay) return { id: l.id, pubkey: l.pubkey, metadata: { ...(fromCache?.metadata ?? {}), ...relay }, event };
    return { id: l.id, pubkey: l.pubkey, metadata: fromCache?.metadata ?? {}, event: fromCache?.event };
  });
}

/** The name shown for an account: the profile's name, else a short public key. */
export function accountName(entry: Pick<AccountEntry, 'pubkey' | 'metadata'>): string {
  const name = typeof entry.metadata.name === 'string' ? entry.metadata.name.trim() : '';
  return name || `${entry.pubkey.slice(0, 8)}…`;
}
