// The dashed placeholder a dismissed or saved-for-later note leaves, and the
// card heights it takes its size from.
import { useLayoutEffect } from 'react';
import { cn } from '../../ui/input';
import { cardHeights } from './caches';

/** The label of a dismissed note's placeholder. */
export function dismissedLabel(canUndo: boolean, batchTrigger: boolean): 'undo all' | 'undo' | 'dismissed' {
  if (!canUndo) return 'dismissed';
  return batchTrigger ? 'undo all' : 'undo';
}

/** The dashed placeholder a dismissed or saved-for-later note leaves: the card's remembered height, at least 40 px. */
export function Placeholder({ noteId, label, title, ariaLabel, onActivate }: {
  noteId: string;
  label: string;
  title?: string;
  ariaLabel?: string;
  onActivate?: () => void;
}) {
  const height = Math.max(40, cardHeights.get(noteId) ?? 0);
  const cls = 'flex w-full items-center justify-center rounded-lg border border-dashed border-border text-xs text-muted';
  if (!onActivate) {
    return (
      <div className={cls} style={{ height }} data-note-card={noteId} data-placeholder={label}>
        {label}
      </div>
    );
  }
  return (
    <button
      type="button"
      className={cn(cls, 'hover:bg-surface-2 hover:text-foreground')}
      style={{ height }}
      title={title}
      aria-label={ariaLabel}
      data-note-card={noteId}
      data-placeholder={label}
      onClick={(e) => {
        e.stopPropagation();
        onActivate();
      }}
    >
      {label}
    </button>
  );
}

// Card heights are kept for the placeholders a card leaves behind. One shared
// observer reads them after the browser's own layout; reading them while the
// cards commit would force a layout of the page for every batch of cards.
let heightObserver: ResizeObserver | null = null;
const observedIds = new WeakMap<Element, string>();

function observeHeight(el: HTMLElement, id: string): () => void {
  heightObserver ??= new ResizeObserver((entries) => {
    for (const e of entries) {
      const key = observedIds.get(e.target);
      if (key !== undefined) cardHeights.set(key, (e.target as HTMLElement).offsetHeight);
    }
  });
  observedIds.set(el, id);
  heightObserver.observe(el);
  return () => {
    observedIds.delete(el);
    heightObserver?.unobserve(el);
  };
}

export function useCardHeight(ref: { readonly current: HTMLElement | null }, id: string): void {
  const observed = typeof ResizeObserver !== 'undefined';
  useLayoutEffect(() => {
    if (!observed && ref.current) cardHeights.set(id, ref.current.offsetHeight);
  });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!observed || !el) return;
    return observeHeight(el, id);
  }, [observed, ref, id]);
}
