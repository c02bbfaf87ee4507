// One notification: who did what, the note it came with, the note it was
// aimed at, and what the user can do from here.
import { useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { AtSign, Heart, MessageCircle, MessagesSquare, Repeat2, Zap } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import {
  AuthorAvatar,
  AuthorName,
  BoundedMap,
  CopyNoteIdButton,
  GlyphView,
  NoteContent,
  NoteDetailsButton,
  ProfileButton,
  ReactButton,
  ReactionChips,
  opensThread,
  reactionGlyph,
  relativeTime,
  truncateVisible,
  visibleLength,
} from '../cards';
import { openCompose } from '../compose';
import { useAuthor } from '../relay';
import { openThread } from '../threads';
import { Skeleton, cn } from '../ui/input';
import { ZapDialog } from '../zaps';
import { useTarget } from './hooks';
import { COLLAPSE_CHARS, itemLabel, repostQuote, senderOf, type NotificationItem, type NotificationType } from './model';

/** Card heights, so a placeholder keeps the height of the card it replaces. */
export const notificationHeights = new BoundedMap<string, number>(5_000);

const ICONS: Record<NotificationType, typeof Heart> = {
  reaction: Heart,
  reply: MessageCircle,
  mention: AtSign,
  repost: Repeat2,
  zap: Zap,
};

export type CardState = 'live' | 'undo' | 'dismissed' | 'saved';

export interface NotificationCardProps {
  item: NotificationItem;
  repliesTab?: boolean;
  state?: CardState;
  onDismiss?: () => void;
  onSave?: () => void;
  onUndo?: () => void;
  onExpand?: () => void;
  /** Reactions to the card's note among the loaded notifications. */
  reactions?: readonly NostrEvent[];
}

/** A note cut after 150 visible characters, with "Show More" / "Show Less". */
export function CollapsibleNote({ event, onViewThread }: { event: NostrEvent; onViewThread: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const long = visibleLength(event.content) > COLLAPSE_CHARS;
  const content = long && !open ? truncateVisible(event.content, COLLAPSE_CHARS) : event.content;
  return (
    <div className="grid gap-1">
      <NoteContent event={event} content={content} onViewThread={onViewThread} blurMedia />
      {long && (
        <button
          type="button"
          className="justify-self-start text-xs font-medium text-accent hover:underline"
          onClick={(e) => {
            e.stopPropagation();
            setOpen(!open);
          }}
        >
          {open ? 'Show Less' : 'Show More'}
        </button>
      )}
    </div>
  );
}

function hostOf(url: string | undefined): string | null {
  if (!url) return null;
  try {
    return new URL(url).host || null;
  } catch {
    return null;
  }
}

function TargetCard({ item, onViewThread }: { item: NotificationItem; onViewThread: (id: string) => void }) {
  const query = useTarget(item);
  const target = query.data;
  if (target) {
    return (
      <div className="grid gap-1 rounded-md border border-border bg-background/40 p-2" data-target-card="">
        <div className="flex items-center gap-2 text-xs">
          <ProfileButton pubkey={target.pubkey}>
            <AuthorAvatar pubkey={target.pubkey} size={20} />
            <AuthorName pubkey={target.pubkey} />
          </ProfileButton>
          <span className="text-muted">{relativeTime(target.created_at)}</span>
        </div>
        <CollapsibleNote event={target} onViewThread={onViewThread} />
      </div>
    );
  }
  if (!query.isError) {
    return (
      <div className="grid gap-1.5 rounded-md border border-border p-2" data-target-card="loading">
        <Skeleton className="h-3 w-3/4" />
        <Skeleton className="h-3 w-full" />
        <Skeleton className="h-3 w-2/3" />
      </div>
    );
  }
  const host = hostOf(item.targetRelayHint);
  return (
    <div className="flex flex-wrap items-center gap-2 rounded-md border border-dashed border-border p-2 text-xs text-muted" data-target-card="missing">
      <span>{query.isFetching ? 'Retrying…' : 'Original note unavailable'}</span>
      {host && <span className="font-mono">{host}</span>}
      <button
        type="button"
        className="ml-auto rounded border border-border px-2 py-0.5 text-foreground hover:bg-surface-2"
        disabled={query.isFetching}
        onClick={(e) => {
          e.stopPropagation();
          void query.refetch();
        }}
      >
        Retry
      </button>
    </div>
  );
}

function Placeholder({ id, state, onUndo, onExpand }: { id: string; state: Exclude<CardState, 'live'>; onUndo?: () => void; onExpand?: () => void }) {
  const height = notificationHeights.get(id);
  const text = state === 'undo' ? 'undo' : state === 'dismissed' ? 'dismissed' : 'saved for later';
  const click = state === 'undo' ? onUndo : state === 'saved' ? onExpand : undefined;
  return (
    <div
      data-notification-card={id}
      data-blank={state}
      style={height ? { height } : undefined}
      className={cn('flex min-h-12 items-center justify-center rounded-lg border border-dashed border-border text-xs text-muted', click && 'cursor-pointer hover:bg-surface')}
      onClick={click}
      title={state === 'saved' ? 'Click to expand' : undefined}
    >
      {text}
    </div>
  );
}

export function NotificationCard({ item, repliesTab, state = 'live', onDismiss, onSave, onUndo, onExpand, reactions }: NotificationCardProps) {
  const ref = useRef<HTMLElement>(null);
  const [zapOpen, setZapOpen] = useState(false);
  const e = item.event;
  const target = useTarget(item).data ?? null;
  useLayoutEffect(() => {
    if (ref.current && state === 'live') notificationHeights.set(e.id, ref.current.offsetHeight);
  });
  const aimed = item.type === 'reaction' || item.type === 'repost' || item.type === 'zap';
  // The note the user answers, reacts to, reposts or zaps from this card.
  const subject: NostrEvent | null = aimed ? target : e;
  const zapInfo = useAuthor(subject?.pubkey).data?.metadata as { lud16?: unknown; lud06?: unknown } | undefined;
  const zappable = !!zapInfo && (typeof zapInfo.lud16 === 'string' || typeof zapInfo.lud06 === 'string');

  if (state !== 'live') return <Placeholder id={e.id} state={state} onUndo={onUndo} onExpand={onExpand} />;

  const sender = senderOf(item);
  const Icon = ICONS[item.type];
  const threadId = aimed && item.targetEventId ? item.targetEventId : e.id;
  const showThread = !!item.targetEventId || item.type === 'reply' || item.type === 'mention';
  const onCardClick = (ev: MouseEvent) => {
    if (!opensThread(ev, window.getSelection?.()?.toString() ?? '')) return;
    openThread(threadId);
  };
  const action = 'inline-flex items-center gap-1 rounded px-2 py-1 text-xs hover:bg-surface-2';
  const quote = item.type === 'repost' ? repostQuote(e.content) : null;

  let body = null;
  if (item.type === 'reply' || item.type === 'mention') body = <CollapsibleNote event={e} onViewThread={openThread} />;
  else if (quote) body = <p className="text-sm italic">“{quote}”</p>;
  else if (item.type === 'zap' && item.zapComment) body = <p className="text-sm">{item.zapComment}</p>;
  else if (item.type === 'reaction') {
    const glyph = reactionGlyph(e);
    body = (
      <div className="text-2xl leading-none" data-reaction-glyph="" title={glyph.type === 'custom' ? 'Click to save this emoji' : undefined}>
        <GlyphView glyph={glyph} className={glyph.type === 'custom' ? 'h-8 w-8' : undefined} />
      </div>
    );
  }

  return (
    <article
      ref={ref}
      data-notification-card={e.id}
      data-type={item.type}
      className="group relative grid gap-2 rounded-lg border border-border bg-surface p-3 text-sm"
      onClick={onCardClick}
    >
      {onSave && (
        <button
          type="button"
          title="Save for later"
          aria-label="Save for later"
          className="absolute left-0 top-0 h-9 w-9 bg-surface-2 opacity-0 transition-opacity [clip-path:polygon(0_0,100%_0,0_100%)] group-hover:opacity-100 focus:opacity-100"
          onClick={(ev) => {
            ev.stopPropagation();
            onSave();
          }}
        />
      )}
      {onDismiss && (
        <button
          type="button"
          title={repliesTab ? 'Dismiss' : 'Dismiss notification'}
          aria-label={repliesTab ? 'Dismiss' : 'Dismiss notification'}
          className="absolute right-0 top-0 h-9 w-9 bg-red-500/70 opacity-0 transition-opacity [clip-path:polygon(0_0,100%_0,100%_100%)] group-hover:opacity-100 focus:opacity-100"
          onClick={(ev) => {
            ev.stopPropagation();
            if (ref.current) notificationHeights.set(e.id, ref.current.offsetHeight);
            onDismiss();
          }}
        />
      )}
      <header className="flex min-w-0 flex-wrap items-center gap-2 text-xs">
        <ProfileButton pubkey={sender}>
          <AuthorAvatar pubkey={sender} size={28} />
          <AuthorName pubkey={sender} className="text-sm" />
        </ProfileButton>
        <span className="inline-flex items-center gap-1 text-muted" data-label="">
          <Icon className={cn('h-3.5 w-3.5', item.type === 'zap' && 'text-amber-500', item.type === 'reaction' && 'text-rose-500')} />
          {itemLabel(item)}
        </span>
        {item.anonymous && <span className="rounded bg-surface-2 px-1.5 py-0.5 text-[10px]">🕶 anonymous</span>}
        <span className="ml-auto text-muted">{relativeTime(e.created_at)}</span>
      </header>
      {body}
      {item.targetEventId && <TargetCard item={item} onViewThread={openThread} />}
      {reactions && reactions.length > 0 && (
        <div className="flex flex-wrap items-center gap-1" data-reaction-summary="">
          <ReactionChips reactions={reactions} compact />
        </div>
      )}
      <div className="flex flex-wrap items-center gap-1 text-muted" data-action-row="">
        {subject && (
          <button
            type="button"
            className={action}
            onClick={(ev) => {
              ev.stopPropagation();
              openCompose({ replyTo: subject });
            }}
          >
            <MessageCircle className="h-4 w-4" />
            {repliesTab ? 'Reply to this conversation' : 'Reply'}
          </button>
        )}
        {showThread && (
          <button
            type="button"
            title="View thread"
            className={action}
            onClick={(ev) => {
              ev.stopPropagation();
              openThread(threadId);
            }}
          >
            <MessagesSquare className="h-4 w-4" />
            Thread
          </button>
        )}
        {subject && <ReactButton note={subject} />}
        {subject && (
          <button
            type="button"
            className={action}
            onClick={(ev) => {
              ev.stopPropagation();
              openCompose({ repostEvent: subject });
            }}
          >
            <Repeat2 className="h-4 w-4" />
            Repost
          </button>
        )}
        {subject && zappable && (
          <button
            type="button"
            className={action}
            onClick={(ev) => {
              ev.stopPropagation();
              setZapOpen(true);
            }}
          >
            <Zap className="h-4 w-4" />
            Zap
          </button>
        )}
        <span className="ml-auto flex items-center gap-1">
          <CopyNoteIdButton eventId={e.id} size="small" />
          <NoteDetailsButton note={e} />
        </span>
      </div>
      {zapOpen && subject && (
        <div data-no-thread="" onClick={(ev) => ev.stopPropagation()}>
          <ZapDialog open={zapOpen} onOpenChange={setZapOpen} note={subject} />
        </div>
      )}
    </article>
  );
}
