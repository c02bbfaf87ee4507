import { describe, expect, it } from 'vitest';
import { emojiMap, hasMarkdownSignal, splitEmoji, tokenizeContent, type Piece } from './tokenize';

const NPUB = 'npub1zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zygse4sl3h';
const NOTE = 'note1zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zygsyqxxyz';

const t = (value: string): Piece => ({ type: 'text', value });

describe('tokenizeContent', () => {
  const cases: Array<[string, string, Piece[]]> = [
    ['plain text', 'hello world', [t('hello world')]],
    ['URL then ")."', 'see (https://example.com/a).', [t('see ('), { type: 'web', value: 'https://example.com/a' }, t(').')]],
    ['image URL is media', 'x https://example.com/p.JPG y', [t('x '), { type: 'media', value: 'https://example.com/p.JPG' }, t(' y')]],
    ['media host is media', 'https://www.youtube.com/watch?v=abc', [{ type: 'media', value: 'https://www.youtube.com/watch?v=abc' }]],
    ['video ending before a query', 'https://a.example/v.mp4?x=1', [{ type: 'media', value: 'https://a.example/v.mp4?x=1' }]],
    ['npub with nostr:', `hi nostr:${NPUB}!`, [t('hi '), { type: 'profile', value: NPUB }, t('!')]],
    ['bare note code', `${NOTE}`, [{ type: 'note', value: NOTE }]],
    ['code after "/" is not a code', `https://njump.me/${NPUB}`, [{ type: 'web', value: `https://njump.me/${NPUB}` }]],
    ['code after a word character', `x${NPUB}`, [t(`x${NPUB}`)]],
    ['hashtag', 'a #nostr b', [t('a '), { type: 'hashtag', value: '#nostr' }, t(' b')]],
    ['"#1" is no hashtag', 'room #1 today', [t('room #1 today')]],
    ['"#1a" is no hashtag', 'item #1a', [t('item #1a')]],
    ['"##x" is no hashtag', 'a ##x b', [t('a ##x b')]],
    ['letter then digits', '#a1_b', [{ type: 'hashtag', value: '#a1_b' }]],
    ['Cyrillic tag', '#привет мир', [{ type: 'hashtag', value: '#привет' }, t(' мир')]],
    ['Japanese tag', '#日本語です', [{ type: 'hashtag', value: '#日本語です' }]],
    ['Devanagari tag keeps its vowel signs', '#हिन्दी', [{ type: 'hashtag', value: '#हिन्दी' }]],
    ['Markdown image with media URL', 'a ![pic](https://e.com/x.jpg) b', [t('a '), { type: 'media', value: 'https://e.com/x.jpg' }, t(' b')]],
    ['Markdown image with page URL stays raw', '![pic](https://e.com/page)', [t('![pic](https://e.com/page)')]],
    ['Markdown link to a page stays raw text', 'read [this](https://e.com/a) now', [t('read [this](https://e.com/a) now')]],
    ['Markdown link to an image stays raw text', '[pic](https://e.com/a.png)', [t('[pic](https://e.com/a.png)')]],
    [
      'image inside a link',
      '[![alt](https://e.com/i.png)](https://e.com/page)',
      [t('['), { type: 'media', value: 'https://e.com/i.png' }, t(']('), { type: 'web', value: 'https://e.com/page' }, t(')')],
    ],
    ['hashtag inside a link text stays in the span', '[#tag](https://e.com)', [t('[#tag](https://e.com)')]],
    ['bare scheme is text', 'http://', [t('http://')]],
  ];
  it.each(cases)('%s', (_name, content, expected) => {
    expect(tokenizeContent(content, false)).toEqual(expected);
  });

  it('turns text with a Markdown signal into markdown only when Markdown is on', () => {
    expect(tokenizeContent('**bold** https://e.com/x', true)).toEqual([
      { type: 'markdown', value: '**bold** ' },
      { type: 'web', value: 'https://e.com/x' },
    ]);
    expect(tokenizeContent('**bold**', false)).toEqual([t('**bold**')]);
    const long = `**${'a'.repeat(10_000)}**`;
    expect(tokenizeContent(long, true)[0]?.type).toBe('text');
  });
});

describe('hasMarkdownSignal', () => {
  const cases: Array<[string, boolean]> = [
    ['# Heading', true],
    ['#hashtag', false],
    ['####### seven', false],
    ['- item', true],
    ['  12. item', true],
    ['> quote', true],
    ['use `code`', true],
    [' --- ', true],
    ['***', true],
    ['a ** b', true],
    ['snake__case', true],
    ['*em*', true],
    ['* not em', true],
    ['5 * 3 = 15', false],
    ['~~gone~~', true],
    ['a ~~ b', false],
    ['| a | b |', true],
    ['[x](https://e.com)', true],
    ['![', true],
    ['- [ ] task', true],
    ['just words, nothing else.', false],
    ['a *\nb*', false],
  ];
  it.each(cases)('%j → %s', (text, expected) => {
    expect(hasMarkdownSignal(text)).toBe(expected);
  });
});

describe('custom emoji', () => {
  const map = emojiMap([
    ['emoji', 'wave', 'https://e.com/wave.png'],
    ['emoji', '', 'https://e.com/x.png'],
    ['emoji', 'empty', ''],
    ['p', 'wave', 'x'],
  ]);
  it('reads only emoji tags with both parts set', () => {
    expect([...map]).toEqual([['wave', 'https://e.com/wave.png']]);
  });
  const cases: Array<[string, Piece[]]> = [
    ['hi :wave: there', [t('hi '), { type: 'emoji', value: 'https://e.com/wave.png', alt: ':wave:' }, t(' there')]],
    ['unknown :nope: stays', [t('unknown :nope: stays')]],
    ['at 12:30:wave:', [t('at 12:30'), { type: 'emoji', value: 'https://e.com/wave.png', alt: ':wave:' }]],
    [':wave::wave:', [{ type: 'emoji', value: 'https://e.com/wave.png', alt: ':wave:' }, { type: 'emoji', value: 'https://e.com/wave.png', alt: ':wave:' }]],
  ];
  it.each(cases)('%j', (text, expected) => {
    expect(splitEmoji(text, map)).toEqual(expected);
  });
});
