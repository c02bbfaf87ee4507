// @vitest-environment jsdom
import { finalizeEvent, generateSecretKey } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import { unwrapEmbeddedEvent } from './embedded';
import { decodeEntities, htmlToText, looksLikeHtml } from './html';
import { truncateVisible, visibleLength } from './length';
import { isLinkableUrl, linkKey, safeDecode, stripTrackers, trackerParams } from './links';
import { pseudonym, relativeTime } from '../../notes/names';

const NEVENT = 'nevent1qqsz8sz3yvqe3q4w0kxf3qszzg4ye8h5qmmyz3e5a3wqmsnaq6v5ypcv6fmht';

describe('length rules', () => {
  const lengths: Array<[string, number]> = [
    ['  a   b  ', 3],
    [NEVENT, 0],
    [`nostr:${NEVENT}`, 0],
    ['x ![img](https://e.com/a.png) y', 3],
    ['😀😀', 2],
  ];
  it.each(lengths)('visibleLength(%j) = %i', (text, n) => {
    expect(visibleLength(text)).toBe(n);
  });

  const cuts: Array<[string, number, string]> = [
    ['hello world', 5, 'hello …'],
    ['hello world', 11, 'hello world'],
    ['hello     world again', 7, 'hello     w …'],
    ['see https://example.com/long/path and more', 6, 'see https://example.com/long/path …'],
    [`${NEVENT} abc def`, 3, `${NEVENT} abc …`],
    ['ab ![i](https://e.com/a.png) cd ef', 4, 'ab ![i](https://e.com/a.png) c …'],
    ['short', 10, 'short'],
    ['trailing   ', 8, 'trailing   '],
  ];
  it.each(cuts)('truncateVisible(%j, %i)', (text, n, expected) => {
    expect(truncateVisible(text, n)).toBe(expected);
  });
});

describe('links', () => {
  it.each([
    ['https://a.com/?utm_source=x', [['utm_source'], 'https://a.com/']],
    ['https://a.com/p?id=1&UTM_Medium=y&fbclid=z&id=2', [['UTM_Medium', 'fbclid'], 'https://a.com/p?id=1&id=2']],
    ['https://a.com/p?ref=1&_hsenc=2#frag', [['_hsenc'], 'https://a.com/p?ref=1#frag']],
    ['https://a.com/p?utm_a=1&utm_a=2', [['utm_a'], 'https://a.com/p']],
    ['ftp://a.com/?utm_source=x', [[], 'ftp://a.com/?utm_source=x']],
    ['not a url', [[], 'not a url']],
  ] as Array<[string, [string[], string]]>)('trackers of %s', (url, [keys, clean]) => {
    expect(trackerParams(url)).toEqual(keys);
    expect(stripTrackers(url)).toBe(clean);
  });

  it.each([
    ['https://www.Example.com/a/b/?q=1', 'example.com/a/b?q=1'],
    ['  https://example.com/a).', 'example.com/a'],
    ['http://example.com', 'example.com'],
    ['Not A URL', 'not a url'],
  ])('linkKey(%j) = %j', (url, key) => {
    expect(linkKey(url)).toBe(key);
  });

  it.each([
    ['https://a.com', true],
    [' HTTP://a.com ', true],
    ['javascript:alert(1)', false],
    ['data:text/html,x', false],
    ['https://a.com/\u0000', false],
    ['//a.com', false],
    [42, false],
  ])('isLinkableUrl(%j) = %s', (v, ok) => {
    expect(isLinkableUrl(v)).toBe(ok);
  });

  it('decodes broken percent-encoding as the text itself', () => {
    expect(safeDecode('caf%C3%A9')).toBe('café');
    expect(safeDecode('100%-pure%E0%A4')).toBe('100%-pure%E0%A4');
  });
});

describe('HTML', () => {
  it.each([
    ['<p>hi</p>', true],
    ['<br/>', true],
    ['<div class="x">', true],
    ['a < b > c', false],
    ['<pre>x', true],
    ['<paragraph>', false],
  ])('looksLikeHtml(%j) = %s', (t, ok) => {
    expect(looksLikeHtml(t)).toBe(ok);
  });

  it.each([
    ['&amp;&LT;&gt;&quot;&apos;&hellip;&euro;', '&<>"\'…€'],
    ['&#65;&#x42;&#X1F600;', 'AB😀'],
    ['&#0;&#xD800;&#xDFFF;&#x110000;&#55296;', '&#0;&#xD800;&#xDFFF;&#x110000;&#55296;'],
    ['&#x10FFFF;', '\u{10ffff}'],
    ['&#12345678;&#x1234567;', '&#12345678;&#x1234567;'],
    ['&unknown; &amp', '&unknown; &amp'],
    ['&a;', '&a;'],
  ])('decodeEntities(%j)', (t, out) => {
    expect(decodeEntities(t)).toBe(out);
  });

  it('keeps only the text of HTML, and decoded tags stay text', () => {
    expect(htmlToText('<p>Hello <b>world</b><script>alert(1)</script><img src=x onerror=alert(1)></p>')).toBe('Hello world');
    expect(htmlToText('<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp;</p>')).toBe('<script>alert(1)</script> &amp;');
  });
});

describe('unwrapEmbeddedEvent', () => {
  const sk = generateSecretKey();
  const note = finalizeEvent({ kind: 1, created_at: 1_700_000_000, tags: [], content: 'inner' }, sk);
  const repost = (content: string, kind = 6) => finalizeEvent({ kind, created_at: 1_700_000_001, tags: [], content }, sk);

  it('gives the verified event, through reposts up to three levels', () => {
    expect(unwrapEmbeddedEvent(JSON.stringify(note))?.id).toBe(note.id);
    const one = repost(JSON.stringify(note));
    const two = repost(JSON.stringify(one), 16);
    expect(unwrapEmbeddedEvent(JSON.stringify(one))?.id).toBe(note.id);
    expect(unwrapEmbeddedEvent(JSON.stringify(two))?.id).toBe(note.id);
    const three = repost(JSON.stringify(two));
    expect(unwrapEmbeddedEvent(JSON.stringify(three))).toBeNull();
  });

  it.each([
    ['tampered content', () => JSON.stringify({ ...note, content: 'changed' })],
    ['tampered signature', () => JSON.stringify({ ...note, sig: note.sig.replace(/^./, (c) => (c === '0' ? '1' : '0')) })],
    ['inner repost tampered', () => JSON.stringify(repost(JSON.stringify({ ...note, content: 'x' })))],
    ['not JSON', () => '{nope'],
    ['not an object', () => '[1,2]'],
    ['tags not arrays', () => JSON.stringify({ ...note, tags: ['x'] })],
    ['leading blank', () => ` ${JSON.stringify(note)}`],
  ])('%s gives nothing', (_n, make) => {
    expect(unwrapEmbeddedEvent(make())).toBeNull();
  });
});

describe('names', () => {
  it.each([
    ['0000000000000000000000000000000000000000000000000000000000000000'],
    ['3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d'],
  ])('pseudonym of %s is two list words and stable', (key) => {
    const name = pseudonym(key);
    expect(name).toMatch(/^[A-Z][a-z]+ [A-Z][a-z]+$/);
    expect(pseudonym(key)).toBe(name);
  });

  it('pseudonym golden values', () => {
    // FNV-1a("") = 0x811c9dc5: adjective 0xc5 % 128 = 69 (Merry), animal (h >>> 12) % 128 = 0x811c9 % 128 = 73 (Mongoose).
    expect(pseudonym('')).toBe('Merry Mongoose');
    // FNV-1a("a") = 0xe40c292c: 0x2c = 44 (Gleeful) and 0xe40c2 % 128 = 66 (Magpie).
    expect(pseudonym('a')).toBe('Gleeful Magpie');
  });

  const now = 1_700_000_000_000;
  const ago = (s: number) => now / 1000 - s;
  it.each([
    [ago(-30), '1m ago'],
    [ago(0), '1m ago'],
    [ago(59), '1m ago'],
    [ago(60 * 59 + 59), '59m ago'],
    [ago(3600), '1h ago'],
    [ago(3600 + 60 * 5), '1h5m ago'],
    [ago(71 * 3600 + 59 * 60), '71h59m ago'],
    [ago(72 * 3600), '3d ago'],
    [ago(72 * 3600 + 60), '3d ago'],
    [ago(73 * 3600), '3d1h ago'],
    [ago(73 * 3600 + 120), '3d1h2m ago'],
  ])('relativeTime(%i)', (t, text) => {
    expect(relativeTime(t, now)).toBe(text);
  });
});
