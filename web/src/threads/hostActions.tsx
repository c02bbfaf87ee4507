// What the page's thread view does with its row actions: "Reply" opens the
// composer's inline reply box under the row, "Quote" and "Repost" open the
// compose dialog (the published event is injected into the open thread),
// "Zap" opens the zap dialog.
import { useMemo, useState, type ReactNode } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { InlineReplyBox, openCompose } from '../compose';
import { ZapDialog } from '../zaps';

/** What the thread view's rows can do beyond reading; absent ones hide their button. */
export interface ThreadActions {
  onQuote?: (note: NostrEvent, done: (published?: NostrEvent) => void) => void;
  onRepost?: (note: NostrEvent, done: (published?: NostrEvent) => void) => void;
  onZap?: (note: NostrEvent) => void;
  onPinToBoard?: (note: NostrEvent) => void;
  onReactionPublished?: (reaction: NostrEvent) => void;
  onReplyPublished?: (reply: NostrEvent) => void;
  /** The inline reply box of the composer, for one note. */
  renderReplyBox?: (note: NostrEvent, onPublished: (reply: NostrEvent) => void, onClose: () => void) => ReactNode;
  /** A note to reply to at once. */
  replyTo?: string | null;
  onOpenEmojiSets?: () => void;
  onNavigate?: (id: string) => void;
}

export function usePageThreadActions(onOpenEmojiSets?: () => void): { actions: ThreadActions; dialogs: ReactNode } {
  const [zapNote, setZapNote] = useState<NostrEvent | null>(null);
  const actions = useMemo<ThreadActions>(
    () => ({
      renderReplyBox: (note, onPublished, onClose) => (
        <InlineReplyBox replyTo={note} onPublished={onPublished} onCancel={onClose} onOpenEmojiSets={onOpenEmojiSets} />
      ),
      onQuote: (note, done) => openCompose({ quotedEvent: note, onPublished: done }),
      onRepost: (note, done) => openCompose({ repostEvent: note, onPublished: done }),
      onZap: setZapNote,
    }),
    [onOpenEmojiSets],
  );
  const dialogs = <ZapDialog open={zapNote !== null} onOpenChange={(o) => !o && setZapNote(null)} note={zapNote} />;
  return { actions, dialogs };
}
