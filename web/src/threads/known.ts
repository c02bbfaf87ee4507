// The notes the page has come to know beside the feeds: reply parents and the
// targets of reactions, zaps and reposts that cards looked up. The board judges
// replies and reactions by them (a parent holding a hidden text, a reaction to
// a video), so a note found for one card reaches the assembly too.
import type { NostrEvent } from 'nostr-tools';
import { useQueryClient, type Query, type QueryClient } from '@tanstack/react-query';
import { useSyncExternalStore } from 'react';

/** At most this many notes are kept; the earliest found leave first. */
export const KNOWN_NOTES_LIMIT = 4_000;
/** Notes found close together are handed on in one change. */
const SETTLE_MS = 100;

/** The lookups whose answers are notes: a batch of parents (a map by id) or one note. */
const NOTE_QUERIES = new Set(['parent-notes', 'parent-note', 'reaction-target-outbox', 'repost-event']);

const isNote = (v: unknown): v is NostrEvent =>
  !!v && typeof v === 'object' && typeof (v as NostrEvent).id === 'string' && typeof (v as NostrEvent).kind === 'number';

class KnownNotes {
  private readonly notes = new Map<string, NostrEvent>();
  private snap: ReadonlyMap<string, NostrEvent> = new Map();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  readonly snapshot = (): ReadonlyMap<string, NostrEvent> => this.snap;

  take(query: Query): void {
    const name = query.queryKey[0];
    if (typeof name !== 'string' || !NOTE_QUERIES.has(name)) return;
    const data: unknown = query.state.data;
    let added = false;
    if (data instanceof Map) {
      for (const v of data.values()) if (isNote(v)) added = this.add(v) || added;
    } else if (isNote(data)) {
      added = this.add(data);
    }
    if (added) this.schedule();
  }

  private add(e: NostrEvent): boolean {
    if (this.notes.has(e.id)) return false;
    this.notes.set(e.id, e);
    if (this.notes.size > KNOWN_NOTES_LIMIT) {
      const first = this.notes.keys().next().value;
      if (first !== undefined) this.notes.delete(first);
    }
    return true;
  }

  private schedule(): void {
    if (this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.snap = new Map(this.notes);
      this.listeners.forEach((l) => l());
    }, SETTLE_MS);
  }
}

const stores = new WeakMap<QueryClient, KnownNotes>();

function storeOf(client: QueryClient): KnownNotes {
  let store = stores.get(client);
  if (store) return store;
  const s = new KnownNotes();
  stores.set(client, s);
  const cache = client.getQueryCache();
  for (const q of cache.getAll()) if (q.state.status === 'success') s.take(q);
  cache.subscribe((event) => {
    if (event.type === 'updated' && event.action.type === 'success') s.take(event.query);
  });
  store = s;
  return store;
}

/** The notes found by the parent and reference lookups of this page, by id. */
export function useKnownNotes(): ReadonlyMap<string, NostrEvent> {
  const store = storeOf(useQueryClient());
  return useSyncExternalStore(store.subscribe, store.snapshot);
}
