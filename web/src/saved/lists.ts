// The personal note lists: what each holds, its cap, and the plain list
// operations every other part of the saved/dismissed code builds on.
import { STORAGE_KEYS, SESSION_STORAGE_KEYS } from '../storage';

/** "true" once the legacy saved list was added to the bookmark list. */
export const BOOKMARKS_MIGRATED_KEY = 'nostr-bookmarks-migrated';

export const SAVED_CAP = 10_000;
export const DISMISSED_CAP = 20_000;
export const THREAD_ROOTS_CAP = 2_000;
export const SOFT_DISMISSED_CAP = 5_000;
export const SESSION_SAVED_CAP = 10_000;

export const LIST_KEYS = {
  saved: STORAGE_KEYS.COLLAPSED_NOTES,
  bookmarks: STORAGE_KEYS.BOOKMARK_IDS,
  dismissed: STORAGE_KEYS.DISMISSED_NOTES,
  roots: STORAGE_KEYS.DISMISSED_THREAD_ROOTS,
  pinned: STORAGE_KEYS.PINNED_NOTE_IDS,
  minimized: STORAGE_KEYS.SAVED_MINIMIZED_NOTES,
  soft: SESSION_STORAGE_KEYS.SOFT_DISMISSED,
  sessionSaved: SESSION_STORAGE_KEYS.SESSION_COLLAPSED,
} as const;

/** The ids of a stored JSON array; anything else reads as empty. */
export function parseIdList(text: string | null | undefined): string[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    const out: string[] = [];
    const seen = new Set<string>();
    for (const v of value) {
      if (typeof v !== 'string' || seen.has(v)) continue;
      seen.add(v);
      out.push(v);
    }
    return out;
  } catch {
    return [];
  }
}

/** The newest `cap` entries (the list is oldest first). */
export function keepLast(ids: readonly string[], cap: number): string[] {
  return ids.length > cap ? ids.slice(ids.length - cap) : [...ids];
}

/** Appends the ids not yet present, then keeps the newest `cap`. */
export function appendCapped(list: readonly string[], ids: readonly string[], cap: number): string[] {
  const present = new Set(list);
  const out = [...list];
  for (const id of ids) {
    if (present.has(id)) continue;
    present.add(id);
    out.push(id);
  }
  return keepLast(out, cap);
}

/** The list without the given ids (the same array when none was present). */
export function without(list: readonly string[], ids: Iterable<string>): readonly string[] {
  const drop = new Set(ids);
  if (!list.some((id) => drop.has(id))) return list;
  return list.filter((id) => !drop.has(id));
}

export interface StartupLists {
  saved: readonly string[];
  dismissed: readonly string[];
  roots: readonly string[];
}

export interface RepairResult extends StartupLists {
  /** Saved notes that had been dismissed too: taken out of the dismissed list. */
  restored: number;
  changed: { saved: boolean; dismissed: boolean; roots: boolean };
}

/**
 * The start-up repair: a note both saved and dismissed stays saved (it was
 * dismissed by a consolidation that should not have taken it), and each list
 * is trimmed to its cap.
 */
export function repairLists(lists: StartupLists): RepairResult {
  const saved = new Set(lists.saved);
  const undismissed = lists.dismissed.filter((id) => !saved.has(id));
  const restored = lists.dismissed.length - undismissed.length;
  const nextSaved = keepLast(lists.saved, SAVED_CAP);
  const nextDismissed = keepLast(undismissed, DISMISSED_CAP);
  const nextRoots = keepLast(lists.roots, THREAD_ROOTS_CAP);
  return {
    saved: nextSaved,
    dismissed: nextDismissed,
    roots: nextRoots,
    restored,
    changed: {
      saved: nextSaved.length !== lists.saved.length,
      dismissed: nextDismissed.length !== lists.dismissed.length,
      roots: nextRoots.length !== lists.roots.length,
    },
  };
}
