// The card's pure rules: kind names, badges, the reply test, reaction tags
// and glyphs, compact amounts; the thread-reading cases the card relies on.
import type { NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  compactSats,
  cornerGlyph,
  isEmojiReaction,
  isReplyNote,
  kindBadge,
  kindLabel,
  publishableEmoji,
  reactionContent,
  reactionGlyph,
  reactionTags,
  standardEmojiShortcode,
  zapBadge,
} from '../../src/cards/card/labels';
import { classifyReply, reactionTargetId, RSS_PUBKEY } from '../../src/notes';

const hex = (s: string) => s.padStart(64, '0');
const A = hex('a');
const B = hex('b');
const PK = hex('c0ffee');
const note = (fields: Partial<NostrEvent> = {}): NostrEvent => ({
  id: hex('1'), pubkey: PK, created_at: 1, kind: 1, tags: [], content: '', sig: '', ...fields,
});

describe('kindLabel', () => {
  it.each([
    [0, 'Metadata'], [1, 'Short Text Note'], [9, 'Group Chat Message'], [10, 'Group Chat Message'],
    [15, 'Direct Message'], [1631, 'Git Status (Merged/Applied)'], [9802, 'Highlight'], [35128, 'Named Site (nsite)'],
    [39701, 'Web Bookmark'], [10000, 'Replaceable Event'], [19999, 'Replaceable Event'], [20000, 'Ephemeral Event'],
    [29999, 'Ephemeral Event'], [30000, 'Addressable Event'], [39999, 'Addressable Event'], [40000, 'Kind 40000'],
    [9999, 'Kind 9999'], [1111, 'Kind 1111'],
  ])('%i → %s', (kind, name) => expect(kindLabel(kind)).toBe(name));
});

describe('badges and amounts', () => {
  it.each([
    [0, '0'], [999, '999'], [1_000, '1k'], [1_500, '1.5k'], [21_000, '21k'], [999_999, '1000.0k'], [1_000_000, '1.0M'], [2_345_678, '2.3M'],
  ])('compact %i → %s', (n, text) => expect(compactSats(n)).toBe(text));

  it.each([
    [null, 'Zapped'], [0, 'Zapped'], [21, '21 sats'], [1_000, '1k sats'], [2_500, '2.5k sats'],
  ])('zap badge %s → %s', (n, text) => expect(zapBadge(n)).toBe(text));

  it('names feed items RSS, receipts by amount, special kinds by name', () => {
    expect(kindBadge(note({ id: 'rss-1', pubkey: RSS_PUBKEY, sig: '' }))).toBe('RSS');
    expect(kindBadge(note({ kind: 9735 }), 5_000)).toBe('5k sats');
    expect(kindBadge(note({ kind: 30023 }))).toBe('Long-form');
    expect(kindBadge(note({ kind: 1630 }))).toBe('Open');
    expect(kindBadge(note())).toBeNull();
  });
});

describe('replies (NIP-10 and comments)', () => {
  it.each([
    ['two unmarked e tags', [['e', A], ['e', B]], true],
    ['only a mention', [['e', A, '', 'mention']], false],
    ['q and an unmarked e: a quote', [['e', A], ['q', B]], false],
    ['q with a marked root: a reply', [['e', A, '', 'root'], ['q', B]], true],
    ['no tags', [], false],
  ])('%s', (_name, tags, reply) => expect(isReplyNote(note({ tags }))).toBe(reply));

  it('two unmarked e tags reply to the second with the first as root', () => {
    expect(classifyReply(note({ tags: [['e', A], ['e', B]] }))).toMatchObject({ parentEventId: B, rootEventId: A });
  });
  it('a comment naming a parent is a reply, other kinds never', () => {
    expect(isReplyNote(note({ kind: 1111, tags: [['E', A], ['e', B]] }))).toBe(true);
    expect(isReplyNote(note({ kind: 30023, tags: [['e', A]] }))).toBe(false);
  });
  it('a reaction without markers targets its last e tag', () => {
    expect(reactionTargetId(note({ kind: 7, tags: [['e', A], ['e', B]] }))).toBe(B);
  });
});

describe('reactions', () => {
  it('tags in order; an addressable note also gets its "a" tag; a custom emoji its "emoji" tag', () => {
    const hint = 'wss://relay.example';
    expect(reactionTags(note(), { emoji: '🔥' }, hint)).toEqual([['e', hex('1'), hint], ['p', PK], ['k', '1']]);
    const article = note({ kind: 30023, tags: [['d', 'post']] });
    expect(reactionTags(article, { emoji: 'party', url: 'https://e.example/p.png' }, '')).toEqual([
      ['e', hex('1'), ''], ['p', PK], ['k', '30023'], ['a', `30023:${PK}:post`, ''], ['emoji', 'party', 'https://e.example/p.png'],
    ]);
    expect(reactionTags(note({ kind: 30000 }), { emoji: '+' }, '')[3]).toEqual(['a', `30000:${PK}:`, '']);
    expect(reactionContent({ emoji: 'party', url: 'https://e.example/p.png' })).toBe(':party:');
    expect(reactionContent({ emoji: '👍' })).toBe('👍');
  });

  const r = (content: string, tags: string[][] = []) => ({ content, tags });
  it.each([
    [r(''), { type: 'emoji', text: '❤️' }],
    [r('+'), { type: 'emoji', text: '❤️' }],
    [r('-'), { type: 'emoji', text: '👎' }],
    [r('🤙'), { type: 'emoji', text: '🤙' }],
    [r('👍🏽'), { type: 'emoji', text: '👍🏽' }],
    [r(':soon:', [['emoji', 'soon', 'https://e.example/soon.png']]), { type: 'custom', shortcode: 'soon', url: 'https://e.example/soon.png' }],
    [r(':soon:', [['emoji', 'soon', 'javascript:alert(1)']]), { type: 'muted', text: ':soon:' }],
    [r(':soon:'), { type: 'muted', text: ':soon:' }],
    [r('nice one'), { type: 'muted', text: 'nice one' }],
    [r('x'.repeat(21)), { type: 'hidden' }],
  ])('glyph of %j', (reaction, glyph) => expect(reactionGlyph(reaction)).toEqual(glyph));

  it('"+" is a heart in chips but a thumbs-up on the corner badge', () => {
    expect(cornerGlyph(r('+'))).toEqual({ type: 'emoji', text: '👍' });
    expect(cornerGlyph(r('-'))).toEqual({ type: 'emoji', text: '👎' });
  });

  it.each([
    ['❤️', 'emoji_2764'], ['👍🏽', 'emoji_1f44d-1f3fd'], ['🏳️‍🌈', 'emoji_1f3f3-200d-1f308'],
  ])('shortcode of %s', (e, code) => expect(standardEmojiShortcode(e)).toBe(code));

  it.each([['+', true], ['🔥', true], [':x:', true], ['👨‍👩‍👧', false], ['great', false], ['🔥🔥🔥🔥🔥', false]])(
    '%s counts as emoji: %s',
    (text, yes) => expect(isEmojiReaction(text)).toBe(yes),
  );
});

describe('custom emoji this client publishes', () => {
  it.each<[string, string, boolean]>([
    ['party', 'https://e.example/p.png', true],
    ['party_time-2', 'https://e.example/p.png', true],
    ['party', 'http://e.example/p.png', false],
    ['party', 'javascript:alert(1)', false],
    ['', 'https://e.example/p.png', false],
    ['par ty', 'https://e.example/p.png', false],
    ['pärty', 'https://e.example/p.png', false],
    ['x'.repeat(65), 'https://e.example/p.png', false],
    ['x'.repeat(64), 'https://e.example/p.png', true],
  ])(':%s: %s → %s', (code, url, ok) => {
    expect(publishableEmoji(code, url)).toBe(ok);
  });
});
