// The thread view: a virtualised list of the thread's rows, in a resizable
// dialog or, on a narrow screen, a bottom drawer.
import { useEffect, useRef, useState } from 'react';
import { Dialog } from 'radix-ui';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronRight, MessageCircle, Pin, Quote, RefreshCw, Repeat2, X, Zap } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import {
  AuthorAvatar,
  AuthorName,
  CopyNoteIdButton,
  KindBody,
  NoteDetailsButton,
  ProfileButton,
  ReactButton,
  ReactionChips,
  compactSats,
  useZapSent,
} from '../cards';
import type { FlatThreadEntry } from '../notes';
import { STORAGE_KEYS, useStoredValue } from '../storage';
import { Button, Skeleton } from '../ui/input';
import { useNarrowScreen } from './narrow';
import { useThread } from './useThread';
import { closeThread, openThread, useOpenThread } from './host';
import { useUnresolvedSweep } from '../lookups/parents';
import { usePageThreadActions, type ThreadActions } from './hostActions';

export type { ThreadActions };

export const ROW_ESTIMATE_PX = 120;
export const MAX_INDENT_DEPTH = 8;
export const INDENT_PX = 12;
export const CLIP_CHARS = 280;

/** "now", "5m", "3h", "2d", else the local date. */
export function compactAge(createdAt: number, nowMs: number = Date.now()): string {
  const s = Math.max(0, nowMs / 1000 - createdAt);
  if (s < 60) return 'now';
  if (s < 3_600) return `${Math.floor(s / 60)}m`;
  if (s < 86_400) return `${Math.floor(s / 3_600)}h`;
  if (s < 7 * 86_400) return `${Math.floor(s / 86_400)}d`;
  return new Date(createdAt * 1000).toLocaleDateString();
}

export function indentPx(depth: number): number {
  return Math.min(depth, MAX_INDENT_DEPTH) * INDENT_PX;
}


function ThreadRow({
  row,
  collapsed,
  onToggle,
  actions,
  replying,
  setReplying,
  onInjected,
}: {
  row: FlatThreadEntry;
  collapsed: boolean;
  onToggle: () => void;
  actions: ThreadActions;
  replying: boolean;
  setReplying: (on: boolean) => void;
  onInjected: (e: NostrEvent) => void;
}) {
  const { node, depth, isTarget } = row;
  const e = node.event;
  const [open, setOpen] = useState(false);
  const long = e.content.length > CLIP_CHARS;
  const sent = useZapSent(e.id);
  const small = 'inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-xs hover:bg-surface-2';
  const done = (published?: NostrEvent) => {
    if (published) onInjected(published);
  };
  return (
    <div
      className={`grid gap-1 py-2 pr-2 ${depth > 0 ? 'border-l border-border pl-2' : ''} ${isTarget ? 'rounded bg-accent/10' : ''}`}
      style={{ marginLeft: indentPx(depth) }}
      data-thread-row={e.id}
      data-depth={depth}
      data-target={isTarget ? '' : undefined}
    >
      <div className="flex items-center gap-2 text-sm">
        <ProfileButton pubkey={e.pubkey}>
          <AuthorAvatar pubkey={e.pubkey} size={24} />
          <AuthorName pubkey={e.pubkey} />
        </ProfileButton>
        <span className="text-xs text-muted">{compactAge(e.created_at)}</span>
        {node.children.length > 0 && (
          <button type="button" className={small} onClick={onToggle} aria-expanded={!collapsed}>
            {collapsed ? <ChevronRight className="h-3 w-3" /> : <ChevronDown className="h-3 w-3" />}
            {node.children.length}
          </button>
        )}
      </div>
      {e.kind !== 7 && (
        <div className={long && !open ? 'line-clamp-[4.5] max-h-[6.75em] overflow-hidden' : ''}>
          <KindBody event={e} onViewThread={actions.onNavigate} forceExpand={open} />
        </div>
      )}
      {long && (
        <button type="button" className="justify-self-start text-xs underline" onClick={() => setOpen((o) => !o)}>
          {open ? 'Show Less' : 'Show More'}
        </button>
      )}
      <div className="flex flex-wrap items-center gap-1 text-muted">
        {actions.renderReplyBox && (
          <button type="button" className={small} onClick={() => setReplying(!replying)}>
            <MessageCircle className="h-3.5 w-3.5" />
            Reply
          </button>
        )}
        {actions.onQuote && (
          <button type="button" className={small} onClick={() => actions.onQuote!(e, done)}>
            <Quote className="h-3.5 w-3.5" />
            Quote
          </button>
        )}
        {actions.onRepost && (
          <button type="button" className={small} onClick={() => actions.onRepost!(e, done)}>
            <Repeat2 className="h-3.5 w-3.5" />
            Repost
          </button>
        )}
        {actions.onZap && (
          <button type="button" className={small} onClick={() => actions.onZap!(e)}>
            <Zap className="h-3.5 w-3.5" />
            {sent > 0 ? `${compactSats(sent)} sats` : 'Zap'}
          </button>
        )}
        {actions.onPinToBoard && (
          <button type="button" className={small} title="Pin to sorvaline" onClick={() => actions.onPinToBoard!(e)}>
            <Pin className="h-3.5 w-3.5" />
            Pin
          </button>
        )}
        <ReactButton note={e} onReactionPublished={actions.onReactionPublished} onOpenEmojiSets={actions.onOpenEmojiSets} />
        <CopyNoteIdButton eventId={e.id} size="small" />
        <NoteDetailsButton note={e} />
      </div>
      {node.reactions.length > 0 && <ReactionChips reactions={node.reactions} compact />}
      {replying &&
        actions.renderReplyBox?.(
          e,
          (reply) => {
            onInjected(reply);
            actions.onReplyPublished?.(reply);
            setReplying(false);
          },
          () => setReplying(false),
        )}
    </div>
  );
}

export function ThreadView({ targetId, ...actions }: { targetId: string } & ThreadActions) {
  const thread = useThread(targetId);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [userMoved, setUserMoved] = useState(false);
  const [replyingTo, setReplyingTo] = useState<string | null>(actions.replyTo ?? null);
  const [scrollToId, setScrollToId] = useState<string | null>(null);
  const rows = thread.rows;
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE_PX,
    overscan: 5,
    // until the list is measured, assume a dialog-sized window
    initialRect: { width: 700, height: 680 },
  });

  useEffect(() => setUserMoved(false), [targetId]);
  const targetIndex = rows.findIndex((r) => r.isTarget);
  useEffect(() => {
    if (userMoved || targetIndex < 0) return;
    // A target taller than the list shows from its top, not from its middle.
    const size = virtualizer.measurementsCache[targetIndex]?.size ?? 0;
    const height = scrollRef.current?.clientHeight ?? 0;
    virtualizer.scrollToIndex(targetIndex, { align: height > 0 && size > height ? 'start' : 'center' });
  });
  useEffect(() => {
    if (!scrollToId) return;
    const i = rows.findIndex((r) => r.node.event.id === scrollToId);
    if (i >= 0) {
      virtualizer.scrollToIndex(i, { align: 'center', behavior: 'smooth' });
      setScrollToId(null);
    }
  }, [scrollToId, rows, virtualizer]);

  const inject = (e: NostrEvent) => {
    thread.injectReply(e);
    setUserMoved(true);
    setScrollToId(e.id);
  };
  const replies = Math.max(0, rows.length - 1);
  const stop = () => setUserMoved(true);

  return (
    <div className="flex h-full min-h-0 flex-col" data-thread-view={targetId}>
      <div className="flex items-center justify-between gap-2 border-b border-border px-3 py-2">
        <h2 className="text-base font-semibold">
          Thread{' '}
          {rows.length > 0 && (
            <span className="text-sm font-normal text-muted">
              ({replies} {replies === 1 ? 'reply' : 'replies'})
            </span>
          )}
        </h2>
        <button
          type="button"
          title="Check relays for missing replies"
          aria-label="Check relays for missing replies"
          className="rounded p-1 hover:bg-surface-2"
          onClick={thread.refetch}
        >
          <RefreshCw className={thread.isFetching ? 'h-4 w-4 animate-spin' : 'h-4 w-4'} />
        </button>
      </div>
      {thread.isLoading ? (
        <div className="grid gap-3 p-3" aria-busy="true">
          <Skeleton className="h-20" />
          <Skeleton className="h-16" />
          <Skeleton className="h-16" />
        </div>
      ) : thread.error ? (
        <div className="grid justify-items-center gap-2 p-6 text-sm">
          <p>{thread.error}</p>
          <Button variant="outline" size="sm" onClick={thread.refetch}>
            Try again
          </Button>
        </div>
      ) : rows.length === 0 ? (
        <div className="grid justify-items-center gap-2 p-6 text-sm">
          <p>This thread couldn't be loaded from your relays.</p>
          <Button variant="outline" size="sm" onClick={thread.refetch}>
            Try again
          </Button>
        </div>
      ) : (
        <div
          ref={scrollRef}
          className="min-h-0 flex-1 overflow-y-auto px-3"
          onWheel={stop}
          onTouchStart={stop}
          onKeyDown={stop}
          onMouseDown={stop}
          data-thread-scroll=""
        >
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {virtualizer.getVirtualItems().map((item) => {
              const row = rows[item.index]!;
              const id = row.node.event.id;
              return (
                <div
                  key={id}
                  data-index={item.index}
                  ref={virtualizer.measureElement}
                  style={{ position: 'absolute', top: 0, left: 0, width: '100%', transform: `translateY(${item.start}px)` }}
                >
                  <ThreadRow
                    row={row}
                    collapsed={thread.collapsed.has(id)}
                    onToggle={() => thread.toggleCollapse(id)}
                    actions={actions}
                    replying={replyingTo === id}
                    setReplying={(on) => setReplyingTo(on ? id : null)}
                    onInjected={inject}
                  />
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}

interface Geometry {
  width: number;
  height: number;
}

/** The thread in a resizable dialog, or a bottom drawer on a narrow screen. */
export function ThreadDialog({
  targetId,
  open,
  onOpenChange,
  ...actions
}: { targetId: string; open: boolean; onOpenChange: (open: boolean) => void } & ThreadActions) {
  const narrow = useNarrowScreen();
  const [geometry, setGeometry] = useStoredValue<Geometry | null>(STORAGE_KEYS.THREAD_DIALOG_GEOMETRY, null);
  const boxRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const box = boxRef.current;
    if (!open || narrow || !box || typeof ResizeObserver === 'undefined') return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const width = Math.round(box.offsetWidth);
        const height = Math.round(box.offsetHeight);
        if (width >= 400 && height >= 300 && (width !== geometry?.width || height !== geometry?.height)) setGeometry({ width, height });
      }, 300);
    });
    observer.observe(box);
    return () => {
      clearTimeout(timer);
      observer.disconnect();
    };
  }, [open, narrow, geometry, setGeometry]);

  const style = narrow
    ? undefined
    : {
        width: geometry?.width ?? 700,
        height: geometry?.height ?? '85vh',
        minWidth: 400,
        minHeight: 300,
        maxWidth: '100vw',
        maxHeight: '100vh',
        resize: 'both' as const,
      };
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content
          ref={boxRef}
          aria-describedby={undefined}
          data-thread-dialog={narrow ? 'drawer' : 'dialog'}
          className={
            narrow
              ? 'fixed inset-x-0 bottom-0 z-50 flex h-[85vh] flex-col overflow-hidden rounded-t-xl border border-border bg-surface'
              : 'fixed left-1/2 top-1/2 z-50 flex -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden rounded-lg border border-border bg-surface shadow-xl'
          }
          style={style}
        >
          <Dialog.Title className="sr-only">Thread</Dialog.Title>
          <Dialog.Close className="absolute right-10 top-2 z-10 rounded p-1 hover:bg-surface-2" aria-label="Close">
            <X className="h-4 w-4" />
          </Dialog.Close>
          <ThreadView targetId={targetId} {...actions} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/**
 * The page's one thread dialog, showing the thread that `openThread` chose;
 * it also runs the background sweep. Reply, quote, repost and zap go to the
 * composer and the zap dialog unless the caller hands its own actions.
 */
export function ThreadHost(actions: ThreadActions) {
  useUnresolvedSweep();
  const id = useOpenThread();
  const page = usePageThreadActions(actions.onOpenEmojiSets);
  return (
    <>
      {id && (
        <ThreadDialog
          targetId={id}
          open
          onOpenChange={(o) => {
            if (!o) closeThread();
          }}
          onNavigate={openThread}
          {...page.actions}
          {...actions}
        />
      )}
      {page.dialogs}
    </>
  );
}
