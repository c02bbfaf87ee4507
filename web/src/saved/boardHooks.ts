// What the board view takes from the saved/dismissed lists: the sets its
// assembly reads, and the dismiss, thread-dismiss and consolidate actions.
import type { NostrEvent } from '@nostrify/types';
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { STORAGE_KEYS, useStoredValue } from '../storage';
import { AUTO_CONSOLIDATE_DELAY_MS, CONSOLIDATE_SCROLL_RETRIES_MS, consolidateTarget, readConsolidateSound, threadDismissal } from './consolidate';
import { useDismissalVersion, useOptionalSavedLists } from './SavedProvider';
import { playConsolidationSound } from './sound';

const NONE: ReadonlySet<string> = new Set();

export interface BoardDismissals {
  /** For the assembly and visibility test. */
  dismissals: { dismissed: ReadonlySet<string>; session: ReadonlySet<string>; roots: ReadonlySet<string> };
  /** Saved notes (the saved list and the bookmark ids). */
  saved: ReadonlySet<string>;
  /** Notes saved in this session. */
  savedSession: ReadonlySet<string>;
  dismiss(id: string): void;
  undo(id: string): boolean;
  /** Dismisses a note with its thread among the assembled notes. */
  dismissThread(note: NostrEvent, assembled: readonly NostrEvent[], engagementOf?: (id: string) => readonly NostrEvent[]): void;
  /**
   * Commits every soft dismissal and session save, with the sound; with
   * `scroll`, brings the first note after the last blank to the centre.
   */
  consolidate(orderedIds: readonly string[], blanks: ReadonlySet<string>, scroll?: boolean): number;
}

function scrollToNote(id: string, attempt = 0): void {
  const el = document.querySelector<HTMLElement>(`[data-note-id="${CSS.escape(id)}"]`);
  if (el) {
    el.scrollIntoView({ block: 'center' });
    return;
  }
  const wait = CONSOLIDATE_SCROLL_RETRIES_MS[attempt];
  if (wait !== undefined) setTimeout(() => scrollToNote(id, attempt + 1), wait);
}

export function useBoardDismissals(): BoardDismissals {
  const ctx = useOptionalSavedLists();
  const state = ctx?.dismissals;
  const version = useDismissalVersion(state);
  const bookmarks = ctx?.bookmarks;
  const bookmarkIds = useSyncExternalStore(
    (l) => (bookmarks ? bookmarks.subscribe(l) : () => {}),
    () => bookmarks?.bookmarkIds ?? [],
  );
  const [sound] = useStoredValue<string>(STORAGE_KEYS.CONSOLIDATE_SOUND, 'solitaire');
  const [accelerate] = useStoredValue<boolean>(STORAGE_KEYS.SOUND_ACCELERATE, false);
  const soundRef = useRef({ sound, accelerate });
  soundRef.current = { sound, accelerate };

  return useMemo<BoardDismissals>(() => {
    if (!state) {
      return {
        dismissals: { dismissed: NONE, session: NONE, roots: NONE },
        saved: NONE,
        savedSession: NONE,
        dismiss: () => {},
        undo: () => false,
        dismissThread: () => {},
        consolidate: () => 0,
      };
    }
    const s = state.sets;
    const saved = bookmarkIds.length ? new Set([...s.saved, ...bookmarkIds]) : s.saved;
    return {
      dismissals: { dismissed: s.dismissed, session: s.soft, roots: s.roots },
      saved,
      savedSession: s.sessionSaved,
      dismiss: state.dismiss,
      undo: state.undoDismiss,
      dismissThread: (note, assembled, engagementOf) => {
        const t = threadDismissal(note, assembled, engagementOf);
        state.dismissMultiple(t.ids, note.id);
        state.dismissThreadRoots(t.roots);
      },
      consolidate: (orderedIds, blanks, scroll = true) => {
        const target = consolidateTarget(orderedIds, blanks);
        const count = scroll ? target.blanksBefore : blanks.size;
        const { sound: choice, accelerate: accel } = soundRef.current;
        void playConsolidationSound(readConsolidateSound(choice), count, accel === true);
        state.consolidate();
        if (scroll && target.targetId) scrollToNote(target.targetId);
        return count;
      },
    };
    // `version` marks every change of the dismissal state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state, version, bookmarkIds]);
}

/** Consolidates 150 ms after fresh notes arrive at the top, without scrolling, when blanks exist. */
export function useAutoConsolidate(
  enabled: boolean,
  newestId: string | undefined,
  orderedIds: readonly string[],
  blanks: ReadonlySet<string>,
  consolidate: BoardDismissals['consolidate'],
): void {
  const seen = useRef(newestId);
  const latest = useRef({ orderedIds, blanks, consolidate });
  latest.current = { orderedIds, blanks, consolidate };
  const run = useCallback(() => {
    const l = latest.current;
    if (l.blanks.size) l.consolidate(l.orderedIds, l.blanks, false);
  }, []);
  useEffect(() => {
    const previous = seen.current;
    seen.current = newestId;
    if (!enabled || previous === undefined || newestId === previous) return;
    const t = setTimeout(run, AUTO_CONSOLIDATE_DELAY_MS);
    return () => clearTimeout(t);
  }, [enabled, newestId, run]);
}
