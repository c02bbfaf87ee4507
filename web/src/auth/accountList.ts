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

const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() ? v : undefined);

/**
 * The entry with the profile the page already holds for its key (the author
 * lookup the cards use) beneath the list's own fields: when the list's read
 * found no profile, or one without a name, the known name and picture show.
 */
export function withKnownProfile<T extends Pick<AccountEntry, 'metadata'>>(entry: T, known: NostrMetadata | undefined): T {
  if (!known) return entry;
  const own = entry.metadata;
  const name = nonBlank(own.name) ?? nonBlank(known.name);
  const picture = nonBlank(own.picture) ?? nonBlank(known.picture);
  const metadata: NostrMetadata = { ...known, ...own };
  if (name !== undefined) metadata.name = name;
  if (picture !== undefined) metadata.picture = picture;
  return { ...entry, metadata };
}
