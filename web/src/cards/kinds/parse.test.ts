import type { NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  base36Key,
  bookmarkHref,
  calendarLine,
  fallbackLine,
  gitRepoName,
  gitRootId,
  gitSubject,
  markOccurrences,
  nameFromUrl,
  patchDescription,
  readEmojiPack,
  readListing,
  readSite,
  refList,
  refToggleLabel,
  repoRef,
  repoState,
  repositoryName,
  safeHref,
} from './parse';

const PK = 'f'.repeat(64);
const ev = (kind: number, tags: string[][] = [], content = ''): NostrEvent => ({
  id: '0123456789abcdef'.repeat(4),
  pubkey: PK,
  created_at: 1_700_000_000,
  kind,
  tags,
  content,
  sig: '',
});

describe('Git events', () => {
  it.each([
    [ev(30617, [['d', 'sorv']]), { pubkey: PK, identifier: 'sorv' }],
    [ev(1621, [['a', '30618:x:y'], ['a', `30617:${'a'.repeat(64)}:my:repo`]]), { pubkey: 'a'.repeat(64), identifier: 'my:repo' }],
    [ev(1621, [['a', '30617:broken']]), null],
    [ev(1621), null],
  ])('repoRef %#', (e, ref) => {
    expect(repoRef(e)).toEqual(ref);
  });

  it.each([
    [[['name', '  '], ['a', `30617:${PK}:tool`]], 'tool'],
    [[['name', 'Named']], 'Named'],
    [[['a', `30617:${PK}:${'c'.repeat(40)}`]], undefined],
    [[['a', `30617:${PK}:ab`]], undefined],
  ])('gitRepoName %#', (tags, name) => {
    expect(gitRepoName(ev(1621, tags))).toBe(name);
  });

  it.each([
    ['https://github.com/owner/project.git', 'project'],
    ['git@github.com:owner/project.git/', 'project'],
    ['https://example.com/owner/my.project', undefined],
    ['https://example.com/ab', undefined],
    ['https://example.com/x#frag', 'frag'],
  ])('nameFromUrl(%s)', (url, name) => {
    expect(nameFromUrl(url)).toBe(name);
  });

  it.each([
    [[['name', 'N'], ['clone', 'https://h/x/other.git']], 'N'],
    [[['clone', 'https://h/x/project.git'], ['d', 'ident']], 'project'],
    [[['web', 'https://h/x/web-name/'], ['d', 'ident']], 'web-name'],
    [[['clone', 'https://h/x/a.b'], ['d', 'ident']], 'ident'],
    [[['d', 'e'.repeat(64)]], 'Untitled repository'],
  ])('repositoryName %#', (tags, name) => {
    expect(repositoryName(ev(30617, tags))).toBe(name);
  });

  it('roots and subjects', () => {
    expect(gitRootId(ev(1619, [['e', 'x'], ['E', 'root1']]))).toBe('root1');
    expect(gitRootId(ev(1631, [['e', 'first'], ['e', 'r', '', 'root']]))).toBe('r');
    expect(gitRootId(ev(1632, [['e', 'first']]))).toBe('first');
    expect(gitRootId(ev(1621, [['e', 'first']]))).toBeUndefined();
    expect(gitSubject(ev(1621, [['subject', 'Tag subject']]))).toBe('Tag subject');
    expect(gitSubject(ev(1617, [], 'From x\nSubject: [PATCH v2 1/3] Fix the thing\n\nBody'))).toBe('Fix the thing');
    expect(gitSubject(ev(1617, [], 'Subject: plain'))).toBe('plain');
    expect(gitSubject(ev(1621, [], 'Subject: ignored'))).toBeUndefined();
  });

  it('patch description: after the header block, up to the "---" line', () => {
    const patch = 'From abc\nSubject: [PATCH] x\n continued\n\nWhy this change.\nSecond line.\n---\n a.ts | 2 +-\n';
    expect(patchDescription(patch)).toBe('Why this change.\nSecond line.');
    expect(patchDescription('no header')).toBe('');
  });

  it('repository state', () => {
    const s = repoState(ev(30618, [['HEAD', 'ref: refs/heads/main'], ['refs/heads/main', '1234567890abcdef'], ['refs/heads/dev', 'ffff'], ['refs/tags/v1', 'eeeeeeeeee']]));
    expect(s).toEqual({
      head: 'main',
      headHash: '12345678',
      branches: [{ name: 'main', hash: '1234567890abcdef' }, { name: 'dev', hash: 'ffff' }],
      tags: [{ name: 'v1', hash: 'eeeeeeeeee' }],
    });
    expect(refToggleLabel(s)).toBe('Show 2 branches & 1 tag');
    expect(refList(s.tags)).toBe('v1 (eeeeeeee)');
    expect(repoState(ev(30618, [['HEAD', 'ref: refs/heads/gone']])).headHash).toBeUndefined();
    const many = Array.from({ length: 14 }, (_, i) => ({ name: `b${i}` }));
    expect(refList(many)).toBe(`${many.slice(0, 12).map((b) => b.name).join(', ')} +2 more`);
    expect(refToggleLabel({ branches: [{ name: 'a' }], tags: [] })).toBe('Show 1 branch');
  });
});

describe('other kinds', () => {
  it('listing', () => {
    const l = readListing(
      ev(30402, [
        ['title', 'Bike'],
        ['price', '100', 'EUR', 'month'],
        ['image', 'https://e.com/2.jpg', '2'],
        ['image', 'https://e.com/0.jpg'],
        ['image', 'https://e.com/1.jpg', '1'],
        ['stock', '0'],
        ['spec', 'Colour', 'red'],
      ]),
    );
    expect(l).toMatchObject({ title: 'Bike', price: '100 EUR/month', stock: 0, specs: [['Colour', 'red']] });
    expect(l.images).toEqual(['https://e.com/0.jpg', 'https://e.com/1.jpg', 'https://e.com/2.jpg']);
    const m = readListing(ev(30402, [['imeta', 'm image/png', 'url https://e.com/i.png'], ['stock', '3 left']]));
    expect(m).toMatchObject({ title: 'Listing', images: ['https://e.com/i.png'], stock: undefined, price: undefined });
  });

  it('calendar lines', () => {
    expect(calendarLine(ev(31922, [['start', '2025-01-02'], ['end', '2025-01-03'], ['location', 'Hall']]))).toBe(
      '2025-01-02 – 2025-01-03 · Hall',
    );
    expect(calendarLine(ev(31923, [['start', 'soon']]))).toBe('soon');
    expect(calendarLine(ev(31923, [['start', '0']]), 'en-GB')).toMatch(/1970/);
  });

  it('sites', () => {
    const paths = Array.from({ length: 10 }, (_, i) => ['path', `/p${i}`]);
    expect(readSite(ev(35128, [['title', 'Blog'], ['d', 'blog'], ['source', 'javascript:alert(1)'], ...paths]))).toMatchObject({
      label: 'Site',
      heading: 'Blog',
      slug: 'blog',
      morePaths: 2,
      source: undefined,
    });
    expect(readSite(ev(15128, [['source', 'https://git.example/x']]))).toMatchObject({ label: 'Root site', heading: 'Root site', source: 'https://git.example/x' });
    expect(base36Key('0'.repeat(63) + '1')).toBe('0'.repeat(49) + '1');
    expect(base36Key('f'.repeat(64))).toHaveLength(50);
  });

  it('emoji packs', () => {
    expect(readEmojiPack(ev(30030, [['d', 'pack'], ['emoji', 'a', 'https://e/a.png'], ['emoji', 'b', '']]))).toEqual({
      name: 'pack',
      d: 'pack',
      emoji: [['a', 'https://e/a.png']],
    });
  });

  it.each([
    ['example.com/page', 'https://example.com/page'],
    ['HTTP://example.com', 'HTTP://example.com'],
    ['javascript:alert(1)', 'https://javascript:alert(1)'],
    ['', undefined],
  ])('bookmarkHref(%j)', (d, href) => {
    const out = bookmarkHref(d);
    expect(out).toBe(href);
    if (out) expect(out).toMatch(/^https?:\/\//i);
  });

  it.each([
    ['https://a.com', 'https://a.com'],
    ['javascript:alert(1)', undefined],
    ['data:text/html,<script>', undefined],
    [' https://a.com ', 'https://a.com'],
  ])('safeHref(%j)', (v, out) => {
    expect(safeHref(v)).toBe(out);
  });

  it('highlight marks every occurrence', () => {
    expect(markOccurrences('a cat and a cat', 'cat')).toEqual([
      { text: 'a ', mark: false },
      { text: 'cat', mark: true },
      { text: ' and a ', mark: false },
      { text: 'cat', mark: true },
    ]);
    expect(markOccurrences('abc', '')).toEqual([{ text: 'abc', mark: false }]);
  });

  it('fallback line', () => {
    expect(fallbackLine(ev(9999, [['alt', 'Alt text']]))).toBe('Alt text');
    expect(fallbackLine(ev(9999, [], 'x'.repeat(300)))).toBe(`kind 9999 · 0123456789ab… ${'x'.repeat(200)}`);
    expect(fallbackLine(ev(9999))).toBe('kind 9999 · 0123456789ab…');
  });
});
