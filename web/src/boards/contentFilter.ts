// The content filter: exact text (through up to 8 parents), emoji-only notes
// with their exceptions, short notes, media-only, links-only, HTML and Markdown.
import type { NostrEvent } from '@nostrify/types';
import emojiRegex from 'emoji-regex';
import { replyTargetId, searchableText } from '../notes';
import type { FilterSettings } from './filterSettings';

const MAX_PARENTS = 8;
const MEDIA = /\.(jpg|jpeg|png|gif|webp|mp4|webm|mov|ogg|svg)(?:[?#][^\s]*)?(?=\s|$)/i;
const LINKS = /https?:\/\/[^\s]+/gi;
const HTML_ELEMENTS =
  'a|abbr|address|article|aside|audio|b|blockquote|body|br|button|canvas|caption|center|code|div|dl|dt|dd|em|embed|font|footer|form|h1|h2|h3|h4|h5|h6|head|header|hr|html|i|iframe|img|input|label|li|link|main|marquee|meta|nav|object|ol|p|pre|script|section|select|small|source|span|strong|style|sub|sup|svg|table|tbody|td|textarea|tfoot|th|thead|title|tr|u|ul|video';
const HTML_TAG = new RegExp(`<(?:${HTML_ELEMENTS})(?:\\s|>|/>)`, 'i');
const MARKDOWN = [
  /\[[^\]\n]+\]\([^)\s]+\)/, // [text](address)
  /^#{1,6}\s/m, // heading
  /^(\*{1,3})[^*\n]+\1$/m, // a whole line in * .. ***
  /^[-*+]\s/m, // bullet
  /!\[/, // image
  /^>\s/m, // quote
  /```/, // fence
];

// The sets of the emoji exceptions, each one or more of its symbols, nothing else.
const EXCEPTIONS: ReadonlyArray<readonly [keyof FilterSettings, readonly string[]]> = [
  ['allowPV', ['💜', '🟣']],
  ['allowGM', ['☀', '🌅', '🌄', '🌞', '🔆', '☕']],
  ['allowGN', ['🌙', '🌃', '🌌', '🌛', '🌜', '✨', '💤', '😴', '🛌']],
  ['allowEyes', ['👀']],
  ['allow100', ['💯', '🔥']],
];

const STRIP = /[\s\uFE0F\u200D]/gu;

/** The emoji of a text when it consists only of emoji, blanks, VS16 and ZWJ; else null. */
export function emojiOnly(text: string): string[] | null {
  const found: string[] = [];
  let rest = text;
  const re = emojiRegex();
  for (const m of text.matchAll(re)) {
    found.push(m[0].replace(/[\uFE0F\u200D]/g, ''));
  }
  rest = text.replace(emojiRegex(), '').replace(STRIP, '');
  if (rest.length > 0 || found.length === 0) return null;
  return found;
}

function excepted(symbols: readonly string[], s: FilterSettings): boolean {
  for (const [flag, set] of EXCEPTIONS) {
    if (!s[flag]) continue;
    if (symbols.every((x) => set.includes(x))) return true;
  }
  return false;
}

export function hasMarkdown(text: string): boolean {
  return MARKDOWN.some((re) => re.test(text));
}

export function hasHtml(text: string): boolean {
  return HTML_TAG.test(text);
}

export type NoteLookup = (id: string) => NostrEvent | undefined;

/** True when the note stays. `exact` is the lower-cased exact text (empty: none). */
export function passesContentFilter(e: NostrEvent, s: FilterSettings, exact: string, lookup?: NoteLookup): boolean {
  if (exact) {
    if (searchableText(e, lookup).toLowerCase().includes(exact)) return false;
    let current: NostrEvent | undefined = e;
    const seen = new Set<string>([e.id]);
    for (let i = 0; i < MAX_PARENTS && current; i++) {
      const parentId = replyTargetId(current);
      if (!parentId || seen.has(parentId)) break;
      seen.add(parentId);
      current = lookup?.(parentId);
      if (current && searchableText(current, lookup).toLowerCase().includes(exact)) return false;
    }
  }
  if (e.kind !== 1 && e.kind !== 7) return true;
  const content = e.content.trim();
  const emoji = emojiOnly(content);
  if (emoji && excepted(emoji, s)) return true;
  const min = s.hideMinChars ?? 0;
  if (min > 0 && content.length > 0 && content.length <= min) return false;
  if (s.hideOnlyEmoji && emoji) return false;
  if (s.hideOnlyMedia && MEDIA.test(content) && content.replace(LINKS, '').trim() === '') return false;
  if (s.hideOnlyLinks && content.length > 0 && content.replace(LINKS, '').trim() === '') return false;
  if (s.hideHtml && hasHtml(content)) return false;
  if (s.hideMarkdown && hasMarkdown(content)) return false;
  return true;
}
