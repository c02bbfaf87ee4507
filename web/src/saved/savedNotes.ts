// Finding the notes behind saved ids, and restoring the user's own dismissed
// notes.
import type { NostrEvent, NostrFilter } from '@nostrify/types';

export const SAVED_BATCH = 50;
export const SAVED_BATCH_TIMEOUT_MS = 10_000;
export const MISSING_PER_REQUEST = 100;
export const MISSING_RELAYS_AT_ONCE = 3;
export const MISSING_TIMEOUT_MS = 8_000;
export const RESTORE_BATCH = 200;
export const RESTORE_TIMEOUT_MS = 6_000;

export function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

export interface SavedNoteSources {
  /** Notes already known to the page (notes database and in-memory cache). */
  known(ids: readonly string[]): NostrEvent[];
  /** One batch through the pool. */
  pool(filter: NostrFilter): Promise<NostrEvent[]>;
  /** One request to one relay. */
  relay(url: string, filter: NostrFilter): Promise<NostrEvent[]>;
  /** Write, read and default relays, unique. */
  relays: readonly string[];
}

export interface SavedNotesResult {
  /** Newest first. */
  events: NostrEvent[];
  missing: string[];
}

/** Known notes first; the rest through the pool in batches of 50, then from the relays three at a time. */
export async function loadSavedNotes(ids: readonly string[], src: SavedNoteSources): Promise<SavedNotesResult> {
  const want = [...new Set(ids)];
  const found = new Map<string, NostrEvent>();
  const wanted = new Set(want);
  const take = (events: readonly NostrEvent[]) => {
    for (const e of events) if (wanted.has(e.id) && !found.has(e.id)) found.set(e.id, e);
  };
  take(src.known(want));
  const rest = () => want.filter((id) => !found.has(id));
  await Promise.all(chunks(rest(), SAVED_BATCH).map(async (batch) => take(await src.pool({ ids: batch, limit: batch.length }))));
  for (const group of chunks(src.relays, MISSING_RELAYS_AT_ONCE)) {
    const missing = rest();
    if (!missing.length) break;
    await Promise.all(
      group.map(async (url) => {
        for (const batch of chunks(missing, MISSING_PER_REQUEST)) {
          take(await src.relay(url, { ids: batch, limit: batch.length }).catch(() => []));
        }
      }),
    );
  }
  const events = [...found.values()].sort((a, b) => b.created_at - a.created_at || a.id.localeCompare(b.id));
  return { events, missing: rest() };
}

export const RESTORE_SEARCHING = 'Finding your dismissed notes…';
export const RESTORE_NONE_TITLE = 'No dismissed notes of yours found';
export const RESTORE_NONE_DESCRIPTION = 'None of your dismissed notes could be found on your relays.';

export function restoredText(n: number): string {
  return `Restored ${n} of your note${n === 1 ? '' : 's'}`;
}

/** The user's own notes among the dismissed ids, asked in batches of 200. */
export async function findOwnDismissed(
  dismissed: readonly string[],
  user: string,
  query: (filter: NostrFilter) => Promise<NostrEvent[]>,
): Promise<string[]> {
  const own = new Set<string>();
  const wanted = new Set(dismissed);
  for (const batch of chunks(dismissed, RESTORE_BATCH)) {
    const events = await query({ ids: batch, authors: [user] }).catch(() => []);
    for (const e of events) if (e.pubkey === user && wanted.has(e.id)) own.add(e.id);
  }
  return dismissed.filter((id) => own.has(id));
}
