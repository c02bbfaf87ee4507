// A text value with undo and redo (see undo.ts for the rules).
import { useCallback, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { redoStep, undoChange, undoInit, undoKeyOf, undoStep, type UndoState } from './undo';

export function useUndoableText(initial = '') {
  const [state, setState] = useState<UndoState>(() => undoInit(initial));
  const ref = useRef(state);
  ref.current = state;
  const setValue = useCallback((next: string) => setState((s) => undoChange(s, next, Date.now())), []);
  const undo = useCallback(() => setState((s) => undoStep(s)), []);
  const redo = useCallback(() => setState((s) => redoStep(s)), []);
  const reset = useCallback((value = '') => setState(undoInit(value)), []);
  const onKeyDown = useCallback(
    (e: KeyboardEvent) => {
      const k = undoKeyOf(e);
      if (!k) return false;
      e.preventDefault();
      if (k === 'undo') undo();
      else redo();
      return true;
    },
    [undo, redo],
  );
  return {
    value: state.value,
    setValue,
    undo,
    redo,
    canUndo: state.undo.length > 0,
    canRedo: state.redo.length > 0,
    reset,
    onKeyDown,
  };
}
