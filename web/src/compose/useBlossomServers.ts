// The user's Blossom server list (kind 10063), fresh for 5 minutes.
import { useQuery } from '@tanstack/react-query';
import { useNostr } from '../relay';
import { serversOfList } from './blossom';

export const BLOSSOM_LIST_TIMEOUT_MS = 5_000;

export function useBlossomServers(): string[] {
  const { pool, user } = useNostr();
  const me = user?.pubkey;
  const q = useQuery({
    queryKey: ['blossom-servers', me ?? ''],
    enabled: !!me,
    staleTime: 300_000,
    queryFn: async () => {
      const events = await pool
        .query([{ kinds: [10063], authors: [me!], limit: 1 }], { signal: AbortSignal.timeout(BLOSSOM_LIST_TIMEOUT_MS) })
        .catch(() => []);
      const newest = events.sort((a, b) => b.created_at - a.created_at)[0];
      return newest ? serversOfList(newest.tags) : [];
    },
  });
  return q.data ?? [];
}
