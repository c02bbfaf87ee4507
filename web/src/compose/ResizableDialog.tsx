// The movable, resizable dialog frame (the compose dialog and the thread view use it).
import { Dialog } from 'radix-ui';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PointerEvent as ReactPointerEvent, ReactNode } from 'react';
import { Maximize2, Minimize2, X } from 'lucide-react';
import { dialogGeometryKey, idbGetSync, idbSetSync } from '../storage';
import { clampRect, moveRect, openingGeometry, parseGeometry, resizeRect, type Edge, type Rect, type Size } from './geometry';

export interface ResizableDialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  /** Accessible description. */
  description?: string;
  /** Default size as a share of the window (0–1) or pixels. */
  defaultSize: (win: Size) => Size;
  minSize: Size;
  /** The page-store key of the remembered geometry. */
  storageKey: string;
  children: ReactNode;
  headerExtra?: ReactNode;
}

const windowSize = (): Size => ({ w: window.innerWidth, h: window.innerHeight });
const EDGES: Edge[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];
const EDGE_CLASS: Record<Edge, string> = {
  n: 'top-0 left-2 right-2 h-1.5 cursor-ns-resize',
  s: 'bottom-0 left-2 right-2 h-1.5 cursor-ns-resize',
  e: 'right-0 top-2 bottom-2 w-1.5 cursor-ew-resize',
  w: 'left-0 top-2 bottom-2 w-1.5 cursor-ew-resize',
  ne: 'right-0 top-0 size-3 cursor-nesw-resize',
  nw: 'left-0 top-0 size-3 cursor-nwse-resize',
  se: 'right-0 bottom-0 size-3 cursor-nwse-resize',
  sw: 'left-0 bottom-0 size-3 cursor-nesw-resize',
};

export function ResizableDialog(props: ResizableDialogProps) {
  const { open, onClose, title, description, defaultSize, minSize, storageKey, children, headerExtra } = props;
  const key = dialogGeometryKey(storageKey);
  const [rect, setRect] = useState<Rect>(() => openingGeometry(windowSize(), defaultSize(windowSize()), minSize, null).rect);
  const [maximised, setMaximised] = useState(false);
  const rectRef = useRef(rect);
  rectRef.current = rect;

  useEffect(() => {
    if (!open) return;
    const g = openingGeometry(windowSize(), defaultSize(windowSize()), minSize, parseGeometry(idbGetSync(key)));
    setRect(g.rect);
    setMaximised(g.maximised);
    // Opening only: later size changes come from the user.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, key]);

  useEffect(() => {
    if (!open) return;
    const onResize = () => setRect((r) => clampRect(r, windowSize(), minSize));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [open, minSize]);

  const remember = useCallback((r: Rect) => idbSetSync(key, JSON.stringify(r)), [key]);

  const drag = (e: ReactPointerEvent, step: (r: Rect, dx: number, dy: number) => Rect) => {
    if (maximised || e.button !== 0) return;
    if ((e.target as HTMLElement).closest('button')) return;
    e.preventDefault();
    const start = rectRef.current;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const move = (ev: PointerEvent) => setRect(step(start, ev.clientX - x0, ev.clientY - y0));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      remember(rectRef.current);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const style = maximised
    ? { left: 0, top: 0, width: '100vw', height: '100dvh' }
    : { left: rect.x, top: rect.y, width: rect.w, height: rect.h };

  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          style={style}
          onInteractOutside={(e) => e.preventDefault()}
          onPointerDownOutside={(e) => e.preventDefault()}
          className="fixed z-50 flex flex-col overflow-hidden rounded-lg border border-border bg-background shadow-xl outline-none"
          aria-describedby={description ? undefined : undefined}
        >
          <header
            className="flex cursor-move select-none items-center gap-2 border-b border-border px-3 py-2"
            onPointerDown={(e) => drag(e, (r, dx, dy) => moveRect(r, dx, dy, windowSize()))}
          >
            <Dialog.Title className="text-sm font-semibold">{title}</Dialog.Title>
            {description && <Dialog.Description className="sr-only">{description}</Dialog.Description>}
            <div className="ml-auto flex items-center gap-1">
              {headerExtra}
              <button
                type="button"
                className="rounded p-1 hover:bg-surface"
                title={maximised ? 'Restore' : 'Maximize'}
                aria-label={maximised ? 'Restore' : 'Maximize'}
                onClick={() => setMaximised((m) => !m)}
              >
                {maximised ? <Minimize2 className="size-4" /> : <Maximize2 className="size-4" />}
              </button>
              <button type="button" className="rounded p-1 hover:bg-surface" title="Close" aria-label="Close" onClick={onClose}>
                <X className="size-4" />
              </button>
            </div>
          </header>
          <div className="min-h-0 flex-1 overflow-auto">{children}</div>
          {!maximised &&
            EDGES.map((edge) => (
              <div
                key={edge}
                aria-hidden
                className={`absolute ${EDGE_CLASS[edge]}`}
                onPointerDown={(e) => drag(e, (r, dx, dy) => resizeRect(r, edge, dx, dy, windowSize(), minSize))}
              />
            ))}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
