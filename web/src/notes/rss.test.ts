import { describe, expect, it } from 'vitest';
import { finalizeEvent, generateSecretKey } from 'nostr-tools/pure';
import {
  buildCommentTags,
  buildReplyTags,
  buildThreadTree,
  categoryFilterMode,
  categoryStats,
  categoryVisible,
  classifyReply,
  dedupeById,
  feedWindowSeconds,
  flattenThreadTree,
  hasHashtag,
  hashtagCounts,
  hashtagRelation,
  hashtagTags,
  linkParts,
  noteCategories,
  reactionTargetId,
  referenceKey,
  replyClassOf,
  replyTargetId,
  repostInnerId,
  repostStub,
  repostTargetId,
  searchableText,
  threadRefs,
  unwrapRepost,
  acceptAnyEvent,
  type NostrEvent,
} from './rss';

const hex = (n: number | string) => String(n).padStart(64, '0');
const A = hex('a1');
const B = hex('b2');
const C = hex('c3');
const ROOT = hex(1);
const PARENT = hex(2);
const ALICE = hex('a11ce');
const BOB = hex('b0b');
const R1 = 'wss://relay.one';

let seq = 0;
function ev(fields: Partial<NostrEvent> = {}): NostrEvent {
  seq += 1;
  return { id: hex(`f${seq}`), pubkey: ALICE, created_at: 1000 + seq, kind: 1, tags: [], content: '', sig: '', ...fields };
}

const sk = generateSecretKey();
const signed = (fields: Partial<NostrEvent>) =>
  finalizeEvent({ kind: 1, created_at: 1_700_000_000, tags: [], content: '', ...fields }, sk);

describe('reply classification', () => {
  it.each([
    ['no tags: original', [], { isReply: false, isQuote: false, isOriginal: true, parentEventId: null, rootEventId: null }],
    ['only a mention: original', [['e', A, '', 'mention']], { isReply: false, isOriginal: true, parentEventId: null }],
    ['unmarked e with q: quote', [['e', A], ['q', B]], { isReply: false, isQuote: true, isOriginal: false, quotedEventId: B }],
    ['one unmarked e: reply to it', [['e', A]], { isReply: true, parentEventId: A, rootEventId: A }],
    ['positional: first root, last parent', [['e', A], ['e', B, '', 'mention'], ['e', C]], { isReply: true, parentEventId: C, rootEventId: A }],
    ['marked root and reply', [['e', B, '', 'reply'], ['e', A, '', 'root']], { isReply: true, parentEventId: B, rootEventId: A }],
    ['root only', [['e', A, '', 'root']], { isReply: true, parentEventId: A, rootEventId: A }],
    ['a bad reply id gives no parent', [['e', 'zz', '', 'reply'], ['e', A, '', 'root']], { isReply: true, parentEventId: null, rootEventId: A }],
    ['marked reply with a quote stays a reply', [['e', A, '', 'root'], ['q', B]], { isReply: true, isQuote: true, quotedEventId: B }],
    ['a bad q id is a quote without id', [['q', 'nope']], { isQuote: true, quotedEventId: null, isOriginal: false }],
  ])('%s', (_name, tags, want) => {
    expect(classifyReply(ev({ tags }))).toMatchObject(want);
  });

  it('reads comments by their upper- and lower-case tags', () => {
    expect(classifyReply(ev({ kind: 1111, tags: [['E', A], ['e', B]] }))).toEqual({
      isReply: true, isQuote: false, isOriginal: false, parentEventId: B, rootEventId: A, quotedEventId: null,
    });
    expect(classifyReply(ev({ kind: 1111, tags: [['e', B]] })).rootEventId).toBe(B);
  });

  it.each([
    ['comment', { kind: 1111, tags: [['E', A, 'wss://r.e/'], ['e', B, 'ws://plain'], ['e', C, 'wss://r.e/']] }, { root: A, reply: B, hints: ['wss://r.e/'] }],
    ['marked', { tags: [['e', A, R1, 'root'], ['e', B, '', 'reply']] }, { root: A, reply: B, hints: [R1] }],
    ['root only', { tags: [['e', A, '', 'root']] }, { root: A, reply: A, hints: [] }],
    ['one positional', { tags: [['e', A]] }, { root: A, reply: A, hints: [] }],
    ['several positional', { tags: [['e', A], ['e', B], ['e', C]] }, { root: A, reply: C, hints: [] }],
    ['mentions only', { tags: [['e', A, R1, 'mention']] }, { root: null, reply: null, hints: [R1] }],
  ])('thread references: %s', (_name, fields, want) => {
    expect(threadRefs(ev(fields))).toEqual(want);
  });

  it.each([
    ['reply marker wins', [['e', A, '', 'root'], ['e', B, '', 'reply']], B, B, B],
    ['root marker', [['e', A, '', 'root'], ['e', B]], A, A, A],
    ['last e tag', [['e', A], ['e', 'not-hex']], 'not-hex', null, null],
    ['a bad root id', [['e', 'x', '', 'root']], 'x', null, null],
    ['an "a" reference', [['a', '30023:pk:d']], null, null, '30023:pk:d'],
    ['an "i" reference', [['i', 'https://x.example']], null, null, 'https://x.example'],
  ])('targets: %s', (_name, tags, reaction, reply, reference) => {
    const e = ev({ tags });
    expect(reactionTargetId(e)).toBe(reaction);
    expect(replyTargetId(e)).toBe(reply);
    expect(referenceKey(e)).toBe(reference);
  });
});

describe('reposts', () => {
  const inner = signed({ content: 'inner #Nostr', tags: [['t', 'tagged']] });
  const good = ev({ kind: 6, content: JSON.stringify(inner), tags: [['e', B], ['p', BOB]] });
  const forged = ev({ kind: 6, content: JSON.stringify({ ...inner, content: 'forged #evil' }), tags: [['e', B], ['p', BOB]] });

  it('uses an embedded event only when its signature verifies', () => {
    expect(repostInnerId(good)).toBe(inner.id);
    expect(repostInnerId(forged)).toBe(B);
    expect(searchableText(good)).toBe('inner #Nostr');
    expect(searchableText(forged)).toBe('');
    expect(searchableText(forged, (id) => (id === B ? ev({ content: 'looked up' }) : undefined))).toBe('looked up');
    expect([...noteCategoriesOf(forged)]).toEqual(['reposts']);
    expect(hasHashtag(good, new Set(['nostr']))).toBe(true);
    expect(hasHashtag(forged, new Set(['evil']))).toBe(false);
  });

  it.each([
    ['kind 6 without k is a repost of a kind-1 note', { kind: 6, tags: [['e', A], ['p', BOB]] }, { id: A, pubkey: BOB, kind: 1, tags: [] }],
    ['kind 16 takes the k tag', { kind: 16, tags: [['e', A], ['p', BOB], ['k', '20']] }, { id: A, kind: 20 }],
    ['kind 16 without k has no stub', { kind: 16, tags: [['e', A], ['p', BOB]] }, null],
    ['an address keeps its d part', { kind: 16, tags: [['a', `30023:${BOB}:my:post`], ['p', BOB], ['k', '30023']] }, { id: '', kind: 30023, tags: [['d', 'my:post']] }],
    ['no p tag', { kind: 6, tags: [['e', A]] }, null],
    ['a k tag that is not digits', { kind: 16, tags: [['e', A], ['p', BOB], ['k', '1x']] }, null],
  ])('stub: %s', (_name, fields, want) => {
    const stub = repostStub(ev(fields));
    if (want === null) expect(stub).toBeNull();
    else expect(stub).toMatchObject({ ...want, content: '', sig: '', created_at: 0 });
  });

  it('targets and unwrapping', () => {
    expect(repostTargetId(ev({ kind: 6, tags: [['e', 'x'], ['e', A]] }))).toBe(A);
    expect(repostTargetId(ev({ kind: 1, tags: [['e', A]] }))).toBeNull();
    const double = signed({ kind: 6, content: JSON.stringify(inner), tags: [['e', inner.id]] });
    expect(unwrapRepost(JSON.stringify(double), acceptAnyEvent)?.id).toBe(inner.id);
    expect(unwrapRepost(JSON.stringify(double), (e) => e.kind !== 6)).toBeNull();
    expect(unwrapRepost(JSON.stringify(double), acceptAnyEvent, 1)).toBeNull();
    expect(unwrapRepost('not json', acceptAnyEvent)).toBeNull();
    expect(unwrapRepost(JSON.stringify({ id: 'x', kind: 1 }), acceptAnyEvent)).toBeNull();
  });
});

describe('reply and comment tags', () => {
  it('replies to a root note', () => {
    const root = ev({ id: ROOT, pubkey: BOB, tags: [['p', ALICE, R1], ['p', BOB], ['p', 'bad']] });
    expect(buildReplyTags(root, R1)).toEqual([
      ['e', ROOT, R1, 'root', BOB],
      ['p', BOB, R1],
      ['p', ALICE, R1],
    ]);
  });

  it('replies to a reply; a root tag without hint gets an empty hint; a bad hint is dropped', () => {
    const reply = ev({ id: PARENT, pubkey: BOB, tags: [['e', ROOT, '', 'root', ALICE], ['p', ALICE, 'https://not-a-relay']] });
    expect(buildReplyTags(reply, 'not a relay')).toEqual([
      ['e', ROOT, '', 'root', ALICE],
      ['e', PARENT, '', 'reply', BOB],
      ['p', BOB],
      ['p', ALICE],
    ]);
  });

  it('replies to a repost through its stub', () => {
    const repost = ev({ kind: 6, tags: [['e', PARENT, R1], ['p', BOB]] });
    expect(buildReplyTags(repost, R1)).toEqual([['e', PARENT, R1, 'root', BOB], ['p', BOB, R1]]);
  });

  const lookup = (pk: string) => (pk === BOB ? R1 : 'https://nope');
  it.each([
    ['a note', ev({ id: ROOT, pubkey: BOB, kind: 1 }), [['E', ROOT, R1, BOB], ['K', '1'], ['P', BOB, R1], ['e', ROOT, R1, BOB], ['k', '1'], ['p', BOB, R1]]],
    ['an addressable root', ev({ pubkey: BOB, kind: 30023, tags: [['d', 'post']] }), [['A', `30023:${BOB}:post`, R1], ['K', '30023'], ['P', BOB, R1], ['a', `30023:${BOB}:post`, R1], ['k', '30023'], ['p', BOB, R1]]],
    ['a replaceable root, no hint', ev({ pubkey: ALICE, kind: 10002 }), [['A', `10002:${ALICE}:`], ['K', '10002'], ['P', ALICE], ['a', `10002:${ALICE}:`], ['k', '10002'], ['p', ALICE]]],
    ['an external URL', 'https://example.com/page#section', [['I', 'https://example.com/page'], ['K', 'web'], ['i', 'https://example.com/page'], ['k', 'web']]],
    ['a podcast URI', 'podcast:guid:abc', [['I', 'podcast:guid:abc'], ['K', 'podcast'], ['i', 'podcast:guid:abc'], ['k', 'podcast']]],
  ])('comments on %s', (_name, target, want) => {
    expect(buildCommentTags(target, lookup)).toEqual(want);
  });

  it('comments on a comment keep its root scope', () => {
    const comment = ev({ id: PARENT, pubkey: BOB, kind: 1111, tags: [['A', `30023:${ALICE}:x`, R1], ['K', '30023'], ['P', ALICE], ['e', ROOT], ['k', '30023']] });
    expect(buildCommentTags(comment, lookup)).toEqual([
      ['A', `30023:${ALICE}:x`, R1], ['K', '30023'], ['P', ALICE],
      ['e', PARENT, R1, BOB], ['k', '1111'], ['p', BOB, R1],
    ]);
    const bare = ev({ id: PARENT, pubkey: BOB, kind: 1111, tags: [['e', ROOT]] });
    expect(buildCommentTags(bare, () => undefined)[0]).toEqual(['E', PARENT, '', BOB]);
  });

  it('comments on a repost use its stub and its first e hint', () => {
    const repost = ev({ kind: 16, tags: [['e', PARENT, R1], ['p', BOB], ['k', '20']] });
    expect(buildCommentTags(repost, () => 'wss://ignored')).toEqual([
      ['E', PARENT, R1, BOB], ['K', '20'], ['P', BOB, R1], ['e', PARENT, R1, BOB], ['k', '20'], ['p', BOB, R1],
    ]);
  });
});

describe('thread trees', () => {
  it('places replies, reactions, address and repost references; leaves reposts and zaps out', () => {
    const root = ev({ id: ROOT, kind: 30023, pubkey: BOB, tags: [['d', 'post']], created_at: 1 });
    const byAddress = ev({ kind: 1111, tags: [['a', `30023:${BOB}:post`]], created_at: 5 });
    const early = ev({ tags: [['e', ROOT, '', 'root']], created_at: 3 });
    const repost = ev({ id: B, kind: 6, tags: [['e', ROOT], ['p', BOB]], created_at: 2 });
    const viaRepost = ev({ tags: [['e', B, '', 'reply']], created_at: 4 });
    const nested = ev({ tags: [['e', ROOT, '', 'root'], ['e', early.id, '', 'reply']], created_at: 6 });
    const like = ev({ kind: 7, tags: [['e', early.id]] });
    const zap = ev({ kind: 9735, tags: [['e', ROOT]] });
    const stray = ev({ tags: [['e', hex('dead'), '', 'reply']] });
    const tree = buildThreadTree([root, byAddress, early, repost, viaRepost, nested, like, zap, stray, early], ROOT)!;
    const flat = flattenThreadTree(tree, nested.id);
    expect(flat.map((f) => [f.node.event.id, f.depth, f.isTarget])).toEqual([
      [ROOT, 0, false],
      [early.id, 1, false],
      [nested.id, 2, true],
      [viaRepost.id, 1, false],
      [byAddress.id, 1, false],
    ]);
    expect(flat[1]!.node.reactions).toEqual([like]);
    expect(flattenThreadTree(tree, null, new Set([early.id])).map((f) => f.node.event.id)).toEqual([ROOT, early.id, viaRepost.id, byAddress.id]);
  });

  it('places an extra event once, and answers null without the root', () => {
    const root = ev({ id: ROOT });
    const mine = ev({ tags: [['e', ROOT, '', 'root']] });
    const tree = buildThreadTree([root, mine], ROOT, mine)!;
    expect(tree.children.map((c) => c.event.id)).toEqual([mine.id]);
    const fresh = ev({ tags: [['e', ROOT]] });
    expect(buildThreadTree([root], ROOT, fresh)!.children.map((c) => c.event.id)).toEqual([fresh.id]);
    expect(buildThreadTree([mine], ROOT)).toBeNull();
  });

  it('survives cycles and a 100,000-deep reply chain', () => {
    const a = ev({ id: A, tags: [['e', B]] });
    const b = ev({ id: B, tags: [['e', A]] });
    const root = ev({ id: ROOT, tags: [['e', A]] });
    expect(flattenThreadTree(buildThreadTree([root, a, b], ROOT)!, null)).toHaveLength(1);

    const chain: NostrEvent[] = [ev({ id: hex('c0') })];
    for (let i = 1; i <= 100_000; i++) chain.push(ev({ id: hex(`c${i}`), tags: [['e', hex(`c${i - 1}`)]], created_at: i }));
    const deep = buildThreadTree(chain, hex('c0'))!;
    const flat = flattenThreadTree(deep, hex('c100000'));
    expect(flat).toHaveLength(100_001);
    expect(flat.at(-1)).toMatchObject({ depth: 100_000, isTarget: true });
  }, 120_000);

  it('dedupes by id, first kept', () => {
    const x = ev({ id: A, content: 'first' });
    expect(dedupeById([x, ev({ id: A, content: 'second' }), ev({ id: B })]).map((e) => e.content)).toEqual(['first', '']);
  });
});

describe('hashtags', () => {
  it.each([
    ['plain and repeated', '#Nostr is #nostr, #bitcoin_2', ['nostr', 'bitcoin_2']],
    ['digits only are no tag', '#2024 #1st', ['1st']],
    ['inside URLs and identifiers', 'https://x.example/#anchor wss://r.example/#x nostr:note1abc #real', ['real']],
    ['non-Latin scripts', '#日本語 #Ελλάδα #भारत #привет', ['日本語', 'ελλάδα', 'भारत', 'привет']],
    ['stops at punctuation', '#one.#two,#three!', ['one', 'two', 'three']],
    ['escaped feed text', 'a &#39;b&#39; &amp;', []],
  ])('%s', (_name, text, want) => {
    expect(hashtagTags(text)).toEqual(want.map((t) => ['t', t]));
  });

  it.each([
    ['written in the text', { content: 'about #T', tags: [['t', 't']] }, 'match'],
    ['three tags, never written', { content: 'spam', tags: [['t', 'a'], ['t', 'T'], ['t', 'b']] }, 'spam'],
    ['one tag, never written', { content: 'quiet', tags: [['t', 't']] }, 'tagged-only'],
    ['unrelated', { content: '#other', tags: [['t', 'other']] }, 'unrelated'],
  ])('relation: %s', (_name, fields, want) => {
    expect(hashtagRelation(ev(fields), '#t')).toBe(want);
  });

  it('relates reposts through their signed inner event, and counts once per event', () => {
    const inner = signed({ content: 'no tag written', tags: [['t', 't'], ['t', 'u']] });
    const repost = ev({ kind: 6, content: JSON.stringify(inner), tags: [['e', inner.id]] });
    expect(hashtagRelation(repost, 't')).toBe('spam');
    expect(hashtagRelation(ev({ kind: 6, content: JSON.stringify(signed({ content: '#t' })) }), 't')).toBe('match');
    const counts = hashtagCounts([ev({ content: '#a #a', tags: [['t', 'A']] }), ev({ content: '#b #a' })]);
    expect(Object.fromEntries(counts)).toEqual({ a: 2, b: 1 });
  });
});

function noteCategoriesOf(e: NostrEvent, m?: Map<string, NostrEvent>) {
  return noteCategories(e, m);
}

describe('categories', () => {
  const video = ev({ id: A, kind: 1, content: 'watch https://youtu.be/xyz' });
  const image = ev({ id: B, kind: 1, content: 'look https://cdn.example/pic.JPG?x=1' });
  const map = new Map([[A, video], [B, image]]);
  it.each([
    ['short note', ev(), ['shortNotes']],
    ['reply', ev({ tags: [['e', C]] }), ['replies']],
    ['image note', image, ['images', 'shortNotes']],
    ['media host without a video ending', ev({ content: 'https://nostr.build/abc' }), ['images', 'shortNotes']],
    ['media host with a video ending', ev({ content: 'https://nostr.build/abc.mp4' }), ['videos', 'shortNotes']],
    ['imeta video', ev({ tags: [['imeta', 'url https://x/y', 'm video/mp4']] }), ['videos', 'shortNotes']],
    ['kind 21', ev({ kind: 21 }), ['videos']],
    ['kind 20', ev({ kind: 20 }), ['images']],
    ['generic repost of a video kind', ev({ kind: 16, tags: [['k', '34235']] }), ['videos', 'reposts']],
    ['reaction to a video', ev({ kind: 7, tags: [['e', A]] }), ['videos', 'reactions']],
    ['zap of an image', ev({ kind: 9735, tags: [['e', B]] }), ['images', 'reactions']],
    ['repost of an image', ev({ kind: 6, tags: [['e', B]] }), ['images', 'reposts']],
    ['long form', ev({ kind: 30023 }), ['longForm']],
    ['recipe by tag', ev({ kind: 30023, tags: [['t', 'Recipe']] }), ['recipes']],
    ['recipe by site', ev({ kind: 30023, tags: [['r', 'https://www.allrecipes.com/x']] }), ['recipes']],
    ['not a recipe site by substring', ev({ kind: 30023, tags: [['r', 'https://allrecipes.com.evil.example/x']] }), ['longForm']],
    ['file metadata video', ev({ kind: 1063, tags: [['m', 'video/webm']] }), ['videos']],
    ['file metadata other', ev({ kind: 1063, tags: [['m', 'application/pdf']] }), ['other']],
    ['comment', ev({ kind: 1111 }), ['replies']],
    ['git patch', ev({ kind: 1617 }), ['git']],
    ['emoji set', ev({ kind: 30030 }), ['emoji']],
    ['highlight', ev({ kind: 9802 }), ['highlights']],
    ['unknown kind', ev({ kind: 4242 }), ['other']],
  ])('%s', (_name, e, want) => {
    expect([...noteCategories(e, map)].sort()).toEqual([...want].sort());
  });

  // Links read in place must give what the URL parser's reading of each link gives.
  it.each([
    ['host in any case, ending in any case', 'look https://Example.COM/Photo.PNG?x=1#frag', ['images']],
    ['scheme in capitals, media host', 'HTTPS://NOSTR.BUILD/abc', ['images']],
    ['media host with a port and a video ending', 'https://nostr.build:8443/clip.MP4', ['videos']],
    ['image host under a media host, video ending', 'https://i.nostr.build/x.mov', ['images', 'videos']],
    ['sub-domain of a video service', 'https://m.youtube.com/watch?v=1', ['videos']],
    ['a host that only ends like a listed one', 'https://evilnostr.build/x https://nostr.build.evil.example/y', []],
    ['an ending only in the query', 'https://example.com/page?f=a.jpg', []],
    ['an ending only in the fragment', 'https://example.com/#a.mp4', []],
    ['a port too large: not a link', 'https://example.com:99999/x.jpg', []],
    ['six port digits, left to the parser', 'https://example.com:000080/x.jpg', ['images']],
    ['dot segments resolved', 'https://a.b/x/../c.jpg', ['images']],
    ['escapes decoded by the parser only in the host', 'https://a.b/%2e%2e/z.png', ['images']],
    ['a backslash read as a slash', 'https://a.b\\evil.com/x.jpg', ['images']],
    ['a trailing dot: not the listed host', 'https://nostr.build./abc', []],
    ['user and password before the host', 'https://user:pw@host.example/p.gif', ['images']],
    ['a non-ASCII host', 'https://bücher.example/x.webp', ['images']],
    ['an invalid numeric host', 'https://999.999.999.999/x.jpg', []],
    ['a last label starting with a digit', 'https://a.b.1c/x.jpg', ['images']],
    ['a link inside a word', 'xhttps://example.com/a.gif', ['images']],
    ['nothing after the scheme', 'https:// example.com/a.gif', []],
    ['other schemes are not links', 'ftp://example.com/a.gif', []],
    ['a quote ends a link; two links', '"https://i.imgur.com/a" and https://x.example/v.webm', ['images', 'videos']],
    ['a no-break space ends a link', 'https://example.com/a.gif\u00a0more', ['images']],
    ['a character after the ending', 'https://a.b/x.jpg| https://a.b/y.mp4x', []],
    ['a bare ending is not a file', 'https://a.b/.jpg https://a.b/jpg', ['images']],
    ['a single-label host', 'https://localhost/clip.mp4', ['videos']],
  ] as const)('media from links: %s', (_name, content, want) => {
    const media = [...noteCategories(ev({ content }))].filter((c) => c === 'images' || c === 'videos');
    expect(media.sort()).toEqual([...want].sort());
  });

  it('is remembered only once it cannot change', () => {
    const reaction = ev({ kind: 7, tags: [['e', C]] });
    expect([...noteCategories(reaction)]).toEqual(['reactions']);
    const later = ev({ id: C, kind: 21 });
    expect([...noteCategories(reaction, new Map([[C, later]]))].sort()).toEqual(['reactions', 'videos']);
    expect([...noteCategories(reaction)].sort()).toEqual(['reactions', 'videos']);
  });

  it('keeps answers per note object: a changed copy and a frozen note have their own', () => {
    const plain = ev({ content: 'plain text' });
    expect([...noteCategories(plain)]).toEqual(['shortNotes']);
    expect(replyClassOf(plain).isReply).toBe(false);
    const copy = { ...plain, content: 'https://youtu.be/x #tag', tags: [['e', A]] };
    expect([...noteCategories(copy)].sort()).toEqual(['replies', 'videos']);
    expect(replyClassOf(copy).isReply).toBe(true);
    expect(hasHashtag(copy, new Set(['tag']))).toBe(true);
    expect(JSON.stringify(plain)).toBe(JSON.stringify({ ...plain }));
    const frozen = Object.freeze(ev({ content: 'https://nostr.build/a' }));
    expect([...noteCategories(frozen)].sort()).toEqual(['images', 'shortNotes']);
    expect([...noteCategories(frozen)].sort()).toEqual(['images', 'shortNotes']);
  });

  it('bounds targets that point at each other', () => {
    const x = ev({ id: A, kind: 6, tags: [['e', B]] });
    const y = ev({ id: B, kind: 6, tags: [['e', A]] });
    expect([...noteCategories(x, new Map([[A, x], [B, y]]))]).toEqual(['reposts']);
  });

  it('counts per category', () => {
    expect(categoryStats([])).toBeUndefined();
    const stats = categoryStats([ev(), ev({ kind: 7 }), image], map)!;
    expect(stats).toMatchObject({ total: 3, shortNotes: 2, reactions: 1, images: 1, emoji: 0 });
    expect(Object.keys(stats)).toHaveLength(19);
  });

  const keys = { videos: 'media', images: 'media', shortNotes: 'notes', replies: 'replies', reactions: 'reactions' };
  it.each([
    ['nothing hidden', ['videos', 'shortNotes'], [], 'strict', true],
    ['strict: any hidden category hides', ['videos', 'shortNotes'], ['notes'], 'strict', false],
    ['strict: a category without key never hides', ['live'], ['notes'], 'strict', true],
    ['any: a shown special category shows', ['videos', 'shortNotes'], ['notes'], 'any', true],
    ['any: hidden special categories hide', ['videos', 'shortNotes'], ['media'], 'any', false],
    ['any: a special category without key shows', ['live', 'videos'], ['media'], 'any', true],
    ['any: base categories decide alone', ['replies'], ['replies'], 'any', false],
    ['any: one shown base category', ['shortNotes', 'replies'], ['replies'], 'any', true],
  ] as const)('visibility: %s', (_name, cats, hidden, mode, want) => {
    expect(categoryVisible(new Set(cats), new Set(hidden), keys, mode)).toBe(want);
  });

  it.each([
    ['explicit wins', 'any', 0, 8, 'any', 'any'],
    ['4 hidden', null, 4, 8, 'any', 'strict'],
    ['5 hidden of 8', null, 5, 8, 'strict', 'any'],
    ['5 hidden of 9', null, 5, 9, 'strict', 'any'],
    ['5 hidden of 10', null, 5, 10, 'strict', 'strict'],
    ['5 hidden of 12', null, 5, 12, 'any', 'any'],
    ['0 hidden', undefined, 0, 18, 'any', 'strict'],
  ] as const)('filter mode: %s', (_name, explicit, hidden, total, fallback, want) => {
    expect(categoryFilterMode(explicit, hidden, total, fallback)).toBe(want);
  });

  it.each([
    [0, 3600], [500, 3600], [501, 1800], [1000, 1800], [1001, 600],
  ])('feed window for %i authors', (authors, want) => {
    expect(feedWindowSeconds(authors)).toBe(want);
  });

  it('searchable text joins title, summary and content', () => {
    expect(searchableText(ev({ kind: 30023, content: 'body', tags: [['title', 'T'], ['summary', '']] }))).toBe('T\nbody');
  });
});

describe('link parts', () => {
  // The quick reading of plain addresses must give what the URL parser gives.
  const cases = [
    'https://example.com/a/b.jpg',
    'https://Example.COM/Photo.PNG?x=1#frag',
    'http://nostr.build',
    'https://image.nostr.build:8443/x.webp',
    'https://i.imgur.com/abc?format=jpg',
    'https://cdn.example.com#top',
    'https://localhost/clip.mp4',
    'https://a.b/../c.jpg',
    'https://a.b/x/./y.gif',
    'https://a.b\\evil.com/x.jpg',
    'https://a.b/%2e%2e/z.png',
    'https://user:pw@host.example/p.jpg',
    'https://127.0.0.1/x.jpg',
    'https://999.999.999.999/x.jpg',
    'https://example.com:99999/x.jpg',
    'https://example.com./x.jpg',
    'https:///host.example/x',
    'https://exa_mple.com/x.jpg',
    'https://bücher.example/x.jpg',
    'https://xn--bcher-kva.example/y',
    'https://-dash.example/x',
    'https://a.b/x.jpg|',
    'https://[::1]/x.mp4',
  ];
  it.each(cases)('%s', (raw) => {
    let expected: { hostname: string; pathname: string } | null;
    try {
      const u = new URL(raw);
      expected = { hostname: u.hostname.toLowerCase(), pathname: u.pathname };
    } catch {
      expected = null;
    }
    expect(linkParts(raw)).toEqual(expected);
  });
});
