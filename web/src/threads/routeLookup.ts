// The note lookup of the page's event routes, bound to the page's pool.
import type { NostrEvent } from 'nostr-tools';
import { useNostr } from '../relay';
import { fetchNoteById } from '../lookups/lookup';

export function useFetchNoteById(): (args: { id: string; relays: string[]; author?: string; signal?: AbortSignal }) => Promise<NostrEvent | null> {
  const { pool } = useNostr();
  return (args) => fetchNoteById(pool, args);
}
