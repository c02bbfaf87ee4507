// The account list as a query: kind-0 profiles of every login from the
// relays (1.5 s, retried), merged over the profile cache.
import { useQuery } from '@tanstack/react-query';
import { useNostr } from '../relay';
import { getCachedProfiles } from '../storage';
import { ACCOUNT_PROFILES_MS, ACCOUNT_PROFILE_RETRIES, ACCOUNTS_QUERY_KEY, mergeAccounts } from './accountList';
import type { AccountEntry } from './accountList';
import type { StoredLogin } from './types';

export function useAccountList(logins: readonly StoredLogin[]): {
  currentUser: AccountEntry | null;
  otherUsers: AccountEntry[];
} {
  const { pool } = useNostr();
  const pubkeys = logins.map((l) => l.pubkey);
  const query = useQuery({
    queryKey: [ACCOUNTS_QUERY_KEY, pubkeys.join(',')],
    enabled: pubkeys.length > 0,
    retry: ACCOUNT_PROFILE_RETRIES,
    queryFn: async ({ signal }) => {
      const cached = await getCachedProfiles(pubkeys);
      const events = await pool.query([{ kinds: [0], authors: pubkeys, limit: pubkeys.length }], {
        signal: AbortSignal.any([signal, AbortSignal.timeout(ACCOUNT_PROFILES_MS)]),
      });
      return mergeAccounts(logins, events, cached);
    },
  });
  // Until the relays answer (or when they never do), the cached profiles.
  const cached = useQuery({
    queryKey: [ACCOUNTS_QUERY_KEY, 'cached', pubkeys.join(',')],
    enabled: pubkeys.length > 0,
    queryFn: () => getCachedProfiles(pubkeys),
  });
  const entries = query.data ?? mergeAccounts(logins, [], cached.data ?? new Map());
  // The stored list may have changed since the query answered.
  const byId = new Map(entries.map((e) => [e.id, e]));
  const list = logins.map((l) => byId.get(l.id) ?? { id: l.id, pubkey: l.pubkey, metadata: {} });
  return { currentUser: list[0] ?? null, otherUsers: list.slice(1) };
}
