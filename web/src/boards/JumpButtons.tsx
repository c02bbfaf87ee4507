// The jump buttons at the window's right edge: to the top of the note in
// view (one column) or the page top, and to the bottom of the lowest note in
// view or the page bottom.
import { ArrowDownToLine, ArrowUpToLine } from 'lucide-react';
import { useEffect, useState } from 'react';
import { jumpButtonsShown, jumpDownTarget, jumpUpTarget } from './viewText';

const notes = () => [...document.querySelectorAll<HTMLElement>('[data-note-id]')].map((el) => el.getBoundingClientRect()).filter((r) => r.height > 0);

export function JumpButtons({ singleColumn }: { singleColumn: boolean }) {
  const [shown, setShown] = useState({ up: false, down: false });
  useEffect(() => {
    let frame = 0;
    const measure = () => {
      frame = 0;
      const next = jumpButtonsShown(window.scrollY, window.innerHeight, document.documentElement.scrollHeight);
      setShown((s) => (s.up === next.up && s.down === next.down ? s : next));
    };
    const on = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    window.addEventListener('scroll', on, { passive: true });
    window.addEventListener('resize', on);
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(on);
    ro?.observe(document.body);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('scroll', on);
      window.removeEventListener('resize', on);
      ro?.disconnect();
    };
  }, []);

  const up = () => {
    const top = notes().find((r) => r.bottom > 0);
    window.scrollTo({ top: jumpUpTarget(window.scrollY, top ? top.top : null, singleColumn), behavior: 'smooth' });
  };
  const down = () => {
    const h = window.innerHeight;
    const inView = notes().filter((r) => r.top < h && r.bottom > 0);
    const lowest = inView.length ? Math.max(...inView.map((r) => r.bottom)) : null;
    window.scrollTo({ top: jumpDownTarget(window.scrollY, h, document.documentElement.scrollHeight, lowest), behavior: 'smooth' });
  };
  const upTitle = singleColumn ? 'Jump to note top, then page top' : 'Jump to page top';
  const btn = 'grid size-8 place-items-center rounded-full border border-border bg-background text-muted shadow-sm hover:text-foreground';
  if (!shown.up && !shown.down) return null;
  return (
    <div className="fixed bottom-16 right-3 z-20 grid gap-1.5" data-jump-buttons="">
      {shown.up && (
        <button type="button" className={btn} title={upTitle} aria-label={upTitle} onClick={up}>
          <ArrowUpToLine className="size-4" />
        </button>
      )}
      {shown.down && (
        <button type="button" className={btn} title="Jump to note bottom, then page bottom" aria-label="Jump to note bottom, then page bottom" onClick={down}>
          <ArrowDownToLine className="size-4" />
        </button>
      )}
    </div>
  );
}
