// Undo and redo of a text field: typing bursts merge, lists hold 200 entries.
export const MERGE_MS = 500;
export const HISTORY_LIMIT = 200;

export interface UndoState {
  value: string;
  undo: string[];
  redo: string[];
  /** When the last change happened (milliseconds). */
  lastChange: number;
}

export function undoInit(value = ''): UndoState {
  return { value, undo: [], redo: [], lastChange: Number.NEGATIVE_INFINITY };
}

/** A change: the previous text is pushed only when more than 500 ms passed since the last change. */
export function undoChange(s: UndoState, next: string, now: number): UndoState {
  if (next === s.value) return s;
  const push = now - s.lastChange > MERGE_MS;
  const undo = push ? [...s.undo, s.value].slice(-HISTORY_LIMIT) : s.undo;
  return { value: next, undo, redo: [], lastChange: now };
}

export function undoStep(s: UndoState): UndoState {
  const prev = s.undo[s.undo.length - 1];
  if (prev === undefined) return s;
  return {
    value: prev,
    undo: s.undo.slice(0, -1),
    redo: [...s.redo, s.value].slice(-HISTORY_LIMIT),
    lastChange: Number.NEGATIVE_INFINITY,
  };
}

export function redoStep(s: UndoState): UndoState {
  const next = s.redo[s.redo.length - 1];
  if (next === undefined) return s;
  return {
    value: next,
    undo: [...s.undo, s.value].slice(-HISTORY_LIMIT),
    redo: s.redo.slice(0, -1),
    lastChange: Number.NEGATIVE_INFINITY,
  };
}

export type UndoKey = 'undo' | 'redo' | null;

/** Ctrl/Cmd+Z undoes; Ctrl/Cmd+Y or Ctrl/Cmd+Shift+Z redoes. */
export function undoKeyOf(e: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): UndoKey {
  if (!(e.ctrlKey || e.metaKey)) return null;
  const k = e.key.toLowerCase();
  if (k === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (k === 'y') return 'redo';
  return null;
}
