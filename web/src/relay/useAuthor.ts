import { useQuery } from '@tanstack/react-query';
import { useNostr } from './NostrProvider';
import { AUTHOR_QUERY_OPTIONS, fetchAuthorProfile } from './profileLookup';

/** The profile of one author, through the profile cache and the relays. */
export function useAuthor(pubkey: string | undefined) {
  const { pool } = useNostr();
  return useQuery({
    queryKey: ['author', pubkey ?? ''],
    queryFn: ({ signal }) => fetchAuthorProfile(pool, pubkey as string, signal),
    enabled: !!pubkey,
    ...AUTHOR_QUERY_OPTIONS,
  });
}
