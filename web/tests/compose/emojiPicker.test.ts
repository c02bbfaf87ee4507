// The composer's emoji picker: searching the collection's packs and what a
// chosen emoji puts into the note.
import { describe, expect, it } from 'vitest';
import { filterPacks, pickOf } from '../../src/compose/EmojiPicker';
import { BUILT_IN_PACK } from '../../src/social/emoji/builtIn';
import type { EmojiPack } from '../../src/social/emoji/sets';

const pack = (name: string, codes: string[]): EmojiPack => ({
  name,
  dTag: name,
  pubkey: 'ab'.repeat(32),
  emojis: codes.map((c) => ({ shortcode: c, url: `https://img.example.com/${c}.png` })),
});
const mine = pack('Mine', ['party_cat', 'Cat-Wave', 'dog']);
const theirs = pack('Theirs', ['catjam']);

describe('filterPacks', () => {
  it.each([
    ['empty query keeps every pack', '', [['Mine', 3], ['Theirs', 1]]],
    ['case-insensitive part of a shortcode', 'CAT', [['Mine', 2], ['Theirs', 1]]],
    ['colons around the query are ignored', ':dog:', [['Mine', 1]]],
    ['no match leaves no pack', 'zebra', []],
  ])('%s', (_name, query, expected) => {
    expect(filterPacks([mine, theirs], query).map((p) => [p.name, p.emojis.length])).toEqual(expected);
  });

  it('shows at most 300 emoji in all', () => {
    const big = pack('Big', Array.from({ length: 250 }, (_, i) => `e${i}`));
    expect(filterPacks([big, big], '').reduce((n, p) => n + p.emojis.length, 0)).toBe(300);
  });
});

describe('pickOf', () => {
  it('a built-in standard emoji is the character itself; a drawn or custom one a shortcode with its image', () => {
    const standard = BUILT_IN_PACK.emojis.find((e) => e.shortcode === 'sv-smile')!;
    expect(pickOf(standard.shortcode, standard.url)).toEqual({ shortcode: '🙂' });
    expect(pickOf('party_cat', 'https://img.example.com/party_cat.png')).toEqual({ shortcode: 'party_cat', url: 'https://img.example.com/party_cat.png' });
  });
});
