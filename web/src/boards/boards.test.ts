import type { NostrEvent } from '@nostrify/types';
import { nip19 } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  applyDeletions,
  assembleBoard,
  assembleTab,
  boardKinds,
  boardSummary,
  dealColumns,
  displayFiltered,
  editorFromBoard,
  effectiveMode,
  effectiveScope,
  emojiOnly,
  emptyEditor,
  blanksRemoved,
  clampColumns,
  growForSentinel,
  growForShift,
  shrinkForRemoved,
  headShift,
  hashtagModeText,
  hiddenKeys,
  initialTab,
  isMobileLayout,
  makeVisibilityTest,
  mountSlice,
  migrateFriends,
  NO_DISMISSALS,
  openHashtagBoard,
  parseSource,
  passesContentFilter,
  readBoards,
  readDragPayload,
  renderCap,
  reorder,
  submitEditor,
  toggleChip,
  CONTENT_CHIPS,
} from './index';
import type { AssemblyInput, Board, FilterSettings, TabKind } from './index';

let seq = 0;
const hex = (n: number) => n.toString(16).padStart(64, '0');
const ME = hex(0xaaaa);
const BOB = hex(0xb0b);
function ev(over: Partial<NostrEvent> = {}): NostrEvent {
  seq++;
  return { id: hex(seq), pubkey: BOB, kind: 1, created_at: 1000 + seq, tags: [], content: 'hello there', sig: '', ...over };
}

describe('source parser', () => {
  const npub = nip19.npubEncode(BOB);
  it.each([
    ['#123', { type: 'hashtag', value: '123' }],
    ['#Bitcoin', { type: 'hashtag', value: 'bitcoin' }],
    ['#café_1', { type: 'hashtag', value: 'café_1' }],
    ['wss://relay.example', { type: 'relay', value: 'wss://relay.example' }],
    ['ws://relay.example', { type: 'relay', value: 'ws://relay.example' }],
    ['https://x.org/feed', { type: 'rss', value: 'https://x.org/feed' }],
    ['http://x.org', { type: 'rss', value: 'https://x.org', upgraded: true }],
    ['kind: 7', { type: 'kind', value: 7 }],
    ['KIND#30023', { type: 'kind', value: 30023 }],
    ['kind 1', { type: 'kind', value: 1 }],
    ['12345', { type: 'kind', value: 12345 }],
    ['123456', null],
    ['example.com', { type: 'rss', value: 'https://example.com' }],
    ['a@b.com', { type: 'rss', value: 'https://a@b.com' }],
    [npub, { type: 'person', value: BOB }],
    [`nostr:${npub}`, null],
    [BOB.toUpperCase(), { type: 'person', value: BOB }],
    ['   ', null],
    ['hello', null],
  ])('%s', (input, want) => {
    expect(parseSource(input)).toEqual(want);
  });
});

describe('board record', () => {
  it.each([
    [{ pubkeys: [BOB], relays: [], hashtags: [], rssUrls: [] }, 'some-follows'],
    [{ pubkeys: [], relays: ['wss://r'], hashtags: [], rssUrls: [] }, 'relays'],
    [{ pubkeys: [], relays: [], hashtags: ['x'], rssUrls: [] }, 'global'],
    [{ pubkeys: [], relays: [], hashtags: [], rssUrls: ['https://f'] }, 'global'],
    [{ pubkeys: [], relays: [], hashtags: [], rssUrls: [] }, 'all-follows'],
    [{ sourceScope: 'relays' as const, pubkeys: [BOB], relays: [], hashtags: [], rssUrls: [] }, 'relays'],
  ])('scope of %o is %s', (b, want) => {
    expect(effectiveScope(b)).toBe(want);
  });
  it('reads old records and drops elements that are not boards', () => {
    const boards = readBoards([{ id: '1', title: 'Old', pubkeys: [BOB], relays: [], rssUrls: [] }, 'x', { title: 'no id' }, { id: '2', title: 't', kinds: [1, 70000], hashtagMode: 'odd' }]);
    expect(boards).toHaveLength(2);
    expect(boards[0]!.hashtags).toEqual([]);
    expect(boards[1]!.kinds).toEqual([1]);
    expect(boards[1]!.hashtagMode).toBeUndefined();
  });
  it('summary and hashtag mode text', () => {
    const b: Board = { id: '1', title: 'x', pubkeys: [BOB, ME], relays: ['wss://a'], rssUrls: ['https://f'], hashtags: ['a'] };
    expect(boardSummary(b, 0)).toBe('2 npubs • 1 hashtag • 1 RSS • 1 relays');
    expect(boardSummary({ ...b, sourceScope: 'all-follows', hashtags: [], rssUrls: [], relays: [] }, 1)).toBe('1 follow');
    expect(hashtagModeText({ ...b, hashtagMode: 'subtractive', hashtags: ['a', 'b'] })).toBe('only #a #b');
  });
});

describe('tabs', () => {
  it.each([
    [{ sessionTab: 'feed:1', newUser: null }, 'feed:1'],
    [{ sessionTab: 'search:abc', newUser: null }, 'me'],
    [{ sessionTab: 'search:abc', newUser: 'true' }, 'discover'],
    [{ sessionTab: null, newUser: null }, 'me'],
  ])('initial tab %o → %s', (input, want) => {
    expect(initialTab(input)).toBe(want);
  });
  it('migrates legacy friends once, skipping keys that already have a board', () => {
    const boards: Board[] = [{ id: '1', title: 'b', pubkeys: [BOB], relays: [], rssUrls: [], hashtags: [] }];
    const m = migrateFriends(boards, [BOB, ME, ME, 'junk']);
    expect(m.added).toHaveLength(1);
    expect(m.added[0]).toMatchObject({ id: `migrated-${ME.slice(0, 8)}`, pubkeys: [ME], relays: [], rssUrls: [] });
    expect(m.added[0]!.title).toMatch(/^npub1/);
  });
  it('reorder moves within a group; same index or bad payloads change nothing', () => {
    const list = ['a', 'b', 'c'];
    expect(reorder(list, 0, 2)).toEqual(['b', 'c', 'a']);
    expect(reorder(list, 1, 1)).toBe(list);
    expect(readDragPayload('relays:2')).toEqual({ group: 'relays', index: 2 });
    expect(readDragPayload('other:1')).toBeNull();
  });
  it('a hashtag clicked twice opens the same board', () => {
    const first = openHashtagBoard([], '#Nostr', 5)!;
    expect(first).toMatchObject({ created: true, board: { title: '#nostr', hashtags: ['nostr'], pubkeys: [], relays: [], rssUrls: [] } });
    const second = openHashtagBoard(first.boards, 'nostr', 6)!;
    expect(second.created).toBe(false);
    expect(second.boards).toHaveLength(1);
    expect(openHashtagBoard([], 'no space')).toBeNull();
  });
});

describe('editor', () => {
  const base = (): Board => ({
    id: '7',
    title: 'Pics',
    sourceScope: 'some-follows',
    pubkeys: [BOB],
    relays: [],
    rssUrls: [],
    hashtags: [],
    filterSettings: { kindFilters: ['posts', 'replies', 'articles', 'videos', 'reposts', 'reactions', 'highlights', 'recipes', 'voice', 'podcast', 'live', 'bookmark', 'nsite', 'gratitude', 'git', 'emoji'], columnCount: 4 },
  });
  it.each([
    ['empty title', { title: ' ' }, 'Please enter a name for your sorvaline'],
    ['no people', { title: 'x', scope: 'some-follows' as const }, 'Add at least one person'],
    ['no relays', { title: 'x', scope: 'relays' as const, relayText: 'https://not-a-relay' }, 'Add at least one relay'],
  ])('%s', (_n, over, message) => {
    const r = submitEditor({ ...emptyEditor(), ...over }, []);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.error.title).toBe(message);
  });
  it('a rename keeps the stored filter unchanged; chips show it', () => {
    const b = base();
    const state = editorFromBoard(b);
    expect(state.categories).toEqual(['images']);
    const r = submitEditor({ ...state, title: 'Renamed' }, [b]);
    expect(r.ok && r.board.filterSettings).toEqual(b.filterSettings);
    expect(r.ok && r.board.id).toBe('7');
  });
  it('3 hidden categories show no chips; saving with chips clears typed strict kinds', () => {
    const b = { ...base(), kinds: [1], filterSettings: { kindFilters: ['replies', 'reactions', 'git'] } };
    expect(editorFromBoard(b).categories).toEqual([]);
    const posts = CONTENT_CHIPS.find((c) => c.label === 'Posts')!.select;
    const r = submitEditor(toggleChip(editorFromBoard(b), posts), [b]);
    expect(r.ok && r.board.kinds).toBeUndefined();
    expect(r.ok && r.board.filterSettings?.kindFilters).not.toContain('posts');
  });
  it('kind chips and category chips give the union as strict kinds', () => {
    const images = CONTENT_CHIPS.find((c) => c.label === 'Images')!.select;
    const shorts = CONTENT_CHIPS.find((c) => c.label === 'Short-form video')!.select;
    const s = toggleChip(toggleChip({ ...emptyEditor(), title: 'mix', personText: nip19.npubEncode(BOB) }, images), shorts);
    const r = submitEditor(s, [], 42);
    expect(r.ok && r.board.kinds).toEqual([1, 20, 22, 1063, 34236]);
    expect(r.ok && r.board.pubkeys).toEqual([BOB]);
    expect(r.ok && r.board.id).toBe('42');
  });
});

describe('filter settings', () => {
  it.each([
    [3, 'strict'],
    [8, 'any'],
    [14, 'any'],
  ] as const)('%i hidden → %s', (n, mode) => {
    expect(effectiveMode({}, n)).toBe(mode);
  });
  it.each([
    ['me', []],
    ['board', []],
    ['search', []],
    ['other', ['replies', 'reactions', 'podcast', 'bookmark', 'nsite', 'gratitude', 'git']],
  ] as const)('default hidden keys on %s', (tab, want) => {
    expect(hiddenKeys(undefined, tab)).toEqual(want);
  });
  it.each([
    [{ kinds: [20, 1063] }, [1, 20, 1063]],
    [{ kinds: [30023] }, [30023]],
    [{ filterSettings: { kindFilters: [] } }, null],
    [{ filterSettings: { kindFilters: ['posts', 'replies', 'articles', 'videos', 'reposts', 'reactions', 'highlights', 'recipes', 'voice', 'podcast', 'live', 'bookmark', 'nsite', 'gratitude', 'git', 'emoji'] } }, [1, 20, 1063]],
  ])('board kinds %o', (b, want) => {
    expect(boardKinds(b)).toEqual(want);
  });
});

describe('content filter', () => {
  const s = (o: FilterSettings) => o;
  it.each([
    ['💜💜', s({ allowPV: true, hideOnlyEmoji: true, hideMinChars: 10 }), true],
    ['💜💜', s({ hideOnlyEmoji: true }), false],
    ['👀 🔥', s({ hideOnlyEmoji: true, allowEyes: true }), false],
    ['❤️‍🔥', s({ hideOnlyEmoji: true }), false],
    ['gm', s({ hideMinChars: 2 }), false],
    ['gm!', s({ hideMinChars: 2 }), true],
    ['https://x.org/a.png', s({ hideOnlyMedia: true }), false],
    ['https://x.org/a.png', s({ hideOnlyLinks: true }), false],
    ['look https://x.org/a.png', s({ hideOnlyMedia: true }), true],
    ['<div>hi</div>', s({ hideHtml: true }), false],
    ['1 <bogus> 2 and x<5', s({ hideHtml: true }), true],
    ['[site](https://x.org)', s({ hideMarkdown: true }), false],
    ['## Title', s({ hideMarkdown: true }), false],
    ['- item', s({ hideMarkdown: true }), false],
    ['**bold line**', s({ hideMarkdown: true }), false],
    ['plain text', s({ hideMarkdown: true, hideHtml: true }), true],
  ])('%s with %o stays: %s', (content, settings, stays) => {
    expect(passesContentFilter(ev({ content }), settings, '')).toBe(stays);
  });
  it('only kinds 1 and 7 are judged on content', () => {
    expect(passesContentFilter(ev({ kind: 30023, content: 'x' }), { hideMinChars: 5 }, '')).toBe(true);
  });
  it('exact text hides replies whose parent up to 8 levels up contains it', () => {
    const chain: NostrEvent[] = [ev({ content: 'the SECRET word' })];
    for (let i = 0; i < 8; i++) chain.push(ev({ content: `reply ${i}`, tags: [['e', chain[i]!.id, '', 'reply']] }));
    const map = new Map(chain.map((e) => [e.id, e]));
    expect(passesContentFilter(chain[8]!, {}, 'secret', (id) => map.get(id))).toBe(false);
    const deeper = ev({ content: 'too far', tags: [['e', chain[8]!.id, '', 'reply']] });
    map.set(deeper.id, deeper);
    expect(passesContentFilter(deeper, {}, 'secret', (id) => map.get(id))).toBe(true);
  });
  it('emoji detection', () => {
    expect(emojiOnly('💯 💯')).toEqual(['💯', '💯']);
    expect(emojiOnly('ok 💯')).toBeNull();
  });
});

describe('visibility per tab type', () => {
  const own = ev({ pubkey: ME });
  const reply = ev({ tags: [['e', hex(1)]] });
  const quote = ev({ tags: [['q', hex(1)]] });
  const reaction = ev({ kind: 7, tags: [['e', hex(1)]] });
  const pinned = ev();
  const tagged = ev({ tags: [['t', 'NoStr']], content: 'x' });
  const textOnly = ev({ content: 'about #nostr' });
  const cases: Array<[string, TabKind, NostrEvent, boolean, Partial<Parameters<typeof makeVisibilityTest>[0]>?]> = [
    ['own on follows', 'follows', own, false],
    ['own on me', 'me', own, true],
    ['own with include-my-notes', 'follows', own, true, { settings: { showOwnNotes: true } }],
    ['reply hidden by default on follows', 'follows', reply, false],
    ['reply shown on a board', 'board', reply, true, { board: { hashtags: [] } }],
    ['quote always hidden', 'board', quote, false, { board: { hashtags: [] } }],
    ['reaction hidden by default on follows', 'follows', reaction, false],
    ['pinned hidden off Me', 'follows', pinned, false, { pinned: new Set([pinned.id]) }],
    ['pinned on Me hidden when Pinned is off', 'me', pinned, false, { pinned: new Set([pinned.id]), settings: { showPinned: false } }],
    ['dismissed', 'board', pinned, false, { dismissals: { ...NO_DISMISSALS, dismissed: new Set([pinned.id]) }, board: { hashtags: [] } }],
    ['dismissed shown in recovery', 'board', pinned, true, { dismissals: { ...NO_DISMISSALS, dismissed: new Set([pinned.id]) }, settings: { showDismissed: true }, board: { hashtags: [] } }],
    ['subtractive keeps a tag in another case', 'board', tagged, true, { board: { hashtags: ['nostr'], hashtagMode: 'subtractive' } }],
    ['subtractive drops text-only hashtags', 'board', textOnly, false, { board: { hashtags: ['nostr'], hashtagMode: 'subtractive' } }],
    ['muted', 'board', pinned, false, { muted: new Set([BOB]), board: { hashtags: [] } }],
    ['board kinds', 'board', pinned, false, { board: { hashtags: [], kinds: [30023] } }],
    ['kind 5 never shows', 'board', ev({ kind: 5 }), false, { board: { hashtags: [] } }],
  ];
  it.each(cases)('%s', (_n, tab, note, want, over) => {
    const test = makeVisibilityTest({ tab, user: ME, muted: new Set(), pinned: new Set(), saved: new Set(), dismissals: NO_DISMISSALS, settings: {}, ...over });
    expect(test(note)).toBe(want);
  });
  it('loose mode keeps a reaction to a video while videos are shown; strict hides it', () => {
    const video = ev({ kind: 21, content: '' });
    const r = ev({ kind: 7, tags: [['e', video.id]] });
    const lookup = new Map([[video.id, video]]);
    const base = { tab: 'board' as const, user: ME, muted: new Set<string>(), pinned: new Set<string>(), saved: new Set<string>(), dismissals: NO_DISMISSALS, lookup, board: { hashtags: [] } };
    expect(makeVisibilityTest({ ...base, settings: { kindFilters: ['reactions'], filterMode: 'any' } })(r)).toBe(true);
    expect(makeVisibilityTest({ ...base, settings: { kindFilters: ['reactions'], filterMode: 'strict' } })(r)).toBe(false);
  });
});

describe('assembly', () => {
  const input = (over: Partial<AssemblyInput>): AssemblyInput => ({
    tab: 'board',
    now: 10_000,
    source: [],
    user: ME,
    muted: new Set(),
    pinned: new Set(),
    settings: {},
    dismissals: NO_DISMISSALS,
    ...over,
  });
  it('same-author deletion only', () => {
    const a = ev();
    const b = ev({ pubkey: ME });
    const del = ev({ kind: 5, tags: [['e', a.id], ['e', b.id]] });
    expect(applyDeletions([a, b, del]).map((e) => e.id)).toEqual([b.id, del.id]);
    expect(assembleTab(input({ source: [a, b, del], settings: { showOwnNotes: true } })).notes.map((e) => e.id)).toEqual([b.id]);
  });
  it('reactions to a missing note collapse into one stub carrying all of them', () => {
    const target = hex(0xdead);
    const r1 = ev({ kind: 7, tags: [['e', target]] });
    const r2 = ev({ kind: 7, tags: [['e', target]] });
    const note = ev();
    const out = assembleTab(input({ source: [note, r1, r2] }));
    expect(out.notes).toHaveLength(2);
    expect(out.engagement.get(target)?.reactions).toHaveLength(2);
    expect(out.stubs.size).toBe(1);
  });
  it('without collapsing, a reposted note shows once through the repost', () => {
    const note = ev();
    const rp = ev({ kind: 6, tags: [['e', note.id]], content: '' });
    const out = assembleTab(input({ source: [note, rp], collapseReactions: false }));
    expect(out.notes.map((e) => e.id)).toEqual([rp.id]);
  });
  it.each([
    ['me keeps pinned first', 'me'],
    ['follows', 'follows'],
    ['person', 'person'],
    ['relay', 'relay'],
  ] as const)('tab %s: time floor, order and dismissals', (_n, tab) => {
    const old = ev({ created_at: 100, pubkey: tab === 'me' ? ME : BOB });
    const fresh = ev({ created_at: 9_000, pubkey: tab === 'me' ? ME : BOB });
    const pin = ev({ created_at: 50, pubkey: ME });
    const out = assembleTab(input({ tab, source: [old, fresh], pinned: new Set([pin.id]), pinnedNotes: [pin], viewWindow: 3600 }));
    if (tab === 'me') expect(out.notes.map((e) => e.id)).toEqual([pin.id, fresh.id]);
    else expect(out.notes.map((e) => e.id)).toEqual([fresh.id]);
  });
  it('newer notes held in the source too appear once', () => {
    const a = ev({ created_at: 9_990 });
    const b = ev({ created_at: 9_000 });
    expect(assembleTab(input({ tab: 'follows', source: [a, b], newer: [a] })).notes.map((e) => e.id)).toEqual([a.id, b.id]);
  });
  it('session dismissals leave blanks; stats count them', () => {
    const a = ev();
    const b = ev();
    const c = ev({ tags: [['e', hex(1)]] });
    const out = assembleTab(input({ tab: 'follows', source: [a, b, c], dismissals: { ...NO_DISMISSALS, session: new Set([a.id]), dismissed: new Set([a.id]) } }));
    expect(out.blanks.has(a.id)).toBe(true);
    expect(out.stats).toEqual({ total: 3, visible: 1, dismissed: 1, filtered: 1 });
  });
  it('all dismissed vs filtered away', () => {
    const a = ev();
    expect(assembleTab(input({ source: [a], dismissals: { ...NO_DISMISSALS, dismissed: new Set([a.id]) } })).allDismissed).toBe(true);
    expect(assembleTab(input({ source: [a], settings: { kindFilters: ['posts'] } })).filteredAway).toBe(true);
  });
  it('board allowance keeps window notes and only as many older ones as allowed', () => {
    const notes = [ev({ created_at: 9_900 }), ev({ created_at: 5_000 }), ev({ created_at: 4_000 }), ev({ created_at: 3_000 })];
    const out = assembleTab(input({ source: notes, boardWindow: 600, boardAllowance: 1 }));
    expect(out.notes).toHaveLength(2);
    expect(out.olderAvailable).toBe(3);
  });
  it('board assembly: additive merges hashtag notes, subtractive keeps tagged ones, RSS within the span', () => {
    const n1 = ev({ created_at: 100 });
    const n2 = ev({ created_at: 200, tags: [['t', 'X']] });
    const h = ev({ created_at: 150 });
    const rssIn = ev({ created_at: 150, pubkey: '0000000000000000000000000000000000000000000000000000727373666565', sig: '' });
    const rssOut = ev({ created_at: 900, pubkey: '0000000000000000000000000000000000000000000000000000727373666565', sig: '' });
    const add = assembleBoard({ hashtags: ['x'] }, [n1, n2], [h], [rssIn, rssOut]);
    expect(add[0]!.id).toBe(n2.id);
    expect(add[add.length - 1]!.id).toBe(n1.id);
    expect(add.some((e) => e.id === rssOut.id)).toBe(false);
    expect(add).toHaveLength(4);
    const sub = assembleBoard({ hashtags: ['x'], hashtagMode: 'subtractive' }, [n1, n2], [h], []);
    expect(sub.map((e) => e.id)).toEqual([n2.id]);
  });
});

describe('columns', () => {
  it('4 columns and 9 notes', () => {
    expect(dealColumns([1, 2, 3, 4, 5, 6, 7, 8, 9], 4)).toEqual([[1, 5, 9], [2, 6], [3, 7], [4, 8]]);
  });
  it.each([
    [1, 200],
    [2, 200],
    [3, 200],
    [4, 150],
    [9, 67],
  ])('render cap with %i columns is %i', (c, cap) => {
    expect(renderCap(c)).toBe(cap);
  });
  it.each([
    [767, 900, true],
    [768, 900, false],
    [1000, 479, true],
    [1024, 479, false],
  ])('%i×%i mobile: %s', (w, h, m) => {
    expect(isMobileLayout(w, h)).toBe(m);
  });
  it.each([
    // [old heads, columns of ids, shift]
    ['nothing new', ['a', 'b'], [['a', 'c'], ['b', 'd']], 0],
    ['two new notes in two columns', ['a', 'b'], [['n1', 'a'], ['n2', 'b']], 1],
    ['one new note moves each head into the next column', ['a', 'b', 'c'], [['n1', 'c'], ['a', 'd'], ['b', 'e']], 1],
    ['five new notes over three columns', ['a', 'b', 'c'], [['n1', 'n4', 'b'], ['n2', 'n5', 'c'], ['n3', 'a', 'd']], 2],
    ['an old head gone', ['x', 'b'], [['n1', 'b'], ['n2', 'c']], 1],
    ['no old heads', [undefined, undefined], [['a'], ['b']], 0],
  ] as const)('head shift: %s', (_, heads, cols, shift) => {
    expect(headShift(heads, cols.map((c) => c.map((id) => ({ id }))))).toBe(shift);
  });
  it('a head further down than 200 notes is not looked for', () => {
    const col = Array.from({ length: 250 }, (_, i) => ({ id: i === 220 ? 'a' : `n${i}` }));
    expect(headShift(['a'], [col])).toBe(0);
  });
  it('rows grow by the head shift and by 8 at the sentinel, within the bound', () => {
    expect(growForShift(8, 5, 100)).toBe(13);
    expect(growForShift(8, 0, 100)).toBe(8);
    expect(growForSentinel(8, 12)).toBe(12);
    expect(growForSentinel(16, 200)).toBe(24);
  });
  it.each([
    ['no blanks', [['a', 'b'], ['c']], [], 8, [['a', 'b'], ['c']], []],
    ['closed blanks per column, within the rendered rows', [['a', 'x1', 'x2'], ['x3', 'c']], ['x1', 'x2', 'x3'], 8, [['a'], ['c']], [2, 1]],
    ['a blank still listed stays; one below the rows is not counted', [['a', 'x1', 'x2'], ['x3']], ['x1', 'x2', 'x3'], 2, [['a', 'x2'], []], [1, 1]],
  ] as const)('blanks closed by consolidation: %s', (_, cols, blanks, rows, after, removed) => {
    const listed = new Set<string>(after.flat());
    expect(blanksRemoved(cols.map((c) => c.map((id) => ({ id }))), new Set<string>(blanks), rows, (id) => listed.has(id))).toEqual(removed);
  });
  it('rows shrink by the most blanks closed in one column, never under the first rows; a column count outside 1–9 falls back', () => {
    expect(shrinkForRemoved(40, [2, 5, 1])).toBe(35);
    expect(shrinkForRemoved(10, [5])).toBe(8);
    expect([clampColumns(4, 3), clampColumns(0, 3), clampColumns(10, 3), clampColumns(2.5, 3), clampColumns('4', 3), clampColumns(undefined, 1)]).toEqual([4, 3, 3, 3, 3, 1]);
  });
  it.each([
    // [columns of ids, rows, shown per column, budget, rendered, held]
    ['within the budget: the first rows of each column', [['a', 'b', 'c'], ['d', 'e']], 2, [], 4, [['a', 'b'], ['d', 'e']], false],
    ['over it: the topmost unseen per column, shown cards kept', [['n1', 'n2', 'n3', 'a'], ['n4', 'b', 'c']], 4, [['a'], ['b', 'c']], 2, [['n1', 'a'], ['n4', 'b', 'c']], true],
    ['a column top always renders', [['n1', 'n2'], ['n3', 'n4'], ['n5']], 2, [], 2, [['n1'], ['n3'], ['n5']], true],
    ['next slice: what was shown stays, more unseen join', [['n1', 'n2', 'n3', 'a'], ['n4', 'b']], 4, [['n1', 'a'], ['n4', 'b']], 2, [['n1', 'n2', 'n3', 'a'], ['n4', 'b']], false],
    ['no budget left: only the column tops join', [['n1', 'n2', 'a'], ['b', 'n3']], 3, [['a'], ['b']], 0, [['n1', 'a'], ['b']], true],
    ['a card shown in another column counts as new here', [['b', 'n1'], ['a', 'n2']], 2, [['a'], ['b']], 2, [['b'], ['a']], true],
  ] as const)('mount slice: %s', (_, cols, rows, shown, budget, rendered, held) => {
    const r = mountSlice(cols.map((c) => c.map((id) => ({ id }))), rows, shown.map((c) => new Set<string>(c)), budget);
    expect(r.columns.map((c) => c.map((n) => n.id))).toEqual(rendered);
    expect(r.held).toBe(held);
  });
});

describe('display filter over search results', () => {
  const post = ev({ content: 'a plain post #art' });
  const reply = ev({ tags: [['e', hex(0xdead)]], content: 'a reply' });
  const reaction = ev({ kind: 7, tags: [['e', post.id]], content: '+' });
  const spam = ev({ content: 'buy now, great deal' });
  const all = [post, reply, reaction, spam];
  it.each([
    ['nothing hidden by default on a search tab', {}, [post, reply, reaction, spam]],
    ['replies hidden', { kindFilters: ['replies'] }, [post, reaction, spam]],
    ['a hashtag chip keeps its notes', { hashtagFilters: ['art'] }, [post]],
    ['exact text hides a note and what answers it', { hideExactText: 'plain post' }, [reply, spam]],
  ] as const)('%s', (_, settings, shown) => {
    const r = displayFiltered(all, settings as FilterSettings, 'search');
    expect(r.shown.map((e) => e.id)).toEqual(shown.map((e) => e.id));
  });
  it('counts every result by filter key and the shown ones by hashtag', () => {
    const r = displayFiltered(all, { kindFilters: ['replies'] }, 'search');
    expect(r.categoryCounts.get('replies')).toBe(1);
    expect(r.categoryCounts.get('posts')).toBe(2);
    expect(r.categoryCounts.get('reactions')).toBe(1);
    expect(r.hashtagChips).toEqual([['art', 1]]);
  });
});
