// The search tab's results as a query of the page's cache.
import { useQuery } from '@tanstack/react-query';
import { useNostr } from '../relay';
import { useFollows } from './useFollows';
import { fetchSearchRelayList, runSearch, SEARCH_LIST_FRESH_MS, searchRelaysFrom } from './searchRun';
import { searchQueryText } from './searchQuery';
import type { SearchRecord } from './searchQuery';
import type { NostrEvent } from '@nostrify/types';

export const SEARCH_FRESH_MS = 5 * 60_000;

export function useSearchRelays(): string[] {
  const { pool, user } = useNostr();
  const pubkey = user?.pubkey ?? null;
  const list = useQuery({
    queryKey: ['search-relays', pubkey],
    enabled: !!pubkey,
    queryFn: () => fetchSearchRelayList(pool, pubkey as string),
    staleTime: SEARCH_LIST_FRESH_MS,
  });
  return searchRelaysFrom(list.data ?? null);
}

export function useSearchResults(record: SearchRecord): {
  notes: NostrEvent[];
  isLoading: boolean;
  isFetched: boolean;
  errors: string[];
} {
  const { pool, user } = useNostr();
  const { contacts } = useFollows();
  const relays = useSearchRelays();
  const text = searchQueryText(record);
  const query = useQuery({
    queryKey: ['search-notes', record.id, text, record.scope, relays.join(',')],
    enabled: text.trim() !== '',
    staleTime: SEARCH_FRESH_MS,
    queryFn: () => runSearch(record, { pool, user: user?.pubkey ?? null, contacts: contacts ?? [], searchRelays: relays }),
  });
  return {
    notes: query.data?.notes ?? [],
    isLoading: query.isLoading,
    isFetched: query.isFetched,
    errors: query.data?.errors ?? [],
  };
}
