// The card's pure rules: kind names and badges, the reply test, reaction
// tags and glyphs, and the compact sat amounts.
import type { NostrEvent } from 'nostr-tools';
import { isFeedNote, replyTargetId } from '../../notes';

const KIND_NAMES: Readonly<Record<number, string>> = {
  0: 'Metadata',
  1: 'Short Text Note',
  2: 'Recommend Relay',
  3: 'Contacts',
  4: 'Encrypted Direct Message',
  5: 'Event Deletion',
  6: 'Repost',
  7: 'Reaction',
  8: 'Badge Award',
  9: 'Group Chat Message',
  10: 'Group Chat Message',
  11: 'Thread',
  12: 'Thread Reply',
  13: 'Seal',
  14: 'Direct Message',
  15: 'Direct Message',
  16: 'Generic Repost',
  17: 'Direct Message Reaction',
  40: 'Channel Creation',
  41: 'Channel Metadata',
  42: 'Channel Message',
  43: 'Channel Hide Message',
  44: 'Channel Mute User',
  54: 'Podcast Episode',
  1222: 'Voice Message',
  1617: 'Patch',
  1618: 'Pull Request',
  1619: 'Pull Request Update',
  1621: 'Issue',
  1630: 'Git Status (Open)',
  1631: 'Git Status (Merged/Applied)',
  1632: 'Git Status (Closed)',
  1633: 'Git Status (Draft)',
  9802: 'Highlight',
  10002: 'Relay List Metadata',
  10050: 'DM Relay List',
  30023: 'Long-form Content',
  30024: 'Draft Long-form Content',
  30311: 'Live Event',
  30402: 'Classified Listing',
  30403: 'Draft Classified Listing',
  30617: 'Repository',
  30618: 'Repository State',
  31922: 'Calendar Event (date-based)',
  31923: 'Calendar Event (time-based)',
  31924: 'Calendar',
  31925: 'Calendar Event RSVP',
  34235: 'Video (addressable)',
  34236: 'Short Video (addressable)',
  35128: 'Named Site (nsite)',
  36669: 'Gratitude',
  39701: 'Web Bookmark',
};

export function kindLabel(kind: number): string {
  const name = KIND_NAMES[kind];
  if (name) return name;
  if (kind >= 30_000 && kind <= 39_999) return 'Addressable Event';
  if (kind >= 20_000 && kind <= 29_999) return 'Ephemeral Event';
  if (kind >= 10_000 && kind <= 19_999) return 'Replaceable Event';
  return `Kind ${kind}`;
}

/** A reply: kind 1 or 1111 naming a parent, unless it is a quote without a "reply"/"root" marker. */
export function isReplyNote(note: NostrEvent): boolean {
  if (note.kind !== 1 && note.kind !== 1111) return false;
  if (replyTargetId(note) === null) return false;
  const hasQ = note.tags.some((t) => t[0] === 'q');
  const marked = note.tags.some((t) => t[0] === 'e' && (t[3] === 'reply' || t[3] === 'root'));
  return !(hasQ && !marked);
}

/** "1.5k", "2k", "1.2M", "999": the compact sat amounts of cards. */
export function compactSats(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return n % 1_000 === 0 ? `${n / 1_000}k` : `${(n / 1_000).toFixed(1)}k`;
  return String(n);
}

/** The zap receipt badge: "Zapped" when unknown, "<n>k sats" from 1,000, else "<n> sats". */
export function zapBadge(sats: number | null | undefined): string {
  if (!sats || sats <= 0) return 'Zapped';
  if (sats >= 1_000) return `${sats % 1_000 === 0 ? sats / 1_000 : (sats / 1_000).toFixed(1)}k sats`;
  return `${sats} sats`;
}

const BADGES: Readonly<Record<number, string>> = {
  30023: 'Long-form',
  1222: 'Voice',
  54: 'Podcast',
  30311: 'Live',
  39701: 'Bookmark',
  35128: 'Site',
  36669: 'Gratitude',
  30617: 'Repo',
  1621: 'Issue',
  1618: 'PR',
  1617: 'Patch',
  30618: 'Repo state',
  1619: 'PR update',
  1630: 'Open',
  1631: 'Merged',
  1632: 'Closed',
  1633: 'Draft',
  9802: 'Highlight',
  30402: 'Listing',
};

/** The badge beside the author's name, or null. */
export function kindBadge(note: NostrEvent, zapSats?: number | null): string | null {
  if (isFeedNote(note)) return 'RSS';
  if (note.kind === 9735) return zapBadge(zapSats);
  return BADGES[note.kind] ?? null;
}

// ---------------------------------------------------------------- reactions

export interface ReactionChoice {
  /** The emoji character(s), or the shortcode of a custom emoji. */
  emoji: string;
  /** Set for a custom emoji. */
  url?: string;
}

const EMOJI_CODE = /^[A-Za-z0-9_-]{1,64}$/;

/** A custom emoji this client publishes: a shortcode of 1 to 64 letters, digits, "_" or "-", and an https image. */
export function publishableEmoji(shortcode: string, url: string): boolean {
  return EMOJI_CODE.test(shortcode) && url.startsWith('https://');
}

/** The tags of a reaction to `note` in their order; `hint` is a relay URL or "". */
export function reactionTags(note: NostrEvent, choice: ReactionChoice, hint: string): string[][] {
  const tags: string[][] = [
    ['e', note.id, hint],
    ['p', note.pubkey],
    ['k', String(note.kind)],
  ];
  if (note.kind >= 30_000 && note.kind <= 39_999) {
    const d = note.tags.find((t) => t[0] === 'd')?.[1] ?? '';
    tags.push(['a', `${note.kind}:${note.pubkey}:${d}`, hint]);
  }
  if (choice.url) tags.push(['emoji', choice.emoji, choice.url]);
  return tags;
}

export function reactionContent(choice: ReactionChoice): string {
  return choice.url ? `:${choice.emoji}:` : choice.emoji;
}

export type Glyph =
  | { type: 'emoji'; text: string }
  | { type: 'custom'; shortcode: string; url: string }
  | { type: 'muted'; text: string }
  | { type: 'hidden' };

/** How a reaction's content is drawn in chips and parent boxes. */
export function reactionGlyph(reaction: Pick<NostrEvent, 'content' | 'tags'>): Glyph {
  const c = reaction.content;
  if (c === '' || c === '+') return { type: 'emoji', text: '❤️' };
  if (c === '-') return { type: 'emoji', text: '👎' };
  const shortcode = /^:([\w+-]+):$/u.exec(c)?.[1];
  if (shortcode) {
    const tag = reaction.tags.find((t) => t[0] === 'emoji' && t[1] === shortcode && typeof t[2] === 'string');
    const url = tag?.[2];
    if (url && /^https?:\/\//i.test(url)) return { type: 'custom', shortcode, url };
    return { type: 'muted', text: c };
  }
  if ([...c].length <= 2) return { type: 'emoji', text: c };
  if (c.length <= 20) return { type: 'muted', text: c };
  return { type: 'hidden' };
}

/** The corner badge of a reaction card: "+" is 👍 there. */
export function cornerGlyph(reaction: Pick<NostrEvent, 'content' | 'tags'>): Glyph {
  if (reaction.content === '+') return { type: 'emoji', text: '👍' };
  return reactionGlyph(reaction);
}

/** The collectable shortcode of a standard emoji: "emoji_" + code points in hex, "-fe0f" removed. */
export function standardEmojiShortcode(emoji: string): string {
  const hex = [...emoji].map((ch) => ch.codePointAt(0)!.toString(16)).join('-');
  return `emoji_${hex.replace(/-fe0f/g, '')}`;
}

const EMOJI_SEQUENCE = /^\p{Extended_Pictographic}(?:\uFE0F|\u200D\p{Extended_Pictographic}|\p{Emoji_Modifier})*$/u;

/** True when the reaction text counts as an emoji in the "reacted" header. */
export function isEmojiReaction(content: string): boolean {
  if (content === '+' || content === '-' || content === '❤️' || content === '') return true;
  if (/^:[\w+-]+:$/u.test(content)) return true;
  return [...content].length <= 4 && EMOJI_SEQUENCE.test(content);
}
