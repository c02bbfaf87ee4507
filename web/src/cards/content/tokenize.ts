// The note text split into typed pieces: Nostr codes, links, media, hashtags,
// custom emoji, Markdown and plain text.
import { MEDIA_AND_EMBED_HOSTS, hostInList } from '../media/hosts';

export type PieceType = 'text' | 'note' | 'profile' | 'media' | 'web' | 'hashtag' | 'markdown' | 'emoji';

export interface Piece {
  type: PieceType;
  /** The text, the bech32 code (without "nostr:"), the URL, "#tag", or an emoji's image URL. */
  value: string;
  /** An emoji's colon form. */
  alt?: string;
}

const MEDIA_ENDING = /\.(jpe?g|png|gif|webp|mp4|webm|mov|m4v|m3u8)$/i;

/** A URL that the media embed draws: a media or embed host, or a media file ending. */
export function isMediaUrl(url: string): boolean {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') return false;
  return hostInList(u.hostname, MEDIA_AND_EMBED_HOSTS) || MEDIA_ENDING.test(u.pathname);
}

const BECH32 = '[02-9ac-hj-np-z]';
/** Nostr codes as written in text, with or without "nostr:". */
export const NOSTR_CODE_SOURCE = `(?<![\\w/:])(?:nostr:)?((?:npub1|note1|nprofile1|nevent1|naddr1)${BECH32}+)`;
const URL_SOURCE = 'https?:\\/\\/[^\\s]+';
/** A hashtag: "#", a letter, then letters, marks, digits and "_" (any script); not after another "#". */
const HASHTAG_SOURCE = '(?<!#)#(\\p{L}[\\p{L}\\p{M}\\p{N}_]*)';

const IMAGE_SPAN = /!\[[^\]]*\]\((https?:\/\/[^\s)]+)\)/g;
const LINK_SPAN = /\[[^\]]*\]\((https?:\/\/[^\s)]+)\)/g;
const TRAILING = /[),.;:!]+$/;

export const MARKDOWN_LIMIT = 10_000;

interface Span {
  start: number;
  end: number;
  url: string;
}

function spans(content: string, re: RegExp): Span[] {
  const out: Span[] = [];
  for (const m of content.matchAll(re)) out.push({ start: m.index, end: m.index + m[0].length, url: m[1] as string });
  return out;
}

function inside(list: readonly Span[], pos: number): Span | undefined {
  return list.find((s) => pos >= s.start && pos < s.end);
}

/** Markdown signs in a text (each line on its own). */
const SIGNALS: readonly RegExp[] = [
  /^#{1,6}[ \t]/m,
  /^[ \t]*(?:[-*+]|\d+\.)[ \t]/m,
  /^[ \t]*>/m,
  /`/,
  /^[ \t]*(?:-{3}|\*{3})[ \t]*$/m,
  /\*\*|__/,
  /([*_])[^\s*_][^\n]*?\1/,
  /~~[^\n]+?~~/,
  /\|[^\n]+\|/,
  /\]\(http/,
  /!\[/,
  /-[ \t]\[[ x]\]/,
];

export function hasMarkdownSignal(text: string): boolean {
  return SIGNALS.some((re) => re.test(text));
}

/** The content as pieces; with `markdown`, text pieces with a Markdown signal become `markdown`. */
export function tokenizeContent(content: string, markdown: boolean): Piece[] {
  const images = spans(content, IMAGE_SPAN);
  const links = spans(content, LINK_SPAN).filter((l) => !images.some((i) => l.start >= i.start && l.start < i.end));
  const out: Piece[] = [];
  const pushText = (text: string) => {
    if (text === '') return;
    const last = out[out.length - 1];
    if (last?.type === 'text') last.value += text;
    else out.push({ type: 'text', value: text });
  };
  const re = new RegExp(`${NOSTR_CODE_SOURCE}|(${URL_SOURCE})|${HASHTAG_SOURCE}`, 'gu');
  let cursor = 0;
  let m: RegExpExecArray | null;
  while ((m = re.exec(content)) !== null) {
    const pos = m.index;
    const image = inside(images, pos);
    const link = image ? undefined : inside(links, pos);
    const span = image ?? link;
    if (span) {
      const start = Math.max(cursor, span.start);
      const bang = link !== undefined && start > cursor && content[start - 1] === '!' && isMediaUrl(span.url);
      pushText(content.slice(cursor, bang ? start - 1 : start));
      if ((image || bang) && isMediaUrl(span.url)) out.push({ type: 'media', value: span.url });
      else pushText(content.slice(start, span.end));
      cursor = span.end;
      re.lastIndex = span.end;
      continue;
    }
    pushText(content.slice(cursor, pos));
    if (m[1] !== undefined) {
      out.push({ type: /^(npub1|nprofile1)/.test(m[1]) ? 'profile' : 'note', value: m[1] });
      cursor = pos + m[0].length;
    } else if (m[2] !== undefined) {
      const trail = TRAILING.exec(m[2])?.[0] ?? '';
      const url = m[2].slice(0, m[2].length - trail.length);
      if (/^https?:\/\/./.test(url)) {
        out.push({ type: isMediaUrl(url) ? 'media' : 'web', value: url });
        pushText(trail);
      } else {
        pushText(m[2]);
      }
      cursor = pos + m[0].length;
    } else {
      out.push({ type: 'hashtag', value: m[0] });
      cursor = pos + m[0].length;
    }
  }
  pushText(content.slice(cursor));
  if (markdown) {
    for (const p of out) {
      if (p.type === 'text' && p.value.length <= MARKDOWN_LIMIT && hasMarkdownSignal(p.value)) p.type = 'markdown';
    }
  }
  return out;
}

/** Custom emoji of an event: its ["emoji", shortcode, URL] tags with both set. */
export function emojiMap(tags: readonly (readonly string[])[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const t of tags) {
    if (t[0] !== 'emoji') continue;
    const code = t[1];
    const url = t[2];
    if (typeof code === 'string' && typeof url === 'string' && code !== '' && url !== '' && !map.has(code)) map.set(code, url);
  }
  return map;
}

/**
 * Custom emoji of a profile's names: the "emoji" tags of the key's own
 * profile event (kind 0); empty for anything else.
 */
export function profileEmojiMap(
  event: { kind: number; pubkey: string; tags: readonly (readonly string[])[] } | undefined,
  pubkey: string,
): Map<string, string> {
  if (!event || event.kind !== 0 || event.pubkey !== pubkey || !Array.isArray(event.tags)) return new Map();
  return emojiMap(event.tags);
}

const SHORTCODE = /:([A-Za-z0-9_-]+):/g;

/** A text split on known shortcodes: `emoji` pieces for those in the map, the rest text. */
export function splitEmoji(text: string, emoji: ReadonlyMap<string, string>): Piece[] {
  if (emoji.size === 0 || !text.includes(':')) return [{ type: 'text', value: text }];
  const out: Piece[] = [];
  const re = new RegExp(SHORTCODE.source, 'g');
  let cursor = 0;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text)) !== null) {
    const url = emoji.get(m[1] as string);
    if (url === undefined) {
      // ":12:30:" – the closing colon may open the next shortcode.
      re.lastIndex = m.index + m[0].length - 1;
      continue;
    }
    if (m.index > cursor) out.push({ type: 'text', value: text.slice(cursor, m.index) });
    out.push({ type: 'emoji', value: url, alt: m[0] });
    cursor = m.index + m[0].length;
  }
  if (cursor < text.length) out.push({ type: 'text', value: text.slice(cursor) });
  return out.length ? out : [{ type: 'text', value: text }];
}
