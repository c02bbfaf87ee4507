// The body of a card, by kind; the default branch draws text notes.
import { useMemo, useState } from 'react';
import { Radio } from 'lucide-react';
import { nip19, type NostrEvent } from 'nostr-tools';
import { openExternal } from '../../desktop';
import { unwrapEmbeddedEvent } from '../content/embedded';
import { htmlToText, looksLikeHtml } from '../content/html';
import { visibleLength } from '../content/length';
import { fullDate, relativeTime } from '../../notes/names';
import { NoteContent, useMarkdownSetting } from '../content/NoteContent';
import { NOSTR_CODE_SOURCE, hasMarkdownSignal, tokenizeContent } from '../content/tokenize';
import { MediaEmbed } from '../media/MediaEmbed';
import { AudioPlayer, Label, SafeLink } from './blocks';
import { ARTICLE_VIEWER, SITE_GATEWAYS, useKindHandlers } from './context';
import { EmojiPackCard } from './EmojiPackCard';
import { IssueBody, PatchBody, PullRequestBody, PullRequestUpdateBody, RepositoryBody, RepositoryStateBody, StatusBody } from './GitBodies';
import { ListingCard } from './ListingCard';
import {
  base36Key,
  bookmarkHref,
  calendarLabel,
  calendarLine,
  fallbackLine,
  liveHeading,
  markOccurrences,
  readSite,
  tagValue,
  tagValues,
} from './parse';

export interface KindBodyProps {
  event: NostrEvent;
  className?: string;
  inModalContext?: boolean;
  onViewThread?: (id: string) => void;
  blurMedia?: boolean;
  forceExpand?: boolean;
  pollStatic?: boolean;
  depth?: number;
}

const EMBED_LIMIT = 3;
const LONG_FORM_CLIP = 750;
const NOTE_CLIP = 1_125;

/** Note ids whose long body was opened, for the page's life. */
const expandedNotes = new Set<string>();

function Clipped({ id, limit, length, forced, children }: { id: string; limit: number; length: number; forced?: boolean; children: React.ReactNode }) {
  const [open, setOpen] = useState(() => expandedNotes.has(id));
  if (length <= limit || forced) return <>{children}</>;
  const toggle = (e: React.MouseEvent) => {
    e.stopPropagation();
    if (open) expandedNotes.delete(id);
    else expandedNotes.add(id);
    setOpen(!open);
  };
  return (
    <div>
      <div className={open ? '' : 'relative max-h-48 overflow-hidden'}>
        {children}
        {!open && <div className="pointer-events-none absolute inset-x-0 bottom-0 h-12 bg-gradient-to-t from-surface to-transparent" />}
      </div>
      <button type="button" className="text-xs text-accent" onClick={toggle}>
        {open ? 'Show Less' : 'Show More'}
      </button>
    </div>
  );
}

/** True for a note with nothing to read: no visible text, no media, no Nostr code, not JSON. */
export function isEmptyNote(event: NostrEvent): boolean {
  if (visibleLength(event.content) > 0) return false;
  if (event.tags.some((t) => t[0] === 'imeta')) return false;
  if (tokenizeContent(event.content, false).some((p) => p.type === 'media')) return false;
  if (new RegExp(NOSTR_CODE_SOURCE).test(event.content)) return false;
  return !event.content.startsWith('{');
}

function DefaultBody({ event, onViewThread, blurMedia, forceExpand, depth = 0, className }: KindBodyProps) {
  const markdownOn = useMarkdownSetting();
  const [raw, setRaw] = useState(false);
  const embedded = useMemo(() => (depth < EMBED_LIMIT ? unwrapEmbeddedEvent(event.content) : null), [event.content, depth]);
  const text = useMemo(() => (looksLikeHtml(event.content) ? htmlToText(event.content) : event.content), [event.content]);
  if (embedded) {
    return (
      <div className="rounded border border-border p-2">
        <div className="text-xs text-muted" title={fullDate(embedded.created_at)}>
          {relativeTime(embedded.created_at)}
        </div>
        <KindBody event={embedded} onViewThread={onViewThread} blurMedia={blurMedia} depth={depth + 1} />
      </div>
    );
  }
  if (isEmptyNote(event)) return <p className="text-sm text-muted">{fallbackLine(event)}</p>;
  const signal = markdownOn && hasMarkdownSignal(text);
  const toggle = signal && (
    <button
      type="button"
      className="text-xs text-muted underline"
      title={raw ? 'Show the formatted (markdown) version' : 'Show the original text exactly as written'}
      onClick={(e) => {
        e.stopPropagation();
        setRaw(!raw);
      }}
    >
      {raw ? 'show formatted' : 'show original'}
    </button>
  );
  return (
    <div className={className}>
      <Clipped id={event.id} limit={NOTE_CLIP} length={visibleLength(text)} forced={forceExpand}>
        <NoteContent event={event} content={text} renderMarkdown={markdownOn && !raw} blurMedia={blurMedia} depth={depth} onViewThread={onViewThread} />
      </Clipped>
      {toggle}
    </div>
  );
}

export function KindBody(props: KindBodyProps) {
  const { event, blurMedia, forceExpand, onViewThread, depth = 0 } = props;
  const handlers = useKindHandlers();
  const t = (name: string) => tagValue(event, name);
  switch (event.kind) {
    case 1063: {
      const url = t('url');
      return (
        <div data-kind-body="file">
          {url && <MediaEmbed url={url} blurMedia={blurMedia} isVideo={(t('m') ?? '').startsWith('video/')} sha256={t('x')} />}
          {event.content.trim() && <NoteContent event={event} blurMedia={blurMedia} depth={depth} />}
        </div>
      );
    }
    case 1068:
    case 6969:
      if (handlers.renderPoll) return <>{handlers.renderPoll(event, !!props.pollStatic)}</>;
      return <DefaultBody {...props} />;
    case 30311: {
      const status = t('status');
      const streaming = t('streaming');
      return (
        <div data-kind-body="live">
          <div className="flex items-center gap-1 text-sm font-semibold">
            <Radio className={status === 'live' ? 'h-4 w-4 text-red-600' : 'h-4 w-4 text-muted'} /> {liveHeading(status)}
          </div>
          {t('title') && <div className="font-semibold">{t('title')}</div>}
          {t('summary') && <p className="text-sm">{t('summary')}</p>}
          {t('image') && <MediaEmbed url={t('image') as string} blurMedia={blurMedia} />}
          {status === 'live' && streaming && <MediaEmbed url={streaming} isVideo blurMedia={blurMedia} />}
        </div>
      );
    }
    case 30402:
      return <ListingCard event={event} blurMedia={blurMedia} description={<NoteContent event={event} blurMedia={blurMedia} />} />;
    case 30030:
      return <EmojiPackCard event={event} />;
    case 1222:
      return (
        <div data-kind-body="voice">
          <Label>Voice message{t('title') ? ` · ${t('title')}` : ''}</Label>
          <AudioPlayer src={event.content.trim()} blurMedia={blurMedia} />
        </div>
      );
    case 54:
      return (
        <div data-kind-body="podcast">
          <div className="flex items-center gap-2">
            {t('image') && (
              <div className="w-16 shrink-0">
                <MediaEmbed url={t('image') as string} blurMedia={blurMedia} />
              </div>
            )}
            <div>
              <Label>Podcast</Label>
              {t('title') && <div className="font-semibold">{t('title')}</div>}
            </div>
          </div>
          {event.content.trim() && <NoteContent event={event} blurMedia={blurMedia} depth={depth} />}
          <AudioPlayer src={t('audio')} blurMedia={blurMedia} />
        </div>
      );
    case 39701: {
      const href = bookmarkHref(t('d'));
      return (
        <div data-kind-body="bookmark">
          <Label>Bookmark</Label>
          {t('title') && <div className="font-semibold">{t('title')}</div>}
          {t('d') && <SafeLink href={href}>{t('d')}</SafeLink>}
          {event.content.trim() && <NoteContent event={event} blurMedia={blurMedia} depth={depth} />}
        </div>
      );
    }
    case 35128:
    case 15128: {
      const site = readSite(event);
      const labelKey = event.kind === 15128 ? nip19.npubEncode(event.pubkey) : `${base36Key(event.pubkey)}${t('d') ?? ''}`;
      const gateways = /^[a-z0-9-]{1,63}$/.test(labelKey) || event.kind === 15128 ? SITE_GATEWAYS.map((g) => `https://${labelKey}.${g}`) : [];
      return (
        <div data-kind-body="site">
          <Label>
            {site.label}
            {site.slug && ` / ${site.slug}`}
          </Label>
          <div className="font-semibold">{site.heading}</div>
          {site.description && <p className="text-sm">{site.description}</p>}
          {site.paths.length > 0 && (
            <div className="font-mono text-xs">
              {site.paths.join(' ')}
              {site.morePaths > 0 && ` +${site.morePaths} more`}
            </div>
          )}
          {gateways[0] && (
            <div className="text-sm">
              <SafeLink href={gateways[0]}>Open site ↗</SafeLink>
              {gateways[1] && (
                <>
                  {' or try '}
                  <SafeLink href={gateways[1]}>{new URL(gateways[1]).host}</SafeLink>
                </>
              )}
            </div>
          )}
          {site.source && (
            <div className="text-sm">
              <SafeLink href={site.source}>source</SafeLink>
            </div>
          )}
        </div>
      );
    }
    case 31922:
    case 31923:
    case 31924:
    case 31925: {
      const line = calendarLine(event);
      const refs = tagValues(event, 'a').length;
      return (
        <div data-kind-body="calendar">
          <Label>
            {calendarLabel(event.kind)}
            {t('status') && <span className="ml-2 rounded-full bg-surface-2 px-2 normal-case">{t('status')}</span>}
          </Label>
          {(t('title') || t('name')) && <div className="font-semibold">{t('title') || t('name')}</div>}
          {line && <div className="text-sm">{line}</div>}
          {t('summary') && <p className="text-sm">{t('summary')}</p>}
          {event.kind === 31924 && <div className="text-sm text-muted">{refs} calendar event reference(s)</div>}
          {event.content.trim() && <NoteContent event={event} blurMedia={blurMedia} depth={depth} />}
        </div>
      );
    }
    case 30023: {
      const d = t('d');
      return (
        <div data-kind-body="long-form">
          {t('title') && <div className="text-lg font-semibold">{t('title')}</div>}
          {t('summary') && <p className="text-sm text-muted">{t('summary')}</p>}
          <Clipped id={event.id} limit={LONG_FORM_CLIP} length={visibleLength(event.content)} forced={forceExpand}>
            <NoteContent event={event} blurMedia={blurMedia} depth={depth} onViewThread={onViewThread} />
          </Clipped>
          {d !== undefined && (
            <button
              type="button"
              className="mt-1 rounded border border-border px-2 py-0.5 text-sm"
              onClick={(e) => {
                e.stopPropagation();
                openExternal(`${ARTICLE_VIEWER}${nip19.naddrEncode({ kind: 30023, pubkey: event.pubkey, identifier: d })}`);
              }}
            >
              Open article
            </button>
          )}
        </div>
      );
    }
    case 36669: {
      const day = t('day');
      return (
        <div data-kind-body="gratitude">
          <Label>
            Gratitude{t('d') ? ` · ${t('d')}` : ''}
            {day ? ` (Day ${day})` : ''}
          </Label>
          {event.tags.some((x) => x[0] === 'encrypted') ? (
            <p className="text-sm">🔒 Encrypted gratitude entry</p>
          ) : event.content.trim() ? (
            <NoteContent event={event} blurMedia={blurMedia} depth={depth} />
          ) : (
            <p className="text-sm text-muted">{fallbackLine(event)}</p>
          )}
        </div>
      );
    }
    case 30617:
      return <RepositoryBody event={event} />;
    case 30618:
      return <RepositoryStateBody event={event} />;
    case 1621:
      return <IssueBody event={event} blurMedia={blurMedia} depth={depth} onViewThread={onViewThread} />;
    case 1618:
      return <PullRequestBody event={event} blurMedia={blurMedia} depth={depth} onViewThread={onViewThread} />;
    case 1619:
      return <PullRequestUpdateBody event={event} blurMedia={blurMedia} depth={depth} onViewThread={onViewThread} />;
    case 1617:
      return <PatchBody event={event} />;
    case 1630:
    case 1631:
    case 1632:
    case 1633:
      return <StatusBody event={event} blurMedia={blurMedia} depth={depth} onViewThread={onViewThread} />;
    case 9802:
      return <HighlightText event={event} />;
    default:
      return <DefaultBody {...props} />;
  }
}

/** A highlight's text: the context with every occurrence marked, else the quoted content. */
function HighlightText({ event }: { event: NostrEvent }) {
  const context = tagValue(event, 'context');
  if (!event.content && !context) return <p className="text-sm text-muted">{fallbackLine(event)}</p>;
  return (
    <div data-kind-body="highlight">
      <Label>Highlight</Label>
      {context ? (
        <blockquote className="border-l-2 border-border pl-2 text-sm">
          {markOccurrences(context, event.content).map((p, i) => (p.mark ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
        </blockquote>
      ) : event.content ? (
        <p className="text-sm">“{event.content}”</p>
      ) : (
        <p className="text-sm text-muted">{fallbackLine(event)}</p>
      )}
    </div>
  );
}

/** The card variant of a highlight: a tinted box and its source line. */
export function HighlightBody({ event, onViewThread, ...rest }: KindBodyProps) {
  const r = tagValues(event, 'r').find((v) => /^https?:\/\//i.test(v));
  const e = tagValue(event, 'e');
  let host: string | undefined;
  if (r) {
    try {
      host = new URL(r).host;
    } catch {
      host = r.slice(0, 40);
    }
  }
  return (
    <div className="rounded bg-surface-2 p-2" data-kind-body="highlight-card">
      <KindBody event={event} onViewThread={onViewThread} {...rest} />
      {r ? (
        <div className="mt-1 text-xs">
          <SafeLink href={r}>{host}</SafeLink>
        </div>
      ) : e ? (
        <button
          type="button"
          className="mt-1 text-xs text-accent"
          onClick={(ev) => {
            ev.stopPropagation();
            onViewThread?.(e);
          }}
        >
          view referenced note
        </button>
      ) : null}
    </div>
  );
}

