// The short form of a note under a parent, repost or reaction header: the
// embedded event when the content is one, cut to 125 visible characters
// with "Show More", which opens the full body (remembered per note).
import { useState } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { unwrapEmbeddedEvent } from '../content/embedded';
import { truncateVisible, visibleLength } from '../content/length';
import { KindBody } from './KindBody';

export const PREVIEW_LENGTH = 125;
const opened = new Set<string>();

export interface NotePreviewProps {
  event: NostrEvent;
  onViewThread?: (id: string) => void;
  blurMedia?: boolean;
}

export function NotePreview({ event, onViewThread, blurMedia }: NotePreviewProps) {
  const shown = unwrapEmbeddedEvent(event.content) ?? event;
  const [open, setOpen] = useState(() => opened.has(shown.id));
  const toggle = (e: React.MouseEvent) => {
    e.stopPropagation();
    if (open) opened.delete(shown.id);
    else opened.add(shown.id);
    setOpen(!open);
  };
  if (visibleLength(shown.content) <= PREVIEW_LENGTH || open) {
    return (
      <div data-preview={open ? 'open' : 'short'}>
        <KindBody event={shown} onViewThread={onViewThread} blurMedia={blurMedia} forceExpand={open} />
        {open && (
          <button type="button" className="text-xs text-accent" onClick={toggle}>
            Show Less
          </button>
        )}
      </div>
    );
  }
  return (
    <div className="whitespace-pre-wrap break-words text-sm" data-preview="cut">
      {truncateVisible(shown.content, PREVIEW_LENGTH)}
      <button type="button" className="ml-1 text-xs text-accent" onClick={toggle}>
        Show More
      </button>
    </div>
  );
}
