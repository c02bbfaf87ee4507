// Scroll positions per tab in the session store, restored on a tab change
// and at start, and the first visible note kept in place across a resize.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { SESSION_STORAGE_KEYS } from '../storage';
import { readScrollPositions, writeScrollPositions } from './viewText';

const WRITE_DELAY_MS = 1_000;
const TAB_RESTORE_FRAMES = 5;
const START_FRAMES = 8;
const START_NEAR_PX = 20;
const START_POLL_MS = 200;
const START_POLL_FOR_MS = 5_000;
const RESIZE_DELAY_MS = 120;

function readStore(): Map<string, number> {
  try {
    return readScrollPositions(sessionStorage.getItem(SESSION_STORAGE_KEYS.SCROLL_POSITIONS));
  } catch {
    return new Map();
  }
}

function writeStore(map: ReadonlyMap<string, number>): void {
  try {
    sessionStorage.setItem(SESSION_STORAGE_KEYS.SCROLL_POSITIONS, writeScrollPositions(map));
  } catch {
    // the session store may be unavailable
  }
}

const pageHeight = () => document.documentElement.scrollHeight;

export function useScrollPositions(tab: string): void {
  const positions = useRef<Map<string, number> | null>(null);
  positions.current ??= readStore();
  const current = useRef(tab);
  const restoring = useRef(0);
  const writeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Recording: once per frame while scrolling; written a second after the last change and on leaving.
  useEffect(() => {
    let frame = 0;
    const flush = () => {
      if (writeTimer.current) clearTimeout(writeTimer.current);
      writeTimer.current = null;
      writeStore(positions.current!);
    };
    const onScroll = () => {
      if (frame || restoring.current > 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (restoring.current > 0) return;
        positions.current!.set(current.current, window.scrollY);
        if (writeTimer.current) clearTimeout(writeTimer.current);
        writeTimer.current = setTimeout(flush, WRITE_DELAY_MS);
      });
    };
    window.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('pagehide', flush);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('scroll', onScroll);
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, []);

  const cancelRestore = useRef<() => void>(() => {});

  /**
   * Goes to `want`: each frame for `frames` frames, then every 200 ms for up
   * to 5 s while the page is still too short (the rows below grow as the
   * bottom is reached). Input from the user stops it.
   */
  const restore = (want: number, frames: number, stopNear: boolean) => {
    cancelRestore.current();
    if (want <= 0 && frames === 0) return;
    let raf = 0;
    let poll: ReturnType<typeof setInterval> | null = null;
    let done = false;
    restoring.current++;
    const finish = () => {
      if (done) return;
      done = true;
      cancelAnimationFrame(raf);
      if (poll) clearInterval(poll);
      window.removeEventListener('wheel', finish);
      window.removeEventListener('touchmove', finish);
      window.removeEventListener('keydown', finish);
      restoring.current = Math.max(0, restoring.current - 1);
    };
    cancelRestore.current = finish;
    window.addEventListener('wheel', finish, { passive: true });
    window.addEventListener('touchmove', finish, { passive: true });
    window.addEventListener('keydown', finish);
    const go = () => window.scrollTo({ top: want, behavior: 'instant' as ScrollBehavior });
    const near = () => Math.abs(window.scrollY - want) <= START_NEAR_PX;
    let n = 0;
    const step = () => {
      go();
      n++;
      if (n < frames && !(stopNear && near())) {
        raf = requestAnimationFrame(step);
        return;
      }
      if (near() || want <= 0) return finish();
      const started = Date.now();
      poll = setInterval(() => {
        if (Date.now() - started > START_POLL_FOR_MS) return finish();
        go();
        if (near() && pageHeight() >= want + window.innerHeight / 2) finish();
      }, START_POLL_MS);
    };
    step();
  };

  // At start: the initial tab's offset each frame (up to 8, until within 20 px), then once the page is tall enough.
  useEffect(() => {
    const want = positions.current!.get(tab) ?? 0;
    if (want > 0) requestAnimationFrame(() => restore(want, START_FRAMES, true));
    return () => cancelRestore.current();
    // Start only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Tab change: the old tab's recorded offset is kept, the new tab's applied for 5 frames (and while its rows grow back).
  useLayoutEffect(() => {
    const old = current.current;
    if (old === tab) return;
    cancelRestore.current();
    // The old tab's offset was recorded while scrolling: reading it now could
    // give a value already clamped to the new tab's shorter page.
    current.current = tab;
    writeStore(positions.current!);
    restore(positions.current!.get(tab) ?? 0, TAB_RESTORE_FRAMES, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab]);
}

const SCROLL_SETTLE_MS = 120;

/** The first note in view, by id and its top in the window. */
function firstVisibleNote(): { id: string; top: number } | null {
  for (const el of document.querySelectorAll<HTMLElement>('[data-note-id]')) {
    const r = el.getBoundingClientRect();
    if (r.bottom > 0 && r.height > 0) return { id: el.dataset.noteId ?? '', top: r.top };
  }
  return null;
}

/** After a resize or rotation, the note that was first in view goes back to where it was. */
export function useResizeRestore(): void {
  useEffect(() => {
    let anchor: { id: string; top: number } | null = null;
    let settle: ReturnType<typeof setTimeout> | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let resizing = false;
    // The note in view is read once scrolling pauses, not on every frame of it:
    // finding it measures the cards.
    const onScroll = () => {
      if (resizing) return;
      if (settle) clearTimeout(settle);
      settle = setTimeout(() => {
        settle = null;
        if (!resizing) anchor = firstVisibleNote();
      }, SCROLL_SETTLE_MS);
    };
    const onResize = () => {
      // Scrolled just before: what is in view now is the better guess.
      if (settle) {
        clearTimeout(settle);
        settle = null;
        anchor = null;
      }
      const a = anchor ?? firstVisibleNote();
      if (!a || window.scrollY < 1) return;
      resizing = true;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            resizing = false;
            const el = document.querySelector<HTMLElement>(`[data-note-id="${CSS.escape(a.id)}"]`);
            if (!el) return;
            const moved = el.getBoundingClientRect().top - a.top;
            if (Math.abs(moved) > 2) window.scrollBy({ top: moved, behavior: 'instant' as ScrollBehavior });
            anchor = firstVisibleNote();
          }),
        );
      }, RESIZE_DELAY_MS);
    };
    window.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onResize);
    window.addEventListener('orientationchange', onResize);
    return () => {
      if (settle) clearTimeout(settle);
      if (timer) clearTimeout(timer);
      window.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onResize);
      window.removeEventListener('orientationchange', onResize);
    };
  }, []);
}
