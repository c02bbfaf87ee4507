// The note card: author header, relation headers of replies, reposts,
// reactions and zap receipts, badges, the content-warning gate, corner
// controls, the body and the action row. The relation headers of reactions
// and reposts are in relationHeaders.tsx, the placeholder a dismissed or
// saved note leaves in placeholder.tsx.
import { memo, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { MessageCircle, Pin, Repeat2, Zap } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { reactionTargetId, replyTargetId } from '../../notes';
import { parentNotes, useParentNote } from '../../lookups';
import { hostActions } from '../../ui/hostActions';
import { cn } from '../../ui/input';
import { fullDate } from '../../notes/names';
import { EmojiPackCard } from '../kinds/EmojiPackCard';
import { HighlightBody, KindBody } from '../kinds/KindBody';
import { cardHeights, revealedWarnings, useOwnRepost, useZapSent } from './caches';
import { compactSats, isReplyNote, kindBadge } from './labels';
import {
  AuthorAvatar,
  avatarBox,
  AuthorName,
  CopyNoteIdButton,
  DeleteRequestButton,
  EngagementRow,
  NoteDetailsButton,
  ProfileButton,
} from './pieces';
import { ReactButton } from './react';
import { dateLine } from './discover';
import { MissingParentBox, MoreFromAuthor, ParentBox, RelationLine } from './boxes';
import { Avatar } from '../media/Avatar';
import { Placeholder, dismissedLabel, useCardHeight } from './placeholder';
import { ReactionHeader, RepostHeader, firstP, hintsOf, repostTarget, useTargetNote, validHex } from './relationHeaders';

export { dismissedLabel } from './placeholder';
export { repostTarget } from './relationHeaders';

export const DELETED_NAME = 'Deleted account';

function DeletedAvatar({ size, fluid }: { size: number; fluid?: boolean }) {
  return (
    <span style={avatarBox(size, fluid)} className={cn('shrink-0 overflow-hidden rounded-full', fluid ? 'block' : 'inline-block')}>
      <Avatar name={DELETED_NAME} className="h-full w-full" />
    </span>
  );
}

import { useValidZaps } from '../../zaps';

export interface Engagement {
  reactions: NostrEvent[];
  reposts: NostrEvent[];
  zaps: NostrEvent[];
}

export interface NoteCardProps {
  note: NostrEvent;
  parentNote?: NostrEvent | null;
  engagement?: Engagement;
  isPinned?: boolean;
  showPinButton?: boolean;
  onPinClick?: () => void;
  onPinToBoard?: () => void;
  onThreadClick?: () => void;
  onOpenThread?: (id: string) => void;
  onComment?: () => void;
  onZapClick?: () => void;
  onRepost?: () => void;
  onDelete?: () => void;
  onDismiss?: () => void;
  onDismissThread?: () => void;
  showDismissed?: boolean;
  isOnSavedForLaterPage?: boolean;
  isMinimized?: boolean;
  onMinimize?: () => void;
  onExpand?: () => void;
  showCategoryHandle?: boolean;
  onCategorize?: () => void;
  onCategoryDragStart?: () => void;
  onCategoryDragEnd?: () => void;
  isFresh?: boolean;
  isOwnNote?: boolean;
  isMeTab?: boolean;
  discoverMode?: boolean;
  isOnboarding?: boolean;
  blurMedia?: boolean;
  forceExpanded?: boolean;
  mediaFilterActive?: boolean;
  isEngagementStub?: boolean;
  hashtagTaggedOnly?: boolean;
  hashtagTaggedLabel?: string;
  onReactionPublished?: (reaction: NostrEvent) => void;
  onOpenEmojiSets?: () => void;
  /**
   * Soft-dismissed (a dismissal that can still be undone, or one kept in
   * view): drawn as a dashed placeholder of the card's remembered height
   * unless `showDismissed` or `forceExpanded`.
   */
  isSoftDismissed?: boolean;
  /** This note triggered a batch dismissal: its placeholder reads "undo all". */
  isBatchDismissTrigger?: boolean;
  /** Undoes the dismissal (the placeholder becomes a button); without it the placeholder reads "dismissed". */
  onUndoDismiss?: () => void;
  /** Saved for later since the page was loaded: drawn as the "saved for later" placeholder unless `forceExpanded`. */
  isSavedCollapsed?: boolean;
  /** Expands the "saved for later" placeholder. */
  onExpandSaved?: () => void;
  /** The "Save for later" corner (top left); the card remembers its height first. */
  onSaveForLater?: () => void;
  /** The author asked relays to erase the account (kind 62): faded, named "Deleted account", no picture. */
  authorDeleted?: boolean;
  /**
   * Discover mode: the reposter or reactor is someone the user follows, so
   * the card is headed by the target's author block.
   */
  discoverViaContact?: boolean;
  /** Discover mode: the user already follows the target's author (no "Follow" button). */
  discoverAuthorFollowed?: boolean;
}

const BY_VALUE = new Set(['showDismissed', 'hashtagTaggedLabel']);

/** Re-render only when an input changed: ids and a few values by value, engagement by identity, the rest by truthiness. */
export function sameCardProps(a: NoteCardProps, b: NoteCardProps): boolean {
  if (a.note.id !== b.note.id) return false;
  if ((a.parentNote?.id ?? null) !== (b.parentNote?.id ?? null)) return false;
  if (a.engagement !== b.engagement) return false;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof NoteCardProps>;
  for (const k of keys) {
    if (k === 'note' || k === 'parentNote' || k === 'engagement') continue;
    if (BY_VALUE.has(k)) {
      if (a[k] !== b[k]) return false;
    } else if (!!a[k] !== !!b[k]) return false;
  }
  return true;
}

/** A click that should open the thread: primary button, no selection, not on a control. */
export function opensThread(e: Pick<MouseEvent, 'button' | 'target'>, selection: string): boolean {
  if (e.button !== 0 || selection !== '') return false;
  const el = e.target as Element | null;
  return !el?.closest?.('a, button, iframe, video, input, textarea, select, [role="button"], [data-no-thread]');
}

const NO_RECEIPTS: NostrEvent[] = [];
const NO_EVENTS: NostrEvent[] = [];

function Corner({ side, title, onClick, className }: { side: 'left' | 'right'; title: string; onClick: () => void; className?: string }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className={cn(
        'absolute top-0 h-11 w-11 opacity-0 transition-opacity group-hover:opacity-100 focus:opacity-100',
        side === 'left' ? 'left-0 [clip-path:polygon(0_0,100%_0,0_100%)]' : 'right-0 [clip-path:polygon(0_0,100%_0,100%_100%)]',
        className ?? 'bg-surface-2',
      )}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    />
  );
}

function NoteCardInner(props: NoteCardProps) {
  if (props.isSoftDismissed && !props.showDismissed && !props.forceExpanded) {
    return (
      <Placeholder
        noteId={props.note.id}
        label={dismissedLabel(!!props.onUndoDismiss, !!props.isBatchDismissTrigger)}
        onActivate={props.onUndoDismiss}
      />
    );
  }
  if (props.isSavedCollapsed && !props.forceExpanded) {
    return (
      <Placeholder
        noteId={props.note.id}
        label="saved for later"
        title="Click to expand"
        ariaLabel="Expand saved-for-later note"
        onActivate={props.onExpandSaved ?? (() => {})}
      />
    );
  }
  return <FullCard {...props} />;
}

function FullCard(props: NoteCardProps) {
  const { note, parentNote, engagement } = props;
  const blur = props.mediaFilterActive ? false : !!props.blurMedia;
  const ref = useRef<HTMLElement>(null);
  const [revealed, setRevealed] = useState(() => revealedWarnings.has(note.id));
  const zapSentSats = useZapSent(note.id);
  const ownRepost = useOwnRepost(note.id);
  const reposts = useMemo(() => {
    const listed = engagement?.reposts ?? [];
    return ownRepost && !listed.some((r) => r.id === ownRepost.id) ? [...listed, ownRepost] : listed;
  }, [engagement?.reposts, ownRepost]);
  // A receipt card's amount counts only once its target is known and the receipt pays that note's recipient.
  const receiptTarget = useTargetNote('reaction', note.kind === 9735 ? validHex(reactionTargetId(note)) : null, hintsOf(note), firstP(note));
  const receiptSelf = useValidZaps(note.kind === 9735 ? [note] : NO_RECEIPTS, receiptTarget.data ?? null);
  const receiptSats = note.kind === 9735 ? (receiptSelf.valid[0]?.sats ?? null) : null;

  useCardHeight(ref, note.id);

  const reactionLike = note.kind === 7 || note.kind === 9735;
  const repost = note.kind === 6 || note.kind === 16;
  const reply = isReplyNote(note);
  // Without a parent from the list, the card follows the parent cache, where
  // "Retry now" and the background sweep put what they find.
  const cachedId = reply && !parentNote ? replyTargetId(note) : null;
  const cachedParent = useParentNote(cachedId, false).data ?? (cachedId ? parentNotes.get(cachedId) : undefined) ?? null;
  const parent = parentNote ?? cachedParent;
  const targetId = reactionLike ? reactionTargetId(note) : repost ? repostTarget(note).id : null;
  const openId = (id: string) => {
    if (props.onOpenThread) props.onOpenThread(id);
    else hostActions().openThread(id);
  };
  const openOwn = () => {
    if (props.onThreadClick) props.onThreadClick();
    else openId(targetId && /^[0-9a-f]{64}$/.test(targetId) ? targetId : note.id);
  };

  const onCardClick = (e: MouseEvent) => {
    if (!opensThread(e, window.getSelection?.()?.toString() ?? '')) return;
    if (props.isOnSavedForLaterPage && props.isMinimized) {
      props.onExpand?.();
      return;
    }
    openOwn();
  };

  const warning = note.tags.find((t) => t[0] === 'content-warning');
  const badge = kindBadge(note, receiptSats);

  const corners = !props.forceExpanded || props.isOnSavedForLaterPage;
  const cornerControls = corners && (
    <>
      {props.isOnboarding ? (
        <Corner
          side="left"
          title="Follow this user"
          onClick={() => window.dispatchEvent(new CustomEvent('profile:follow', { detail: { pubkey: note.pubkey, cornerFollow: true } }))}
        />
      ) : props.isOnSavedForLaterPage ? (
        <Corner side="left" title={props.isMinimized ? 'Expand note' : 'Minimize note'} onClick={() => (props.isMinimized ? props.onExpand?.() : props.onMinimize?.())} />
      ) : props.onSaveForLater ? (
        <Corner
          side="left"
          title="Save for later"
          className="bg-sky-500/70"
          onClick={() => {
            if (ref.current) cardHeights.set(note.id, ref.current.offsetHeight);
            props.onSaveForLater?.();
          }}
        />
      ) : null}
      {props.onDismiss && (
        <Corner
          side="right"
          title="Dismiss note"
          onClick={() => {
            if (ref.current) cardHeights.set(note.id, ref.current.offsetHeight);
            props.onDismiss?.();
          }}
        />
      )}
    </>
  );

  const border = props.isPinned
    ? 'border-orange-400'
    : props.isOwnNote
      ? 'border-2 border-orange-500'
      : props.isFresh
        ? 'border-purple-500 bg-purple-500/5'
        : 'border-border';

  const discover = props.discoverMode && props.discoverViaContact
    ? { followed: !!props.discoverAuthorFollowed }
    : null;
  let header: ReactNode = null;
  if (reactionLike) header = <ReactionHeader note={note} open={openId} discover={discover} />;
  // Only the Me tab's pinned view drops the "reposted" line; the user's own reposts elsewhere on Me keep it.
  else if (repost) header = <RepostHeader note={note} open={openId} meTab={!!props.isMeTab && !!props.isPinned} discover={discover} />;
  else if (reply) {
    header = parent ? (
      <div className="grid gap-1">
        <RelationLine author={note.pubkey} parentAuthor={parent.pubkey} />
        <ParentBox parent={parent} onOpenThread={openId} />
      </div>
    ) : (
      <MissingParentBox note={note} />
    );
  }

  const topLevel = !reply && !reactionLike && !repost && !props.isMinimized;
  const badges = (
    <>
      {badge && <span className="rounded bg-surface-2 px-1.5 py-0.5 text-[10px] font-semibold uppercase tracking-wide">{badge}</span>}
      {props.isPinned && <span className="rounded bg-orange-500/15 px-1.5 py-0.5 text-[10px] font-semibold text-orange-600">Pinned</span>}
    </>
  );
  const gone = !!props.authorDeleted;
  const nameEl = gone ? <span className="truncate font-semibold">{DELETED_NAME}</span> : <AuthorName pubkey={note.pubkey} note={note} />;
  const avatarEl = (size: number, fluid?: boolean) =>
    gone ? <DeletedAvatar size={size} fluid={fluid} /> : <AuthorAvatar pubkey={note.pubkey} note={note} size={size} withheld={blur} fluid={fluid} />;
  const author = topLevel ? (
    <div className="flex min-w-0 items-center gap-2">
      <ProfileButton pubkey={note.pubkey}>
        <h3 className="truncate text-base">{nameEl}</h3>
      </ProfileButton>
      {badges}
    </div>
  ) : (
    <div className="flex min-w-0 items-center gap-2">
      <ProfileButton pubkey={note.pubkey}>
        {avatarEl(32)}
        {nameEl}
      </ProfileButton>
      {badges}
    </div>
  );
  const bigAvatar = topLevel && (
    // In a narrow column the avatar gives up width to the text beside it.
    <ProfileButton pubkey={note.pubkey} className="float-left mb-1 mr-3 w-[min(120px,38%)]">
      {avatarEl(120, true)}
    </ProfileButton>
  );
  const goneLine = gone && (
    <p className="text-xs text-muted" data-deleted-account="">
      ⊘ This user deleted their account.
    </p>
  );

  let body: ReactNode;
  if (props.isMinimized) {
    body = <p className="text-sm text-muted">{note.content.length > 60 ? `${note.content.slice(0, 60)}...` : note.content}</p>;
  } else if (reactionLike || repost) {
    body = null;
  } else if (warning && !revealed) {
    body = (
      <button
        type="button"
        className="grid w-full justify-items-center gap-1 rounded-md border border-dashed border-border p-4 text-sm"
        onClick={(e) => {
          e.stopPropagation();
          revealedWarnings.add(note.id);
          setRevealed(true);
        }}
      >
        <span className="font-semibold">Content warning{warning[1] ? `: ${warning[1]}` : ''}</span>
        <span className="text-xs text-muted">Click to reveal</span>
      </button>
    );
  } else if (note.kind === 9802) {
    body = <HighlightBody event={note} onViewThread={openId} blurMedia={blur} forceExpand={!!props.mediaFilterActive} />;
  } else {
    body = <KindBody event={note} onViewThread={openId} blurMedia={blur} forceExpand={!!props.mediaFilterActive || !!props.forceExpanded} />;
  }

  const sentTitle = zapSentSats > 0 ? `Zapped ${zapSentSats} sats` : 'Zap';
  const action = 'inline-flex items-center gap-1 rounded px-2 py-1 text-xs hover:bg-surface-2';
  const actionRow = !props.isMinimized && (
    <div className="flex flex-wrap items-center gap-1 text-muted" data-action-row="">
      <button type="button" className={action} onClick={(e) => { e.stopPropagation(); if (props.onComment) props.onComment(); else openOwn(); }}>
        <MessageCircle className="h-4 w-4" />
        Comment
      </button>
      <ReactButton note={note} onReactionPublished={props.onReactionPublished} onOpenEmojiSets={props.onOpenEmojiSets} />
      {props.onZapClick && (
        <button type="button" title={sentTitle} className={cn(action, zapSentSats > 0 && 'text-amber-500')} onClick={(e) => { e.stopPropagation(); props.onZapClick?.(); }}>
          <Zap className="h-4 w-4" />
          {zapSentSats > 0 ? compactSats(zapSentSats) : 'Zap'}
        </button>
      )}
      {props.onRepost && (
        <button
          type="button"
          className={cn(action, ownRepost && 'text-green-600')}
          aria-pressed={ownRepost ? true : undefined}
          data-reposted={ownRepost ? '' : undefined}
          onClick={(e) => { e.stopPropagation(); props.onRepost?.(); }}
        >
          <Repeat2 className="h-4 w-4" />
          Repost
        </button>
      )}
      {props.onPinToBoard && (
        <button
          type="button"
          className={action}
          title={props.isPinned ? 'Re-pin to my sorvaline' : 'Pin to my sorvaline'}
          onClick={(e) => { e.stopPropagation(); props.onPinToBoard?.(); }}
        >
          <Pin className="h-4 w-4" />
          {props.isPinned ? 'Re-pin' : 'Pin to board'}
        </button>
      )}
      {props.showPinButton && (!props.onPinToBoard || props.isPinned) && (
        <button type="button" className={action} onClick={(e) => { e.stopPropagation(); props.onPinClick?.(); }}>
          {props.isPinned ? 'Unpin' : 'Pin'}
        </button>
      )}
      <span className="ml-auto flex items-center gap-1">
        {!props.discoverMode && <span className="text-xs" title={fullDate(note.created_at)}>{dateLine(note)}</span>}
        <CopyNoteIdButton eventId={note.id} />
        <NoteDetailsButton note={note} />
        {props.onDelete && <DeleteRequestButton onDelete={props.onDelete} />}
      </span>
    </div>
  );

  return (
    <article
      ref={ref}
      className={cn('group relative grid grid-cols-[minmax(0,1fr)] gap-2 rounded-lg border bg-surface p-3 text-sm', border, gone && 'opacity-70')}
      data-note-card={note.id}
      onClick={onCardClick}
    >
      {cornerControls}
      {note.kind === 30030 ? (
        <>
          <EmojiPackCard event={note} />
          {actionRow}
        </>
      ) : (
        <>
          {header}
          {bigAvatar ? (
            <div className="flow-root">
              {bigAvatar}
              {author}
              {body && <div className="mt-1 min-w-0">{body}</div>}
            </div>
          ) : (
            !reactionLike && !repost && author
          )}
          {goneLine}
          {props.hashtagTaggedOnly && props.hashtagTaggedLabel && (
            <span
              className="justify-self-start rounded bg-surface-2 px-1.5 py-0.5 text-[10px]"
              title={`This note is tagged #${props.hashtagTaggedLabel} but doesn't mention it in its text.`}
            >
              tagged #{props.hashtagTaggedLabel} · not mentioned
            </span>
          )}
          {!bigAvatar && body && <div className="min-w-0">{body}</div>}
          {props.discoverMode && !discover && !reactionLike && !repost && <MoreFromAuthor pubkey={note.pubkey} currentId={note.id} onOpenThread={openId} />}
          {(engagement || ownRepost) && (
            <EngagementRow note={note} reactions={engagement?.reactions ?? NO_EVENTS} reposts={reposts} zaps={engagement?.zaps ?? NO_EVENTS} />
          )}
          {actionRow}
        </>
      )}
      {props.onDismissThread && (
        <button
          type="button"
          title="Dismiss this and all associated notes"
          aria-label="Dismiss this and all associated notes"
          className="absolute bottom-0 left-0 h-6 w-6 bg-[repeating-linear-gradient(45deg,#dc2626_0_3px,transparent_3px_6px)] [clip-path:polygon(0_0,0_100%,100%_100%)]"
          onClick={(e) => { e.stopPropagation(); props.onDismissThread?.(); }}
        />
      )}
      {props.showCategoryHandle && (
        <button
          type="button"
          draggable
          title="Drag onto a category, or click to choose"
          aria-label="Categorize note"
          className="absolute bottom-0 right-0 h-6 w-6 bg-[repeating-linear-gradient(45deg,#16a34a_0_3px,transparent_3px_6px)] [clip-path:polygon(100%_0,0_100%,100%_100%)]"
          onDragStart={(e) => {
            e.dataTransfer.setData('application/x-sorvaline-note', note.id);
            e.dataTransfer.setData('text/plain', note.id);
            e.dataTransfer.effectAllowed = 'copy';
            props.onCategoryDragStart?.();
          }}
          onDragEnd={() => props.onCategoryDragEnd?.()}
          onClick={(e) => { e.stopPropagation(); props.onCategorize?.(); }}
        />
      )}
    </article>
  );
}

export const NoteCard = memo(NoteCardInner, sameCardProps);
