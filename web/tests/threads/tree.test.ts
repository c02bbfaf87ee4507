// @vitest-environment jsdom
// Thread assembly: the root choice, a 10,000-deep chain built and
// flattened without recursion, indentation and ages; card helpers that read
// thread tags.
import { finalizeEvent, generateSecretKey, type NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import { assembleThread, chooseRoot, parseAddress, threadRootId } from '../../src/threads/gather';
import { eventAddress, newestOf, usableHints } from '../../src/lookups/lookup';
import { missingParentRef } from '../../src/lookups/parents';
import { compactAge, indentPx } from '../../src/threads/ThreadView';
import { isNarrowScreen } from '../../src/threads/narrow';
import { opensThread, repostTarget, sameCardProps, type NoteCardProps } from '../../src/cards/card/NoteCard';
import { recordUse, searchEmoji, topFavorites } from '../../src/cards/card/emoji';

const hex = (n: number | string) => String(n).padStart(64, '0');
const PK = hex('abc');
let seq = 0;
const ev = (fields: Partial<NostrEvent> = {}): NostrEvent => {
  seq++;
  return { id: hex(`e${seq}`), pubkey: PK, created_at: 1_000 + seq, kind: 1, tags: [], content: '', sig: '', ...fields };
};

describe('assembling a thread', () => {
  it('builds and flattens a 10,000-deep chain, clipping the indent at depth 8', () => {
    const chain: NostrEvent[] = [ev()];
    for (let i = 1; i < 10_000; i++) chain.push(ev({ tags: [['e', chain[0]!.id, '', 'root'], ['e', chain[i - 1]!.id, '', 'reply']] }));
    const target = chain[9_999]!;
    const { tree, rows } = assembleThread(chain, chain[0]!.id, target.id, null, new Set());
    expect(tree?.event.id).toBe(chain[0]!.id);
    expect(rows).toHaveLength(10_000);
    expect(rows[9_999]).toMatchObject({ depth: 9_999, isTarget: true });
    expect(indentPx(rows[9_999]!.depth)).toBe(96);
    const collapsed = assembleThread(chain, chain[0]!.id, target.id, null, new Set([chain[5]!.id]));
    expect(collapsed.rows).toHaveLength(6);
  });

  it('places an injected reply but never an injected reaction', () => {
    const root = ev();
    const reply = ev({ tags: [['e', root.id, '', 'root']] });
    const reaction = ev({ kind: 7, tags: [['e', root.id]] });
    expect(assembleThread([root], root.id, root.id, reply, new Set()).rows.map((r) => r.node.event.id)).toEqual([root.id, reply.id]);
    const withReaction = assembleThread([root], root.id, root.id, reaction, new Set());
    expect(withReaction.rows).toHaveLength(1);
    expect(withReaction.tree?.reactions).toEqual([]);
  });

  it('gathers comments on a long-form root by its address', () => {
    const article = ev({ kind: 30023, tags: [['d', 'post']] });
    const address = eventAddress(article)!;
    expect(address).toBe(`30023:${PK}:post`);
    const comment = ev({ kind: 1111, tags: [['A', address], ['K', '30023'], ['a', address], ['k', '30023']] });
    const answer = ev({ kind: 1111, tags: [['A', address], ['K', '30023'], ['e', comment.id], ['k', '1111']] });
    const root = chooseRoot([comment, answer, article], { rootAddress: address, ancestors: [], rootId: article.id, targetId: article.id });
    expect(root).toBe(article.id);
    const { rows } = assembleThread([comment, answer, article], root, article.id, null, new Set());
    expect(rows.map((r) => [r.node.event.id, r.depth])).toEqual([[article.id, 0], [comment.id, 1], [answer.id, 2]]);
  });

  it.each([
    ['the root address', { rootAddress: 'x' }, 'addr'],
    ['the top ancestor', { ancestors: ['anc'] }, 'anc'],
    ['the root id', {}, 'root'],
    ['the target', { rootId: 'gone' }, 'target'],
  ] as Array<[string, { rootAddress?: string; ancestors?: string[]; rootId?: string }, string]>)('the tree grows from %s', (_n, over, want) => {
    const events = [
      { ...ev({ id: 'addr', kind: 30023, tags: [['d', 'x']] }) },
      ev({ id: 'anc' }),
      ev({ id: 'root' }),
      ev({ id: 'target' }),
    ];
    const address = over.rootAddress ? eventAddress(events[0]!) : null;
    const ancestors = (over.ancestors ?? []).map((id) => events.find((e) => e.id === id)!);
    expect(chooseRoot(events, { rootAddress: address, ancestors, rootId: over.rootId ?? 'root', targetId: 'target' })).toBe(want);
  });

  it('root id: thread root, else reply parent, else itself', () => {
    const a = hex('a');
    const b = hex('b');
    expect(threadRootId(ev({ tags: [['e', a], ['e', b]] }))).toBe(a);
    expect(threadRootId(ev({ kind: 1111, tags: [['e', b]] }))).toBe(b);
    const top = ev();
    expect(threadRootId(top)).toBe(top.id);
  });
});

describe('reading helpers', () => {
  it.each([
    ['30023:' + PK + ':my:post', { kind: 30023, pubkey: PK, d: 'my:post' }],
    ['10002:' + PK, { kind: 10002, pubkey: PK, d: '' }],
    ['x:' + PK, null],
    ['1:abc', null],
  ])('address %s', (text, want) => expect(parseAddress(text)).toEqual(want));

  it('addresses of replaceable and addressable events only', () => {
    expect(eventAddress(ev({ kind: 0 }))).toBe(`0:${PK}`);
    expect(eventAddress(ev({ kind: 10002 }))).toBe(`10002:${PK}`);
    expect(eventAddress(ev({ kind: 30000 }))).toBe(`30000:${PK}:`);
    expect(eventAddress(ev({ kind: 1 }))).toBeNull();
  });

  it('newest of a replaceable set breaks ties by the smaller id', () => {
    expect(newestOf([{ id: 'b', created_at: 5 }, { id: 'a', created_at: 5 }, { id: 'c', created_at: 4 }])?.id).toBe('a');
  });

  it('relay hints pass the relay rules before they become sockets', () => {
    expect(
      usableHints(['wss://relay.example.com/', 'ws://relay.example.com', 'wss://127.0.0.1', 'wss://10.1.2.3', 'wss://localhost', 'https://x.example', 'wss://u:p@relay.example.com', 7, 'wss://relay.example.com']),
    ).toEqual(['wss://relay.example.com']);
  });

  it('the missing parent: id, its hint, the author from the tag or the first p', () => {
    const id = hex('f1');
    const author = hex('a1');
    const other = hex('a2');
    expect(missingParentRef(ev({ tags: [['e', id, 'wss://r.example.com', 'reply', author], ['p', other]] }))).toEqual({
      id, hint: 'wss://r.example.com', author, others: [other],
    });
    expect(missingParentRef(ev({ tags: [['e', id], ['p', other], ['p', author]] }))).toEqual({ id, hint: null, author: other, others: [author] });
    expect(missingParentRef(ev({ tags: [['e', id, '', 'mention']] }))).toBeNull();
  });
});

describe('view helpers', () => {
  const now = 1_000_000 * 1000;
  it.each([
    [59, 'now'], [60, '1m'], [3_599, '59m'], [3_600, '1h'], [86_399, '23h'], [86_400, '1d'], [6 * 86_400 + 1, '6d'],
  ])('age %i s → %s', (ago, text) => expect(compactAge(1_000_000 - ago, now)).toBe(text));
  it('a week or older shows the date', () => expect(compactAge(1_000_000 - 7 * 86_400, now)).toMatch(/\d/));

  it.each([
    [767, 900, true], [768, 900, false], [1_023, 479, true], [1_024, 479, false], [900, 480, false],
  ])('narrow %i × %i → %s', (w, h, narrow) => expect(isNarrowScreen(w, h)).toBe(narrow));
});

describe('card helpers', () => {
  const note = ev();
  const base: NoteCardProps = { note, engagement: { reactions: [], reposts: [], zaps: [] } };
  it.each([
    ['same inputs', {}, true],
    ['a new note object with the same id', { note: { ...note } }, true],
    ['another note', { note: ev() }, false],
    ['another engagement object', { engagement: { reactions: [], reposts: [], zaps: [] } }, false],
    ['a new callback', { onZapClick: () => {} }, false],
    ['another callback for one already given', { onZapClick: () => {} }, true],
    ['another hashtag label', { hashtagTaggedLabel: 'x' }, false],
    ['showDismissed false vs absent', { showDismissed: false }, false],
  ])('%s', (name, over, same) => {
    const a = name === 'another callback for one already given' ? { ...base, onZapClick: () => {} } : base;
    expect(sameCardProps(a, { ...base, ...over } as NoteCardProps)).toBe(same);
  });

  it('opens the thread only on a plain primary click outside controls', () => {
    document.body.innerHTML = '<article><p id="t">x</p><a id="a" href="https://x.example"><span id="s">s</span></a><button id="b"></button></article>';
    const at = (id: string) => document.getElementById(id)!;
    expect(opensThread({ button: 0, target: at('t') }, '')).toBe(true);
    expect(opensThread({ button: 1, target: at('t') }, '')).toBe(false);
    expect(opensThread({ button: 0, target: at('t') }, 'selected')).toBe(false);
    expect(opensThread({ button: 0, target: at('s') }, '')).toBe(false);
    expect(opensThread({ button: 0, target: at('b') }, '')).toBe(false);
  });

  it('repost targets: a signed embedded event, the first e tag, a code in the content, nothing', () => {
    const inner = finalizeEvent({ kind: 1, created_at: 1, tags: [], content: 'inner' }, generateSecretKey());
    expect(repostTarget(ev({ kind: 6, content: JSON.stringify(inner) })).embedded?.id).toBe(inner.id);
    expect(repostTarget(ev({ kind: 6, content: JSON.stringify({ ...inner, content: 'tampered' }), tags: [['e', hex('e1')]] }))).toEqual({ embedded: null, id: hex('e1') });
    expect(repostTarget(ev({ kind: 6 }))).toEqual({ embedded: null, id: null });
  });

  it('favourites keep the 50 most used and show 32; search takes whole categories and http(s) custom emoji', () => {
    let fav: Record<string, number> = {};
    for (let i = 0; i < 60; i++) for (let k = 0; k <= i; k++) fav = recordUse(fav, `e${i}`);
    expect(Object.keys(fav)).toHaveLength(50);
    expect(topFavorites(fav)).toHaveLength(32);
    expect(topFavorites(fav)[0]).toBe('e50');
    const ones = Object.fromEntries(Array.from({ length: 50 }, (_, i) => [`o${i}`, 1]));
    expect(Object.keys(recordUse(ones, 'new'))).toContain('new');
    const found = searchEmoji('FOOD', [{ name: 's', emojis: [{ shortcode: 'food_ok', url: 'https://e.example/a.png' }, { shortcode: 'food_bad', url: 'javascript:x' }] }]);
    expect(found.standard.length).toBeGreaterThan(10);
    expect(found.custom.map((c) => c.shortcode)).toEqual(['food_ok']);
    expect(searchEmoji('zzzz', [])).toEqual({ standard: [], custom: [] });
  });
});
