// The content of one event, piece by piece.
import { useMemo } from 'react';
import { Link } from 'react-router';
import type { NostrEvent } from 'nostr-tools';
import { STORAGE_KEYS, useStoredValue } from '../../storage';
import type { LightboxImage } from '../media/lightboxStore';
import { galleryImage } from '../media/Lightbox';
import { MediaEmbed } from '../media/MediaEmbed';
import { useMediaSettings } from '../media/settings';
import { EmbeddedNote } from './EmbeddedNote';
import { EmojiImage } from './EmojiImage';
import { SaveEmojiPopover } from '../card/saveEmoji';
import { useContentHandlers } from './handlers';
import { planContent, type Block } from './layout';
import { LinkCard } from './LinkCard';
import { MarkdownView } from './MarkdownView';
import { MentionChip } from './MentionChip';
import { emojiMap, tokenizeContent, type Piece } from './tokenize';

export const EMBED_DEPTH_LIMIT = 3;

export interface NoteContentProps {
  event: Pick<NostrEvent, 'content' | 'tags'> & Partial<Pick<NostrEvent, 'id' | 'kind' | 'pubkey'>>;
  className?: string;
  inModalContext?: boolean;
  onViewThread?: (id: string) => void;
  blurMedia?: boolean;
  depth?: number;
  renderMarkdown?: boolean;
  /** Content to draw in place of the event's own (HTML converted to text). */
  content?: string;
}

export function useMarkdownSetting(): boolean {
  const [on] = useStoredValue<boolean>(STORAGE_KEYS.RENDER_MARKDOWN, true);
  return on !== false;
}

export function NoteContent({ event, className, onViewThread, blurMedia = false, depth = 0, renderMarkdown, content }: NoteContentProps) {
  const stored = useMarkdownSetting();
  const markdown = renderMarkdown ?? stored;
  const settings = useMediaSettings();
  const handlers = useContentHandlers();
  const text = content ?? event.content;
  const emoji = useMemo(() => emojiMap(event.tags), [event.tags]);
  const pieces = useMemo(() => tokenizeContent(text, markdown), [text, markdown]);
  const plan = useMemo(() => planContent(pieces, event.tags, emoji), [pieces, event.tags, emoji]);
  const gallery: LightboxImage[] = useMemo(
    () => plan.gallery.map((src) => galleryImage(src, settings.proxyTemplate)),
    [plan.gallery, settings.proxyTemplate],
  );

  const piece = (p: Piece, key: number) => {
    switch (p.type) {
      case 'note':
        if (depth >= EMBED_DEPTH_LIMIT) {
          return (
            <span key={key} className="text-accent">
              nostr:{p.value.slice(0, 12)}…
            </span>
          );
        }
        return <EmbeddedNote key={key} code={p.value} Body={NoteContent} onViewThread={onViewThread} blurMedia={blurMedia} depth={depth + 1} />;
      case 'profile':
        return <MentionChip key={key} code={p.value} />;
      case 'web':
        return <LinkCard key={key} url={p.value} />;
      case 'hashtag': {
        const tag = p.value.slice(1);
        return (
          <Link
            key={key}
            to={`/t/${encodeURIComponent(tag)}`}
            className="text-accent"
            onClick={(e) => {
              e.stopPropagation();
              if (handlers.onHashtagClick) {
                e.preventDefault();
                handlers.onHashtagClick(tag);
              }
            }}
          >
            {p.value}
          </Link>
        );
      }
      case 'markdown':
        return <MarkdownView key={key} text={p.value} emoji={emoji} textOnly={settings.textOnly} blurMedia={blurMedia} />;
      case 'emoji': {
        const image = (
          <EmojiImage
            key={key}
            url={p.value}
            alt={p.alt ?? ''}
            textOnly={settings.textOnly}
            onClick={
              handlers.onEmojiClick
                ? (e) => {
                    e.stopPropagation();
                    handlers.onEmojiClick?.((p.alt ?? '').replace(/:/g, ''), p.value);
                  }
                : undefined
            }
          />
        );
        const shortcode = (p.alt ?? '').replace(/:/g, '');
        // Without a handler of the page's own, a click offers to save the emoji.
        if (handlers.onEmojiClick || settings.textOnly || !shortcode || !/^https?:\/\//i.test(p.value)) return image;
        return (
          <SaveEmojiPopover key={key} emoji={{ shortcode, url: p.value }} author={event.pubkey ?? null}>
            {image}
          </SaveEmojiPopover>
        );
      }
      case 'media':
        return <MediaEmbed key={key} url={p.value} blurMedia={blurMedia} />;
      default:
        return <span key={key}>{p.value}</span>;
    }
  };

  const block = (b: Block, key: number) => {
    if (b.kind === 'piece') return piece(b.piece, key);
    if (b.kind === 'row') {
      return (
        <div key={key} className="my-1 grid grid-cols-2 gap-1" data-image-row>
          {b.items.map((item, i) => (
            <MediaEmbed
              key={i}
              url={item.url}
              blurMedia={blurMedia}
              poster={item.imeta?.poster}
              sha256={item.imeta?.sha256}
              fallbacks={item.imeta?.fallbacks}
              gallery={gallery}
              galleryIndex={item.galleryIndex}
            />
          ))}
        </div>
      );
    }
    return (
      <div key={key} className="my-1">
        <MediaEmbed
          url={b.url}
          blurMedia={blurMedia}
          poster={b.imeta?.poster}
          isVideo={b.isVideo}
          sha256={b.imeta?.sha256}
          fallbacks={b.imeta?.fallbacks}
          gallery={b.galleryIndex !== undefined ? gallery : undefined}
          galleryIndex={b.galleryIndex}
        />
      </div>
    );
  };

  return (
    <div className={`whitespace-pre-wrap break-words ${className ?? ''}`} data-note-content>
      {plan.blocks.map(block)}
    </div>
  );
}
