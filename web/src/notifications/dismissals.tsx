// What the notification cards need from the dismissed and saved notes: the
// page's dismissal provider is handed in through the context; without one,
// dismissals and saves last for this page only.
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { useDismissalVersion, useOptionalSavedLists } from '../saved';

export const UNDO_WINDOW_MS = 20_000;

export type SessionState = 'undo' | 'dismissed' | 'saved' | null;

export interface NotificationDismissals {
  /** Dismissed earlier (not in this session). */
  isDismissed(id: string): boolean;
  /** What happened to the note in this session, if anything. */
  sessionState(id: string): SessionState;
  dismiss(event: NostrEvent): void;
  undo(id: string): void;
  save(event: NostrEvent): void;
  /** Restores a card saved in this session. */
  expand(id: string): void;
}

export const NotificationDismissalsContext = createContext<NotificationDismissals | null>(null);

interface Mark {
  state: 'dismissed' | 'saved';
  at: number;
}

/** The state of one card given its session mark and the clock. */
export function markState(mark: Mark | undefined, now: number): SessionState {
  if (!mark) return null;
  if (mark.state === 'saved') return 'saved';
  return now - mark.at < UNDO_WINDOW_MS ? 'undo' : 'dismissed';
}

function useLocalDismissals(): NotificationDismissals {
  const [marks, setMarks] = useState<ReadonlyMap<string, Mark>>(new Map());
  const [, setTick] = useState(0);
  // Re-draw once the newest undo window closes.
  useEffect(() => {
    const now = Date.now();
    const open = [...marks.values()].filter((m) => m.state === 'dismissed' && now - m.at < UNDO_WINDOW_MS);
    if (open.length === 0) return;
    const next = Math.min(...open.map((m) => m.at + UNDO_WINDOW_MS - now));
    const t = setTimeout(() => setTick((n) => n + 1), next + 10);
    return () => clearTimeout(t);
  });
  const put = useCallback((id: string, mark: Mark | null) => {
    setMarks((m) => {
      const next = new Map(m);
      if (mark) next.set(id, mark);
      else next.delete(id);
      return next;
    });
  }, []);
  return useMemo(
    () => ({
      isDismissed: () => false,
      sessionState: (id: string) => markState(marks.get(id), Date.now()),
      dismiss: (e: NostrEvent) => put(e.id, { state: 'dismissed', at: Date.now() }),
      undo: (id: string) => {
        if (markState(marks.get(id), Date.now()) === 'undo') put(id, null);
      },
      save: (e: NostrEvent) => put(e.id, { state: 'saved', at: Date.now() }),
      expand: (id: string) => put(id, null),
    }),
    [marks, put],
  );
}

/** The page's dismissal state when the saved lists are mounted, else marks kept by the pane itself. */
export function useNotificationDismissals(): NotificationDismissals {
  const given = useContext(NotificationDismissalsContext);
  const local = useLocalDismissals();
  const state = useOptionalSavedLists()?.dismissals;
  const version = useDismissalVersion(state);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- rebuilt on every change of the state's version
  const page = useMemo(() => (state ? dismissalsFromState(state) : null), [state, version]);
  return given ?? page ?? local;
}

/** The part of the page's dismissal state the notification cards use. */
export interface DismissalStateLike {
  snapshot(id: string): { savedThisSession: boolean; softDismissed: boolean; dismissed: boolean; canUndo: boolean };
  dismiss(id: string): void;
  undoDismiss(id: string): boolean;
  /** Saves a note for later. */
  collapse(id: string): void;
  expand(id: string): void;
}

/** The cards' view of the page's dismissal state (build it again whenever that state changes). */
export function dismissalsFromState(state: DismissalStateLike): NotificationDismissals {
  return {
    isDismissed: (id) => {
      const s = state.snapshot(id);
      return s.dismissed && !s.softDismissed;
    },
    sessionState: (id) => {
      const s = state.snapshot(id);
      if (s.softDismissed) return s.canUndo ? 'undo' : 'dismissed';
      return s.savedThisSession ? 'saved' : null;
    },
    dismiss: (e) => state.dismiss(e.id),
    undo: (id) => void state.undoDismiss(id),
    save: (e) => state.collapse(e.id),
    expand: (id) => state.expand(id),
  };
}
