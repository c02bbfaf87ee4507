// "Include my notes" on tabs other than Me: the user's recent notes, fetched
// once and kept under the Me tab's query key.
import type { NostrEvent } from '@nostrify/types';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { DEFAULT_QUERY_KINDS } from './constants';
import { makeSpec } from './filters';
import { mergeNotes } from './merge';
import { createPageQuery } from './pageQuery';
import type { PageQuery } from './query';

export const OWN_NOTES_LIMIT = 500;
export const OWN_NOTES_BUDGET_MS = 20_000;
export const OWN_NOTES_DEFAULT_WINDOW = 3_600;
const FUTURE_SKEW = 300;

export const userNotesKey = (user: string) => ['user-notes', user] as const;

/** The user's notes of [now − window, now], kept when authored by the user within [start, now + 300 s]. */
export async function fetchOwnNotes(query: PageQuery, user: string, windowSeconds: number, now: number): Promise<NostrEvent[]> {
  const start = Math.max(0, now - (windowSeconds > 0 ? windowSeconds : OWN_NOTES_DEFAULT_WINDOW));
  const answer = await query(start, now, { limit: OWN_NOTES_LIMIT, budgetMs: OWN_NOTES_BUDGET_MS });
  return answer.events.filter((e) => e.pubkey === user && e.created_at >= start && e.created_at <= now + FUTURE_SKEW);
}

const NONE: readonly NostrEvent[] = [];

/** The user's own notes while `enabled` (fetched once a page), merged into what the query already held. */
export function useOwnNotes(user: string | null, enabled: boolean, windowSeconds: number): readonly NostrEvent[] {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: userNotesKey(user ?? ''),
    enabled: enabled && !!user,
    staleTime: Infinity,
    queryFn: async () => {
      const spec = makeSpec({ scope: 'authors', authors: [user!], kinds: [...DEFAULT_QUERY_KINDS] });
      const found = await fetchOwnNotes(createPageQuery(spec), user!, windowSeconds, Math.floor(Date.now() / 1000));
      const held = client.getQueryData<NostrEvent[]>(userNotesKey(user!)) ?? [];
      return mergeNotes(held, found) as NostrEvent[];
    },
  });
  return enabled && query.data ? query.data : NONE;
}
