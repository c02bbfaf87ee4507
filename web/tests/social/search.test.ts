import { describe, expect, it, vi } from 'vitest';
import { generateSecretKey, nip19 } from 'nostr-tools';
import {
  emptyBranch,
  newSearchRecord,
  parseSearch,
  parseSearchDate,
  searchQueryText,
  searchTabLabel,
  tokenize,
} from '../../src/social/searchQuery';
import type { Branch } from '../../src/social/searchQuery';
import {
  bestProfile,
  compileSearch,
  limitToFollows,
  nip05Lookup,
  parseNip05,
  resolveAuthor,
  textMatches,
} from '../../src/social/searchCompile';
import type { ResolveContext } from '../../src/social/searchCompile';

const NOW = Date.UTC(2024, 2, 31, 12, 0, 0); // 31 March 2024, 12:00 UTC
const K = (c: string) => c.repeat(64);
const B = (over: Partial<Branch>): Branch => ({ ...emptyBranch(), ...over });
const sk = generateSecretKey();
const NSEC = nip19.nsecEncode(sk);
const NPUB = nip19.npubEncode(K('a'));
const NOTE = nip19.noteEncode(K('e'));
const NEVENT = nip19.neventEncode({ id: K('e'), relays: ['wss://hint.example', 'wss://10.0.0.1', 'javascript:x'] });
const NADDR = nip19.naddrEncode({ kind: 30023, pubkey: K('a'), identifier: 'post' });

describe('the search record', () => {
  it('has an id of time and four random characters, a label and a query text', () => {
    const r = newSearchRecord(1_700_000_000_000, () => 0.5);
    expect(r.id).toBe(`${(1_700_000_000_000).toString(36)}iiii`);
    expect(r).toMatchObject({ input: '', query: '', scope: 'global', showAdvanced: false, includeDismissed: false });
    expect(searchTabLabel(r)).toBe('Search');
    expect(searchTabLabel({ query: '', input: 'typing' })).toBe('typing');
    expect(searchTabLabel({ query: 'a query that is longer than the label', input: 'x' })).toBe('a query that is longer t');
    expect(searchQueryText({ query: ' cats ', by: 'alice', mentions: ' ', since: '2w', until: '' })).toBe('cats by:alice since:2w');
  });
});

describe('tokenize', () => {
  it.each<[string, unknown[], string[]]>([
    ['a OR b', [{ type: 'word', value: 'a' }, { type: 'or' }, { type: 'word', value: 'b' }], []],
    ['(a)or"x y"', [{ type: 'open' }, { type: 'word', value: 'a' }, { type: 'close' }, { type: 'or' }, { type: 'quoted', value: 'x y' }], []],
    ['"say \\"hi\\""', [{ type: 'quoted', value: 'say "hi"' }], []],
    ['"open', [{ type: 'quoted', value: 'open' }], ['Unclosed quote']],
  ])('%s', (text, tokens, errors) => {
    expect(tokenize(text)).toEqual({ tokens, errors });
  });
});

describe('parseSearch', () => {
  it.each<[string, Branch[], string[]]>([
    ['apple OR (banana #Fruit)', [B({ text: 'apple' }), B({ text: 'banana', hashtags: ['fruit'] })], []],
    ['a b "c d"', [B({ text: 'a b c d' })], []],
    ['(a OR b) c', [B({ text: 'a c' }), B({ text: 'b c' })], []],
    ['(a b', [B({ text: 'a b' })], ['Missing )']],
    ['kind:1 is:article', [B({ kinds: [] })], []],
    ['kind:1,7 is:reaction', [B({ kinds: [7] })], []],
    ['kind:abc,70000', [], ['Invalid kind: abc,70000']],
    ['is:repost,foo', [B({ kinds: [6, 16] })], ['Unknown is:foo']],
    ['has:gif', [B({ text: '.gif' })], []],
    ['has:nothing', [], ['Unknown has:nothing']],
    ['site:yt', [B({ text: 'youtube.com' }), B({ text: 'youtu.be' })], []],
    ['site:example.org', [B({ text: 'example.org' })], []],
    ['by:(alice OR "bob x")', [B({ by: ['alice', 'bob x'] })], []],
    ['by:(alice', [B({ by: ['alice'] })], ['Missing )']],
    ['from:a,,b mention:c', [B({ by: ['a', 'b'], mentions: ['c'] })], []],
    ['by:', [], ['Empty value for by:']],
    ['id:x addr:y', [B({ ids: ['x'], addrs: ['y'] })], []],
    ['until:2024-13-01', [], ['Invalid until: 2024-13-01']],
    ['since:2024-01-01 since:2024-02-01 until:2024-03-01', [B({ since: 1706745600, until: 1709251200 })], []],
    ['foo:bar', [], ['Unknown modifier: foo:']],
    [`nostr:${NPUB}`, [B({ by: [NPUB] })], []],
    [NOTE, [B({ ids: [NOTE] })], []],
    [`https://njump.me/${NADDR}`, [B({ addrs: [NADDR] })], []],
    [K('A'), [B({ ids: [K('a')] }), B({ by: [K('a')] })], []],
    [`hello ${NSEC}`, [B({ text: 'hello' })], ['Refusing to search a private key (nsec)']],
    ['# alone', [B({ text: '# alone' })], []],
  ])('%s', (text, branches, errors) => {
    expect(parseSearch(text, NOW)).toEqual({ branches, errors });
  });
});

describe('dates', () => {
  const at = (y: number, m: number, d: number, h = 0) => Date.UTC(y, m - 1, d, h) / 1000;
  it.each<[string, number, number | null]>([
    ['2024-02-29', NOW, at(2024, 2, 29)],
    ['2023-02-29', NOW, null],
    ['2024-13-01', NOW, null],
    ['2024-00-10', NOW, null],
    ['3h', NOW, at(2024, 3, 31, 9)],
    ['2d', NOW, at(2024, 3, 29, 12)],
    ['2w', NOW, at(2024, 3, 17, 12)],
    ['1m', NOW, at(2024, 2, 29, 12)],
    ['1m', Date.UTC(2023, 2, 31, 12), at(2023, 2, 28, 12)],
    ['13m', NOW, at(2023, 2, 28, 12)],
    ['1y', Date.UTC(2024, 1, 29, 12), at(2023, 2, 28, 12)],
    ['2x', NOW, null],
    ['yesterday', NOW, null],
  ])('%s', (value, now, out) => {
    expect(parseSearchDate(value, now)).toBe(out);
  });
});

function ctx(over: Partial<ResolveContext> = {}): ResolveContext {
  return {
    user: K('1'),
    contacts: [K('2'), K('3')],
    nip05: vi.fn(async () => null),
    searchProfiles: vi.fn(async () => []),
    ...over,
  };
}

describe('compileSearch', () => {
  const run = async (text: string, c = ctx()) => compileSearch(parseSearch(text, NOW), c);
  it.each<[string, unknown[], string[], string[]]>([
    [
      'bitcoin #Nostr since:2024-01-01 by:@me',
      [{ kinds: [1, 30023, 9802], search: 'bitcoin', '#t': ['nostr'], since: 1704067200, authors: [K('1')], limit: 250 }],
      [],
      [],
    ],
    [K('a'), [{ ids: [K('a')], limit: 250 }, { kinds: [1, 30023, 9802], authors: [K('a')], limit: 250 }], [], []],
    [NADDR, [{ kinds: [30023], authors: [K('a')], '#d': ['post'], limit: 250 }], [], []],
    [`${NEVENT} by:${NPUB}`, [{ ids: [K('e')], authors: [K('a')], limit: 250 }], [], ['wss://hint.example/']],
    ['id:zzz', [], ['Could not resolve “zzz”'], []],
    ['addr:naddr1bad', [], ['Could not resolve “naddr1bad”'], []],
    ['kind:1 is:article', [], [], []],
    ['is:video mentions:@contacts', [{ kinds: [21, 22, 34235, 34236], '#p': [K('2'), K('3')], limit: 250 }], [], []],
    ['cats by:nobody', [], ['Could not resolve “nobody”'], []],
    ['cats by:(@me nobody)', [{ kinds: [1, 30023, 9802], search: 'cats', authors: [K('1')], limit: 250 }], ['Could not resolve “nobody”'], []],
  ])('%s', async (text, filters, errors, extra) => {
    const out = await run(text);
    expect(out.filters).toEqual(filters);
    expect(out.errors).toEqual(errors);
    expect(out.extraRelays.map((r) => new URL(r).href)).toEqual(extra);
    expect(out.usesSearch).toBe(filters.some((f) => 'search' in (f as object)));
  });

  it('follows only: authors narrowed, at most 500 added where none were given', () => {
    const allowed = Array.from({ length: 600 }, (_, i) => i.toString(16).padStart(64, '0'));
    const out = limitToFollows([{ kinds: [1] }, { authors: [allowed[3] as string, K('f')] }, { authors: [K('f')] }], allowed);
    expect(out[0]?.authors).toHaveLength(500);
    expect(out[1]?.authors).toEqual([allowed[3]]);
    expect(out).toHaveLength(2);
  });
});

describe('author resolution', () => {
  const nprofile = nip19.nprofileEncode({ pubkey: K('b'), relays: [] });
  it.each<[string, Partial<ResolveContext>, unknown]>([
    ['  ', {}, { error: 'Empty author value' }],
    ['@me', {}, { keys: [K('1')] }],
    ['@me', { user: null }, { error: 'Log in to use @me' }],
    ['@contacts', {}, { keys: [K('2'), K('3')] }],
    ['@contacts', { contacts: [] }, { error: 'No contacts to search' }],
    [`nostr:${NPUB}`, {}, { keys: [K('a')] }],
    [nprofile, {}, { keys: [K('b')] }],
    ['npub1broken', {}, { error: 'Could not resolve “npub1broken”' }],
    [K('C'), {}, { keys: [K('c')] }],
    ['bob@example.com', { nip05: async () => K('d') }, { keys: [K('d')] }],
    ['example.com', { nip05: async (n) => (n === '_' ? K('d') : null) }, { keys: [K('d')] }],
    ['bob@example.com', { nip05: async () => Promise.reject(new Error('x')) }, { error: 'NIP-05 lookup failed' }],
    ['bob@example.com', { nip05: async () => 'not hex' }, { error: 'Could not resolve “bob@example.com”' }],
  ])('%s', async (value, over, out) => {
    expect(await resolveAuthor(value, ctx(over))).toEqual(out);
  });

  it('NIP-05 addresses: name and bare host only', () => {
    expect(parseNip05('Bob@Example.com')).toEqual({ name: 'Bob', domain: 'example.com' });
    expect(parseNip05('example.com')).toEqual({ name: '_', domain: 'example.com' });
    expect(parseNip05('bob@exa mple.com')).toBeNull();
    expect(parseNip05('bob@example.com:8080')).toBeNull();
    expect(parseNip05('bob@example.com/x')).toBeNull();
    expect(parseNip05('bob')).toBeNull();
  });

  it('the NIP-05 request: https, no redirects, the name encoded', async () => {
    const fetchImpl = vi.fn(async () => new Response(JSON.stringify({ names: { 'a b&c': K('d') } })));
    expect(await nip05Lookup('a b&c', 'example.com', fetchImpl as unknown as typeof fetch)).toBe(K('d'));
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://example.com/.well-known/nostr.json?name=a%20b%26c');
    expect(init.redirect).toBe('error');
    await expect(nip05Lookup('x', 'evil.com/@', fetchImpl as unknown as typeof fetch)).rejects.toThrow();
  });

  it('profile search scores: contact, exact, prefix, nip05, then arrival', () => {
    const p = (pubkey: string, meta: Record<string, string>) => ({ pubkey, content: JSON.stringify(meta) });
    const prefix = p(K('4'), { name: 'alicewonder' });
    const exact = p(K('5'), { display_name: 'Alice' });
    const nip05 = p(K('6'), { name: 'someone', nip05: 'alice@example.com' });
    const contact = p(K('2'), { name: 'the alice fan' });
    expect(bestProfile('@alice', [prefix, exact], [])).toBe(K('5'));
    expect(bestProfile('alice', [prefix, nip05], [])).toBe(K('6'));
    expect(bestProfile('alice', [exact, contact], [K('2')])).toBe(K('2'));
    expect(bestProfile('alice', [p(K('7'), { name: 'xalicex' }), p(K('8'), { name: 'yalicey' })], [])).toBe(K('7'));
    expect(bestProfile('alice', [{ pubkey: K('9'), content: 'not json' }, p(K('a'), { name: 'bob' })], [])).toBeNull();
  });
});

describe('textMatches', () => {
  const note = { content: 'Hello World', tags: [['t', 'Nostr'], ['r', 'https://youtube.com/x']] };
  it.each<[string, Branch[], boolean]>([
    ['no text anywhere', [B({ hashtags: ['x'] })], true],
    ['one branch without text', [B({ text: 'zzz' }), B({ kinds: [1] })], true],
    ['every word in content', [B({ text: 'world hello' })], true],
    ['a word found in tags', [B({ text: 'hello youtube.com' })], true],
    ['a word missing', [B({ text: 'hello mars' })], false],
    ['some branch matches', [B({ text: 'mars' }), B({ text: 'nostr' })], true],
  ])('%s', (_n, branches, out) => {
    expect(textMatches(note, branches)).toBe(out);
  });
});

describe('no request carries a secret key', () => {
  it('any query with an nsec, in any case and place, compiles to nothing and asks no one', async () => {
    let seed = 7;
    const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed / 2 ** 31);
    const shapes = [
      (s: string) => s,
      (s: string) => `nostr:${s}`,
      (s: string) => `"${s}"`,
      (s: string) => `by:${s}`,
      (s: string) => `mentions:(${s} OR bob)`,
      (s: string) => `by:${s}@example.com`,
      (s: string) => `site:${s}`,
      (s: string) => `x${s}y`,
      (s: string) => `cats OR (${s} #t)`,
    ];
    for (let i = 0; i < 200; i++) {
      const key = rand() < 0.5 ? NSEC : NSEC.toUpperCase();
      const shape = shapes[Math.floor(rand() * shapes.length)] as (s: string) => string;
      const text = `${rand() < 0.5 ? 'dogs ' : ''}${shape(key)}${rand() < 0.5 ? ' since:2w' : ''}`;
      const c = ctx();
      const out = await compileSearch(parseSearch(text, NOW), c);
      expect(out.filters, text).toEqual([]);
      expect(out.errors, text).toContain('Refusing to search a private key (nsec)');
      expect(c.nip05).not.toHaveBeenCalled();
      expect(c.searchProfiles).not.toHaveBeenCalled();
    }
  });
});
