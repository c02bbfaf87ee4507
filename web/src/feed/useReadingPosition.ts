// The reading position while newer notes load: the note nearest the top of
// the window stays where it is while the notes above it arrive, and a load
// that names a note to show scrolls to it when the reader is not being held
// in place.
import { useCallback, useEffect, useRef } from 'react';

export const ANCHOR_MS = 1_200;
export const NEAR_TOP_PX = 40;
export const TAB_SWITCH_QUIET_MS = 2_000;

export interface Anchor {
  /** Keeps holding for ANCHOR_MS from now (called when the notes have arrived). */
  extend(): void;
  cancel(): void;
  readonly active: boolean;
}

const NO_ANCHOR: Anchor = { extend() {}, cancel() {}, active: false };

/**
 * Remembers the note nearest the top of the window and, on every animation
 * frame for ANCHOR_MS (extended while the load runs), scrolls by how far it
 * moved. Wheel, touch movement or a key press lets go.
 */
export function anchorTopNote(): Anchor {
  if (typeof window === 'undefined' || window.scrollY < NEAR_TOP_PX) return NO_ANCHOR;
  const cards = [...document.querySelectorAll<HTMLElement>('[data-note-id]')];
  const top = cards.find((c) => c.getBoundingClientRect().bottom > 0);
  if (!top) return NO_ANCHOR;
  const id = top.dataset.noteId ?? '';
  const start = top.getBoundingClientRect().top;
  let until = performance.now() + ANCHOR_MS;
  let frame = 0;
  let live = true;
  const cancel = () => {
    live = false;
    cancelAnimationFrame(frame);
    window.removeEventListener('wheel', cancel);
    window.removeEventListener('touchmove', cancel);
    window.removeEventListener('keydown', cancel);
  };
  const step = () => {
    const el = document.querySelector<HTMLElement>(`[data-note-id="${CSS.escape(id)}"]`);
    if (el) {
      const moved = el.getBoundingClientRect().top - start;
      if (moved !== 0) window.scrollBy({ top: moved, behavior: 'instant' as ScrollBehavior });
    }
    if (performance.now() < until) frame = requestAnimationFrame(step);
    else cancel();
  };
  window.addEventListener('wheel', cancel, { passive: true });
  window.addEventListener('touchmove', cancel, { passive: true });
  window.addEventListener('keydown', cancel);
  frame = requestAnimationFrame(step);
  return {
    extend: () => {
      if (live) until = performance.now() + ANCHOR_MS;
    },
    cancel,
    get active() {
      return live;
    },
  };
}

export interface NewerLoaderInput {
  tab: string;
  /** The tab scrolls to the top when new notes arrive: no holding. */
  autoScrollTop: boolean;
  autofetchOn: boolean;
  scrollTargetId: string | null;
  clearScrollTarget(): void;
  loadNewer(manual: boolean): Promise<void>;
}

/** Whether a scroll target is followed: not under autofetch, not just after a tab switch, not while the reader is held. */
export function followScrollTarget(o: { autofetchOn: boolean; sinceTabSwitchMs: number; held: boolean }): boolean {
  return !o.autofetchOn && o.sinceTabSwitchMs >= TAB_SWITCH_QUIET_MS && !o.held;
}

/** Loads newer notes holding the reader's place; follows scroll targets of later loads. */
export function useNewerLoader(input: NewerLoaderInput): (manual: boolean) => Promise<void> {
  const ref = useRef(input);
  ref.current = input;
  const switchedAt = useRef(0);
  const held = useRef(false);
  useEffect(() => {
    switchedAt.current = Date.now();
  }, [input.tab]);

  const load = useCallback(async (manual: boolean) => {
    const anchor = ref.current.autoScrollTop ? NO_ANCHOR : anchorTopNote();
    held.current = anchor.active;
    try {
      await ref.current.loadNewer(manual);
    } finally {
      // The notes render after the answer: hold on a little longer.
      anchor.extend();
      setTimeout(() => {
        held.current = false;
      }, ANCHOR_MS);
    }
  }, []);

  const target = input.scrollTargetId;
  useEffect(() => {
    if (!target) return;
    const r = ref.current;
    const go = followScrollTarget({ autofetchOn: r.autofetchOn, sinceTabSwitchMs: Date.now() - switchedAt.current, held: held.current });
    if (go) document.querySelector(`[data-note-id="${CSS.escape(target)}"]`)?.scrollIntoView({ block: 'nearest' });
    r.clearScrollTarget();
  }, [target]);

  return load;
}
