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

  // At start: the initial tab's offset each frame (up to 8, until within 20 px), and once the page is tall enough.
  useEffect(() => {
    const want = positions.current!.get(tab) ?? 0;
    if (want <= 0) return;
    let frames = 0;
    let raf = 0;
    restoring.current++;
    const step = () => {
      window.scrollTo({ top: want, behavior: 'instant' as ScrollBehavior });
      frames++;
      if (frames < START_FRAMES && Math.abs(window.scrollY - want) > START_NEAR_PX) raf = requestAnimationFrame(step);
      else restoring.current--;
    };
    raf = requestAnimationFrame(step);
    const started = Date.now();
    const poll = setInterval(() => {
      if (Date.now() - started > START_POLL_FOR_MS) return clearInterval(poll);
      if (current.current !== tab) return clearInterval(poll);
      if (pageHeight() >= want + window.innerHeight / 2) {
        if (Math.abs(window.scrollY - want) > START_NEAR_PX) window.scrollTo({ top: want, behavior: 'instant' as ScrollBehavior });
        clearInterval(poll);
      }
    }, START_POLL_MS);
    return () => {
      cancelAnimationFrame(raf);
      clearInterval(poll);
      if (frames < START_FRAMES) restoring.current = Math.max(0, restoring.current - 1);
    };
    // Start only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Tab change: the old tab's offset is kept, the new tab's applied for 5 frames.
  useLayoutEffect(() => {
    const old = current.current;
    if (old === tab) return;
    positions.current!.set(old, window.scrollY);
    current.current = tab;
    const want = positions.current!.get(tab) ?? 0;
    let n = 0;
    let raf = 0;
    restoring.current++;
    const step = () => {
      window.scrollTo({ top: want, behavior: 'instant' as ScrollBehavior });
      if (++n < TAB_RESTORE_FRAMES) raf = requestAnimationFrame(step);
      else restoring.current--;
    };
    step();
    writeStore(positions.current!);
    return () => {
      if (n < TAB_RESTORE_FRAMES) {
        cancelAnimationFrame(raf);
        restoring.current = Math.max(0, restoring.current - 1);
      }
    };
  }, [tab]);
}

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
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let resizing = false;
    const onScroll = () => {
      if (frame || resizing) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        anchor = firstVisibleNote();
      });
    };
    const onResize = () => {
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
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
      window.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onResize);
      window.removeEventListener('orientationchange', onResize);
    };
  }, []);
}
