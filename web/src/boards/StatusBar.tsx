// The status bar at the bottom of the board: counts, paging buttons, the
// tab's toggles, consolidation, the column count, and its own stick and
// collapse controls. Unstuck, it hides a second after the pointer leaves the
// bottom 50 px of the window, unless something needs it to stay.
import { ArrowUp, ChevronDown, ChevronUp, Image, Layers, Pin, PinOff, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { Button, cn } from '../ui/input';
import type { TabStats } from './assembly';

const HIDE_AFTER_MS = 1_000;
const BOTTOM_ZONE_PX = 50;

export interface StatusBarProps {
  stats: TabStats;
  cached: number;
  /** The loading message replaces the counts while a load runs. */
  loadingText: string | null;
  message: string | null;
  retry: boolean;
  onRetry: () => void;
  /** Paging buttons are off on Saved and search tabs. */
  pagingDisabled: boolean;
  onMore: (n: number) => void;
  onNewer: () => void;
  autofetch: boolean;
  autofetchSeconds: number;
  /** Seconds until the next automatic fetch, once 15 s have passed since the last one; null hides it. */
  autofetchCountdown?: number | null;
  onAutofetch: (v: boolean) => void;
  autoConsolidate: boolean;
  onAutoConsolidate: (v: boolean) => void;
  autoScrollTop: boolean;
  onAutoScrollTop: (v: boolean) => void;
  loadAllMedia: boolean;
  onLoadAllMedia: (v: boolean) => void;
  blanks: number;
  onConsolidate?: () => void;
  columns: number;
  onColumns: (n: number) => void;
  /** Kept visible (a backup is saving or being checked, for example). */
  forceVisible?: boolean;
  /** Extra controls other features place in the bar. */
  extra?: ReactNode;
}

function Toggle({ on, title, onClick, children }: { on: boolean; title: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={on}
      onClick={onClick}
      className={cn('inline-flex h-7 items-center gap-1 rounded-md px-1.5 text-xs', on ? 'bg-accent/15 text-accent' : 'text-muted hover:bg-surface-2 hover:text-foreground')}
    >
      {children}
    </button>
  );
}

export function StatusBar(p: StatusBarProps) {
  const [stuck, setStuck] = useState(true);
  const [collapsed, setCollapsed] = useState(false);
  const [near, setNear] = useState(true);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const forced = !!p.loadingText || p.blanks > 0 || !!p.forceVisible;

  useEffect(() => {
    if (stuck) return;
    const onMove = (e: PointerEvent) => {
      const inside = e.clientY >= window.innerHeight - BOTTOM_ZONE_PX;
      if (inside) {
        if (timer.current) clearTimeout(timer.current);
        timer.current = null;
        setNear(true);
      } else if (!timer.current) {
        timer.current = setTimeout(() => {
          timer.current = null;
          setNear(false);
        }, HIDE_AFTER_MS);
      }
    };
    window.addEventListener('pointermove', onMove, { passive: true });
    return () => {
      window.removeEventListener('pointermove', onMove);
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [stuck]);

  const hidden = !stuck && !near && !forced;
  if (collapsed) {
    return (
      <div className="sticky bottom-2 z-10 flex justify-end" data-status-bar="collapsed">
        <Button size="sm" variant="outline" className="shadow" onClick={() => setCollapsed(false)}>
          <ChevronUp />
          Show status bar
        </Button>
      </div>
    );
  }
  const count = (label: string, n: number, title: string) => (
    <span title={title} className="whitespace-nowrap">
      <span className="text-muted">{label}</span> <span className="font-medium tabular-nums">{n}</span>
    </span>
  );
  return (
    <footer
      data-status-bar=""
      data-hidden={hidden ? 'true' : 'false'}
      className={cn(
        'z-10 flex flex-wrap items-center gap-x-3 gap-y-1 border-t border-border bg-background px-1 py-1.5 text-xs transition-transform',
        stuck ? 'sticky bottom-0' : 'fixed inset-x-0 bottom-0 px-4',
        hidden && 'translate-y-full',
      )}
    >
      {p.loadingText ? (
        <span role="status" className="text-muted">
          {p.loadingText}
        </span>
      ) : (
        <span className="flex flex-wrap items-center gap-x-3" data-counts="">
          {count('Visible', p.stats.visible, 'Notes in this feed you can scroll to (not dismissed or filtered)')}
          {count('Dismissed', p.stats.dismissed, 'Notes you dismissed (including blank placeholders not yet consolidated)')}
          {count('Filtered', p.stats.filtered, 'Notes hidden by the current kind, hashtag, or content filters')}
          {count('Cached', p.cached, 'Every note fetched for this board, including dismissed/filtered ones')}
        </span>
      )}
      <span className="flex items-center gap-1">
        <Button size="sm" variant="outline" title="Load 25 unread notes" disabled={p.pagingDisabled} onClick={() => p.onMore(25)}>
          +25
        </Button>
        <Button size="sm" variant="outline" title="Load 100 unread notes" disabled={p.pagingDisabled} onClick={() => p.onMore(100)}>
          +100
        </Button>
        <Button size="sm" variant="outline" disabled={p.pagingDisabled} onClick={p.onNewer}>
          Load all newer notes
        </Button>
        {p.retry && (
          <Button size="sm" variant="secondary" onClick={p.onRetry}>
            Retry
          </Button>
        )}
      </span>
      <span className="flex items-center gap-0.5">
        <Toggle on={p.autofetch} title={`Autofetch newer notes every ${p.autofetchSeconds}s`} onClick={() => p.onAutofetch(!p.autofetch)}>
          <RefreshCw className="size-3.5" />
          {p.autofetch && p.autofetchCountdown != null && <span className="tabular-nums" data-autofetch-countdown="">{p.autofetchCountdown}s</span>}
        </Toggle>
        <Toggle on={p.autoConsolidate} title="Auto-consolidate blank spaces when new notes arrive (autofetch or manual)" onClick={() => p.onAutoConsolidate(!p.autoConsolidate)}>
          <Layers className="size-3.5" />
        </Toggle>
        <Toggle on={p.autoScrollTop} title="Scroll to top when new notes arrive" onClick={() => p.onAutoScrollTop(!p.autoScrollTop)}>
          <ArrowUp className="size-3.5" />
        </Toggle>
        <Toggle on={p.loadAllMedia} title={p.loadAllMedia ? 'Loading media for all rows' : 'Only loading media for top row — click to load all'} onClick={() => p.onLoadAllMedia(!p.loadAllMedia)}>
          <Image className="size-3.5" />
        </Toggle>
      </span>
      {p.blanks > 0 && p.onConsolidate && (
        <Button size="sm" variant="secondary" onClick={p.onConsolidate} title="Consolidate blank spaces" data-consolidate="">
          Consolidate blank spaces ({p.blanks})
        </Button>
      )}
      {p.extra}
      {p.message && (
        <span role="status" data-feed-message="" className="min-w-0 whitespace-pre-line text-muted">
          {p.message}
        </span>
      )}
      <span className="ml-auto flex items-center gap-0.5">
        <Button size="sm" variant="ghost" aria-label="Fewer columns" title="Fewer columns" disabled={p.columns <= 1} onClick={() => p.onColumns(p.columns - 1)}>
          -
        </Button>
        <span data-columns={p.columns} className="w-4 text-center tabular-nums">
          {p.columns}
        </span>
        <Button size="sm" variant="ghost" aria-label="More columns" title="More columns" disabled={p.columns >= 9} onClick={() => p.onColumns(p.columns + 1)}>
          +
        </Button>
        <Button size="icon" variant="ghost" className="size-7" title={stuck ? 'Unstick status bar' : 'Stick status bar'} aria-label={stuck ? 'Unstick status bar' : 'Stick status bar'} onClick={() => setStuck(!stuck)}>
          {stuck ? <PinOff /> : <Pin />}
        </Button>
        <Button size="icon" variant="ghost" className="size-7" title="Collapse status bar" aria-label="Collapse status bar" onClick={() => setCollapsed(true)}>
          <ChevronDown />
        </Button>
      </span>
    </footer>
  );
}
