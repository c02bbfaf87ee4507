// One note on the board: the full note card with what the tab offers, or the
// blank placeholder a dismissed note leaves until consolidation.
import type { NostrEvent } from '@nostrify/types';
import { createContext, memo, useContext } from 'react';
import { NoteCard, cardHeights } from '../cards';
import type { Engagement } from '../cards';
import { openCompose } from '../compose';
import { useBoardDismissals, useNoteDismissState } from '../saved';
import { cardRules, taggedOnlyMark } from './cardRules';
import type { TabKind } from './visibility';

/**
 * What the board cannot do by itself: pinning, dismissing and thread
 * dismissal belong to the saved-notes feature, which provides them here.
 * A card offers an action only when its handler is present.
 */
export interface BoardCardActions {
  pinned?: ReadonlySet<string>;
  onPin?: (note: NostrEvent) => void;
  onPinToBoard?: (note: NostrEvent) => void;
  onDismiss?: (note: NostrEvent) => void;
  onDismissThread?: (note: NostrEvent) => void;
  onOpenEmojiSets?: () => void;
  /** Sends the deletion request of an own note (the board has a plain one). */
  onDelete?: (note: NostrEvent) => void;
}

export const BoardCardActionsContext = createContext<BoardCardActions>({});

export interface BoardCardProps {
  note: NostrEvent;
  /** The reply's parent when loaded. */
  parentNote?: NostrEvent | null;
  blank: boolean;
  tab: TabKind;
  user: string | null;
  engagement?: Engagement;
  stub?: boolean;
  mediaLoads: boolean;
  hashtags: readonly string[];
  showDismissed: boolean;
  /** The author asked relays to erase the account. */
  authorDeleted?: boolean;
  onZap: (note: NostrEvent) => void;
  onDelete: (note: NostrEvent) => void;
}

function BoardCardInner(p: BoardCardProps) {
  const actions = useContext(BoardCardActionsContext);
  const { note } = p;
  if (p.blank) return <BlankCard note={note} tab={p.tab} showDismissed={p.showDismissed} />;
  const rules = cardRules({ tab: p.tab, note, user: p.user, mediaLoads: p.mediaLoads });
  const mark = taggedOnlyMark(note, p.hashtags);
  const pinned = actions.pinned?.has(note.id) ?? false;
  return (
    <div data-note-id={note.id} data-board-card="">
      <NoteCard
        note={note}
        parentNote={p.parentNote}
        engagement={p.engagement}
        isEngagementStub={p.stub}
        authorDeleted={p.authorDeleted}
        isPinned={pinned}
        isOwnNote={rules.own}
        isMeTab={p.tab === 'me'}
        discoverMode={p.tab === 'discover'}
        blurMedia={rules.blurMedia}
        showDismissed={p.showDismissed}
        showPinButton={rules.pinButton && !!actions.onPin}
        onPinClick={actions.onPin && (() => actions.onPin?.(note))}
        onPinToBoard={rules.pinToBoard && actions.onPinToBoard ? () => actions.onPinToBoard?.(note) : undefined}
        onComment={() => openCompose({ replyTo: note })}
        onZapClick={rules.zap ? () => p.onZap(note) : undefined}
        onRepost={rules.repost ? () => openCompose({ repostEvent: note }) : undefined}
        onDelete={rules.deleteOwn ? () => (actions.onDelete ?? p.onDelete)(note) : undefined}
        onDismiss={actions.onDismiss && p.tab !== 'me' ? () => actions.onDismiss?.(note) : undefined}
        onDismissThread={rules.dismissThread && actions.onDismissThread ? () => actions.onDismissThread?.(note) : undefined}
        onOpenEmojiSets={actions.onOpenEmojiSets}
        hashtagTaggedOnly={mark !== null}
        hashtagTaggedLabel={mark ?? undefined}
      />
    </div>
  );
}

/**
 * The place a dismissed note keeps until consolidation: within the undo time
 * it offers undo ("undo all" on the note that dismissed a thread), then it is
 * a plain blank of the card's height.
 */
function BlankCard({ note, tab, showDismissed }: { note: NostrEvent; tab: TabKind; showDismissed: boolean }) {
  const state = useNoteDismissState(note.id);
  const { undo } = useBoardDismissals();
  if (state?.softDismissed && state.canUndo) {
    return (
      <div data-note-id={note.id} data-blank="">
        <NoteCard
          note={note}
          isSoftDismissed
          isBatchDismissTrigger={state.batchTrigger}
          onUndoDismiss={() => void undo(note.id)}
          showDismissed={showDismissed}
          isMeTab={tab === 'me'}
        />
      </div>
    );
  }
  const h = cardHeights.get(note.id);
  return <div data-note-id={note.id} data-blank="" aria-hidden className="rounded-lg border border-dashed border-border/70" style={{ height: h && h > 0 ? h : 64 }} />;
}

/** Re-renders when an input changed; the parent is compared by id. */
export const BoardCard = memo(BoardCardInner, (a, b) => {
  for (const k of Object.keys({ ...a, ...b }) as (keyof BoardCardProps)[]) {
    if (k === 'parentNote') {
      if ((a.parentNote?.id ?? null) !== (b.parentNote?.id ?? null)) return false;
    } else if (a[k] !== b[k]) return false;
  }
  return true;
});
