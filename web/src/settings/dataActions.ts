// What "Clear all fetched notes" drops, and the counts shown on the data screen.
import type { QueryClient } from '@tanstack/react-query';
import { DISCOVER_RESET_EVENT } from '../discover/constants';
import { resetPagination } from '../feed';
import { clearCustomFeedCache, clearNotesCache, getAllCustomFeedIds, idbGetSync, STORAGE_KEYS } from '../storage';

/** The cached queries holding fetched notes (matched by their first key). */
export const FETCHED_NOTE_QUERY_KEYS: readonly string[] = [
  'follow-notes-cache',
  'user-notes',
  'pinned-notes',
  'pinned-note-events',
  'custom-feed-cache',
  'custom-feed-rss',
  'hashtag-feed',
  'relay-notes',
  'rss-notes',
  'lazy-engagement',
  'parent-note',
  'parent-notes',
  'note',
  'thread-tree',
  'thread-ancestors',
  'thread-outbox',
  'thread-target',
];


export interface ClearFetchedDeps {
  clearNotes?: () => Promise<void>;
  boardIds?: () => Promise<string[]>;
  clearBoard?: (id: string) => Promise<void>;
  win?: Pick<Window, 'dispatchEvent'>;
}

export async function clearFetchedNotes(queryClient: QueryClient, deps: ClearFetchedDeps = {}): Promise<void> {
  const clearNotes = deps.clearNotes ?? clearNotesCache;
  const boardIds = deps.boardIds ?? getAllCustomFeedIds;
  const clearBoard = deps.clearBoard ?? clearCustomFeedCache;
  try {
    await clearNotes();
  } catch (err) {
    console.warn('[settings] clearing the note cache failed:', err);
  }
  for (const key of FETCHED_NOTE_QUERY_KEYS) queryClient.removeQueries({ queryKey: [key] });
  let ids: string[] = [];
  try {
    ids = await boardIds();
  } catch {
    // no board caches to clear
  }
  await Promise.all(ids.map((id) => clearBoard(id).catch(() => undefined)));
  resetPagination();
  (deps.win ?? window).dispatchEvent(new CustomEvent(DISCOVER_RESET_EVENT, { detail: {} }));
}

/** Dismissed notes as stored (ids), read without the owner's hooks. */
export function readDismissedIds(text: string | null = idbGetSync(STORAGE_KEYS.DISMISSED_NOTES)): string[] {
  if (!text) return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : [];
  } catch {
    return [];
  }
}

export function restoreConfirmText(n: number): string {
  return `This will restore ${n} dismissed note${n === 1 ? '' : 's'} to your feed. They will reappear in their original positions.`;
}

// ---------------------------------------------------------------- scheduled notes

/** A scheduled note's line: white space collapsed, the first 90 characters, "(media)" when empty. */
export function scheduledPreview(content: string): string {
  const text = content.replace(/\s+/g, ' ').trim().slice(0, 90);
  return text === '' ? '(media)' : text;
}
