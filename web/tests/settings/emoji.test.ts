// Emoji sets: conversion, addresses, shortcodes, the browse list, the
// built-in characters and the confirmed read before a rewrite.
import { describe, expect, it } from 'vitest';
import type { NostrEvent } from '@nostrify/types';
import {
  browseSets,
  cleanShortcode,
  collectSets,
  emojiCodeName,
  listWithAddress,
  listWithoutAddress,
  packFromEvent,
  parseSetAddress,
  standardEmojiItem,
  uniqueShortcode,
  uploadShortcode,
} from '../../src/social/emoji/sets';
import { BUILT_IN_PACK, builtInEmojiChar, EMOJI_IMAGE_BASE } from '../../src/social/emoji/builtIn';
import { readNewest } from '../../src/social/emoji/confirmedRead';
import { newSetName } from '../../src/settings/emoji/NameSetDialog';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
let n = 0;
function set(pubkey: string, d: string, created_at: number, title: string | null, emojis: Array<[string, string]>): NostrEvent {
  return {
    id: String(n++),
    sig: '',
    kind: 30030,
    pubkey,
    created_at,
    content: '',
    tags: [['d', d], ...(title ? [['title', title]] : []), ...emojis.map(([s, u]) => ['emoji', s, u])],
  };
}

describe('sets from events', () => {
  it.each([
    ['title', set(A, 'd1', 1, 'Title', [['x', 'https://x']]), 'Title'],
    ['d value when no title', set(A, 'd1', 1, null, [['x', 'https://x']]), 'd1'],
    ['fallback without both', { ...set(A, '', 1, null, []), tags: [] }, 'Pack'],
  ])('name: %s', (_n, e, name) => expect(packFromEvent(e, 'Pack').name).toBe(name));

  it('keeps only emoji tags with shortcode and URL, in order', () => {
    const e = { ...set(A, 'd', 1, 'T', [['b', 'https://b'], ['', 'https://x'], ['c', '']]), tags: [['d', 'd'], ['emoji', 'b', 'https://b'], ['emoji', '', 'https://x'], ['emoji', 'c'], ['emoji', 'a', 'https://a']] };
    expect(packFromEvent(e, 'Pack').emojis).toEqual([{ shortcode: 'b', url: 'https://b' }, { shortcode: 'a', url: 'https://a' }]);
  });

  it('one set per address in its newest version, empty ones dropped, the built-in pack first', () => {
    const own = set(A, 'cats', 1, 'Cats old', [['c', 'https://c']]);
    const newer = set(A, 'cats', 5, 'Cats', [['c', 'https://c'], ['d', 'https://d']]);
    const deleted = { ...set(A, 'gone', 9, null, []), tags: [['d', 'gone']] };
    const other = set(B, 'apes', 2, 'Apes', [['a', 'https://a']]);
    const sets = collectSets([own, other, newer, deleted], BUILT_IN_PACK);
    expect(sets.map((s) => s.name)).toEqual(['Sorvalines-Default', 'Apes', 'Cats']);
    expect(sets[2]?.emojis).toHaveLength(2);
  });

  it('browse: the largest first, at most 30, "Untitled" fallback', () => {
    const events = Array.from({ length: 40 }, (_, i) => set(A, `s${i}`, 1, null, Array.from({ length: i % 7 }, (_, j) => [`e${j}`, `https://e/${j}`] as [string, string])));
    events.push({ ...set(B, '', 1, null, [['z', 'https://z']]) });
    const list = browseSets(events);
    expect(list).toHaveLength(30);
    for (let i = 1; i < list.length; i++) expect(list[i - 1]!.emojis.length).toBeGreaterThanOrEqual(list[i]!.emojis.length);
    expect(list.every((p) => p.emojis.length > 0)).toBe(true);
    expect(browseSets([set(B, '', 1, null, [['z', 'https://z']])])[0]?.name).toBe('Untitled');
  });
});

describe('addresses and the emoji list', () => {
  it.each([
    ['30030:abc:my:set', { kind: 30030, pubkey: 'abc', d: 'my:set' }],
    ['x:abc:d', null],
    ['30030::d', null],
    ['30030:abc:', null],
    ['30030:abc', null],
  ])('%s', (addr, want) => expect(parseSetAddress(addr)).toEqual(want));

  it('adds and drops an "a" tag over the newest list, keeping its other tags and content', () => {
    const base = { tags: [['emoji', 'x', 'https://x'], ['a', '30030:p:one']], content: 'c' };
    expect(listWithAddress(base, '30030:p:two')).toEqual({ kind: 10030, content: 'c', tags: [['emoji', 'x', 'https://x'], ['a', '30030:p:one'], ['a', '30030:p:two']] });
    expect(listWithAddress(base, '30030:p:one').tags).toHaveLength(2);
    expect(listWithoutAddress(base, '30030:p:one')).toEqual({ kind: 10030, content: 'c', tags: [['emoji', 'x', 'https://x']] });
    expect(listWithAddress(null, '30030:p:one')).toEqual({ kind: 10030, content: '', tags: [['a', '30030:p:one']] });
  });
});

describe('shortcodes', () => {
  it.each([
    ['party time!', 'party_time_'],
    ['  keep-me_1  ', 'keep-me_1'],
    ['x'.repeat(40), 'x'.repeat(32)],
    ['😀smile', '_smile'],
  ])('clean %j → %j', (t, want) => expect(cleanShortcode(t)).toBe(want));

  it('uploads of the same name get _1, _2', () => {
    const taken = new Set<string>();
    const first = uploadShortcode('cat.gif', taken, 1);
    taken.add(first);
    const second = uploadShortcode('cat.png', taken, 2);
    taken.add(second);
    expect([first, second, uploadShortcode('cat.webp', taken, 3)]).toEqual(['cat', 'cat_1', 'cat_2']);
    expect(uploadShortcode('!!!.png', new Set(), 77)).toBe('___');
    expect(uploadShortcode('.png', new Set(), 77)).toBe('_png');
    expect(uniqueShortcode('emoji_5', new Set())).toBe('emoji_5');
  });

  it.each<[string, string[], string]>([
    ['x'.repeat(32), ['x'.repeat(32)], `${'x'.repeat(30)}_1`],
    ['x'.repeat(31), ['x'.repeat(31)], `${'x'.repeat(30)}_1`],
    ['x'.repeat(32), ['x'.repeat(32), ...Array.from({ length: 9 }, (_, i) => `${'x'.repeat(30)}_${i + 1}`)], `${'x'.repeat(29)}_10`],
    ['ü'.repeat(32), ['ü'.repeat(32)], `${'ü'.repeat(30)}_1`],
  ])('a de-duplicated shortcode of %j stays within 32 characters', (base, taken, want) => {
    const got = uniqueShortcode(base, new Set(taken));
    expect(got).toBe(want);
    expect(Array.from(got).length).toBeLessThanOrEqual(32);
  });

  it.each([
    ['❤️', 'emoji_2764', '2764'],
    ['👍🏽', 'emoji_1f44d-1f3fd', '1f44d-1f3fd'],
    ['🏳️‍🌈', 'emoji_1f3f3-200d-1f308', '1f3f3-200d-1f308'],
  ])('standard emoji %s drops -fe0f', (c, code, file) => {
    expect(standardEmojiItem(c, EMOJI_IMAGE_BASE)).toEqual({ shortcode: code, url: `${EMOJI_IMAGE_BASE}${file}.png` });
    expect(emojiCodeName(c)).toBe(file);
  });

  it('a new set with a blank name is "My Emojis"', () => {
    expect(newSetName('   ')).toBe('My Emojis');
    expect(newSetName(' Cats ')).toBe('Cats');
  });
});

describe('built-in characters', () => {
  it.each([
    ['sv-heart-red', '\u2764'],
    ['sv-thumbsup', '👍'],
    ['emoji_1f4a9', '💩'],
    ['sv-banana', null],
    ['unknown', null],
  ])('%s → %j', (code, want) => expect(builtInEmojiChar(code)).toBe(want));

  it('the pack has 79 emoji, 54 standard ones first', () => {
    expect(BUILT_IN_PACK.emojis).toHaveLength(79);
    expect(BUILT_IN_PACK.emojis.slice(0, 54).every((e) => e.url.startsWith(EMOJI_IMAGE_BASE))).toBe(true);
    expect(new Set(BUILT_IN_PACK.emojis.map((e) => e.shortcode)).size).toBe(79);
  });
});

describe('confirmed read before a rewrite', () => {
  type Msg = ['EVENT', string, NostrEvent] | ['EOSE', string] | ['CLOSED', string, string];
  const pool = (msgs: Msg[], hang = false) => ({
    async *req(_f: unknown, opts?: { signal?: AbortSignal }) {
      for (const m of msgs) yield m as never;
      if (hang) await new Promise((_, rej) => opts?.signal?.addEventListener('abort', () => rej(new Error('aborted'))));
    },
  });
  const ev = (t: number) => ({ ...set(A, 'd', t, 'T', [['x', 'https://x']]), kind: 10030 });
  it.each([
    ['events then EOSE: the newest', [['EVENT', 's', ev(1)], ['EVENT', 's', ev(3)], ['EOSE', 's']] as Msg[], false, 'found', 3],
    ['EOSE without events: confirmed empty', [['EOSE', 's']] as Msg[], false, 'confirmed-empty', null],
    ['CLOSED without events: unconfirmed', [['CLOSED', 's', 'error']] as Msg[], false, 'unconfirmed', null],
    ['silence until the time limit: unconfirmed', [] as Msg[], true, 'unconfirmed', null],
  ])('%s', async (_n, msgs, hang, status, newest) => {
    const r = await readNewest(pool(msgs, hang), { kinds: [10030] }, () => true, 30);
    expect(r.status).toBe(status);
    if (r.status === 'found') expect(r.event.created_at).toBe(newest);
  });
});
