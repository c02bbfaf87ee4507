// Board cards far from the window stay out of layout and paint. A card is
// skipped only once it has been laid out, and it keeps the height it had:
// coming back near the window it takes the same room, so the text in view
// does not move where the engine has no scroll anchoring of its own.

/** The reserved size of a card measured at `height` px, or null while it has none. */
function reservedSize(height: number): string | null {
  return Number.isFinite(height) && height > 0 ? `auto ${height}px` : null;
}

let observer: ResizeObserver | null = null;
const applied = new WeakMap<Element, string>();

function onResize(entries: ResizeObserverEntry[]): void {
  for (const e of entries) {
    const box = e.borderBoxSize?.[0];
    const size = reservedSize(box ? box.blockSize : e.contentRect.height);
    if (size === null || applied.get(e.target) === size) continue;
    applied.set(e.target, size);
    const style = (e.target as HTMLElement).style;
    style.containIntrinsicSize = size;
    style.contentVisibility = 'auto';
  }
}

/** A callback ref: the card is skipped while far off once its height is known. */
export function skipWhenFar(el: HTMLElement | null): (() => void) | undefined {
  if (!el || typeof ResizeObserver === 'undefined') return undefined;
  observer ??= new ResizeObserver(onResize);
  observer.observe(el);
  return () => {
    observer?.unobserve(el);
    applied.delete(el);
  };
}
