import type { NostrEvent } from '@nostrify/types';
import { nip19 } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import { RSS_PUBKEY } from '../notes';
import { pingRelay, probeFeed } from './BoardEditor';
import { cardRules, taggedOnlyMark } from './cardRules';
import { CONTENT_CHIPS, editorFromBoard, emptyEditor, submitEditor, toggleChip } from './editor';
import {
  addHashtagField,
  addKindField,
  addPeopleField,
  addRelayField,
  addRssField,
  editorBadges,
  privateMembers,
  probeVerdict,
  readPeopleLists,
  relayPingLog,
  removeBadge,
  selectAllState,
} from './editorFields';
import type { Board } from './record';
import type { TabKind } from './visibility';
import {
  boardDetailLine,
  feedStatsHeadline,
  feedStatsStatus,
  jumpButtonsShown,
  jumpDownTarget,
  jumpUpTarget,
  meLoadingText,
  readScrollPositions,
  writeScrollPositions,
} from './viewText';

const hex = (n: number) => n.toString(16).padStart(64, '0');
const ME = hex(0xaaaa);
const BOB = hex(0xb0b);
const chip = (label: string) => CONTENT_CHIPS.find((c) => c.label === label)!.select;
let seq = 0;
function ev(over: Partial<NostrEvent> = {}): NostrEvent {
  seq++;
  return { id: hex(seq), pubkey: BOB, kind: 1, created_at: 1000 + seq, tags: [], content: 'hello', sig: 'ab', ...over };
}

describe('what a board card offers', () => {
  const rss = { id: 'rss-1', pubkey: RSS_PUBKEY, sig: '' };
  const own = { id: hex(1), pubkey: ME, sig: 'x' };
  const other = { id: hex(2), pubkey: BOB, sig: 'x' };
  it.each<[string, TabKind, { id: string; pubkey: string; sig: string }, Partial<ReturnType<typeof cardRules>>]>([
    ['feed item on a board: no zap, repost or pin-to-board', 'board', rss, { zap: false, repost: false, pinToBoard: false, deleteOwn: false, dismissThread: true }],
    ['own note on Me: pin button, no delete, no thread dismissal', 'me', own, { pinButton: true, deleteOwn: false, dismissThread: false, zap: true }],
    ['own note elsewhere: delete, no thread dismissal', 'follows', own, { pinButton: false, deleteOwn: true, dismissThread: false }],
    ["someone's note on a board", 'board', other, { zap: true, repost: true, pinToBoard: true, deleteOwn: false, dismissThread: true, pinButton: false }],
  ])('%s', (_n, tab, note, want) => {
    expect(cardRules({ tab, note, user: ME, mediaLoads: true })).toMatchObject(want);
  });
  it('media blur follows whether the row loads media', () => {
    expect(cardRules({ tab: 'board', note: other, user: null, mediaLoads: false }).blurMedia).toBe(true);
    expect(cardRules({ tab: 'board', note: other, user: null, mediaLoads: true }).blurMedia).toBe(false);
  });
  it.each([
    ['text uses one tag: no mark', ev({ content: 'about #nostr', tags: [['t', 'nostr']] }), ['nostr', 'zaps'], null],
    ['only tagged: marked with that tag', ev({ content: 'plain words', tags: [['t', 'zaps']] }), ['nostr', 'zaps'], 'zaps'],
    ['spam (several tags, none in text): no mark', ev({ content: 'x', tags: [['t', 'zaps'], ['t', 'a'], ['t', 'b']] }), ['zaps'], null],
    ['no board hashtags', ev({ tags: [['t', 'zaps']] }), [], null],
  ])('tagged-only mark: %s', (_n, note, tags, want) => {
    expect(taggedOnlyMark(note, tags)).toBe(want);
  });
});

describe('editor field actions', () => {
  const s = emptyEditor();
  it.each([
    ['relay', addRelayField(s, 'https://x.org'), 'Enter a relay URL starting with wss://'],
    ['people', addPeopleField(s, 'npub1nope, 123'), 'Enter one or more valid npubs'],
    ['hashtag', addHashtagField(s, 'two words'), 'Enter a hashtag like #bitcoin'],
    ['rss', addRssField(s, 'wss://relay.example'), 'Enter an RSS feed URL (https://…)'],
    ['kind too big', addKindField(s, '65536'), 'Enter a kind number between 0 and 65535'],
    ['kind six digits', addKindField(s, '123456'), 'Enter a kind number between 0 and 65535'],
  ])('%s refused with its notice', (_n, r, error) => {
    expect(r.error).toBe(error);
    expect(r.state).toBe(s);
  });
  it('a relay is appended once and pinged; the ping failure logs the host', () => {
    const a = addRelayField({ ...s, relayText: 'wss://a.example' }, ' wss://b.example/ ');
    expect(a.state.relayText).toBe('wss://a.example, wss://b.example/');
    expect(a.ping).toBe('wss://b.example/');
    expect(addRelayField(a.state, 'wss://a.example').state.relayText).toBe(a.state.relayText);
    expect(relayPingLog('wss://b.example/x')).toBe(
      "[TabBar] Relay b.example did not answer a quick ping — check for typos; the board will stay empty until it's reachable.",
    );
  });
  it('people: comma-separated npubs, duplicates once, field cleared', () => {
    const r = addPeopleField({ ...s, personText: 'x' }, `${nip19.npubEncode(BOB)}, junk, ${BOB}`);
    expect(r.state.pubkeys).toEqual([BOB]);
    expect(r.state.personText).toBe('');
  });
  it('hashtag gets its "#"; http feed upgraded with a notice and probed', () => {
    expect(addHashtagField(s, 'Bitcoin').state.hashtags).toEqual(['bitcoin']);
    const f = addRssField(s, 'http://blog.example/feed');
    expect(f.state.rssUrls).toEqual(['https://blog.example/feed']);
    expect(f.notice).toBe('Changed to HTTPS');
    expect(f.probe).toBe('https://blog.example/feed');
  });
  it.each([
    [{ items: [] }, null],
    [{ error: 'Blocked by Cloudflare challenge' }, 'Blocked by Cloudflare challenge'],
    [{ error: 'HTTP 404' }, 'RSS warning: HTTP 404'],
    [null, null],
  ])('feed probe %j → %s', (answer, want) => {
    expect(probeVerdict(answer)).toBe(want);
  });
});

describe('editor badges', () => {
  it('lists kinds, chips, people, relays, feeds and hashtags with their labels', () => {
    const st = toggleChip(toggleChip({ ...emptyEditor(), kinds: [7, 30402], pubkeys: [BOB], relayText: 'wss://relay.damus.io', rssUrls: ['https://www.blog.example/rss'], hashtags: ['art'] }, chip('Images')), chip('Classified Listings'));
    expect(editorBadges(st).map((b) => ('label' in b ? b.label : b.value))).toEqual([
      'kind 7',
      'Classified Listings · kind 30402',
      'Images · kind 1, 20, 1063',
      'Classified Listings · kind 30402',
      BOB,
      'relay.damus.io',
      'blog',
      '#art',
    ]);
  });
  it('removing a chip badge counts as touching the chips', () => {
    const st = toggleChip(emptyEditor(), chip('Images'));
    const [badge] = editorBadges({ ...st, chipsTouched: false });
    const next = removeBadge({ ...st, chipsTouched: false }, badge!);
    expect(next.categories).toEqual([]);
    expect(next.chipsTouched).toBe(true);
  });
});

describe('editing keeps the stored filter', () => {
  const base: Board = { id: '9', title: 'Clips', sourceScope: 'some-follows', pubkeys: [BOB], relays: [], rssUrls: [], hashtags: [] };
  it.each<[string, Board, string[]]>([
    ['raw-kind chip only', { ...base, kinds: [22, 34236] }, ['Short-form video']],
    [
      'category and kind chips (union)',
      { ...base, kinds: [1, 20, 22, 1063, 34236], filterSettings: { kindFilters: ['posts', 'replies', 'articles', 'reposts', 'reactions', 'highlights', 'recipes', 'voice', 'podcast', 'live', 'bookmark', 'nsite', 'gratitude', 'git', 'emoji'] } },
      ['Images', 'Short-form video'],
    ],
    ['typed kinds only', { ...base, kinds: [7, 30023] }, []],
  ])('%s: chips show it and a rename writes the same kinds', (_n, b, chips) => {
    const st = editorFromBoard(b);
    expect(CONTENT_CHIPS.filter((c) => (('categories' in c.select ? c.select.categories.every((k) => st.categories.includes(k)) && st.categories.length > 0 : c.select.kinds.every((k) => st.chipKinds.includes(k))))).map((c) => c.label)).toEqual(chips);
    const r = submitEditor({ ...st, title: 'Renamed' }, [b]);
    expect(r.ok && r.board.kinds).toEqual(b.kinds);
    expect(r.ok && r.board.filterSettings).toEqual(b.filterSettings);
  });
});

describe('people lists', () => {
  const list = (d: string, at: number, tags: string[][], content = '') => ev({ kind: 30000, pubkey: ME, created_at: at, tags: [['d', d], ...tags], content });
  it('newest per d, public and private members, names, empty dropped, sorted', () => {
    const old = list('friends', 10, [['p', hex(1)]]);
    const cur = list('friends', 20, [['title', 'Zeta friends'], ['p', hex(2)]], 'cipher');
    const empty = list('nobody', 30, []);
    const noTitle = list('alpha', 5, [['p', hex(3)], ['p', hex(3)], ['p', 'not-a-key']]);
    const unnamed = list('', 6, [['p', hex(4)]]);
    const lists = readPeopleLists([old, cur, empty, noTitle, unnamed], new Map([[cur.id, [hex(5), hex(2)]]]));
    expect(lists.map((l) => [l.name, l.members.length])).toEqual([
      ['alpha', 1],
      ['Unnamed', 1],
      ['Zeta friends', 2],
    ]);
  });
  it.each([
    [JSON.stringify([['p', hex(7)], ['e', hex(8)], ['p', 'short']]), [hex(7)]],
    ['not json', []],
    [JSON.stringify({ p: hex(7) }), []],
    [null, []],
  ])('private part %s', (text, want) => {
    expect(privateMembers(text)).toEqual(want);
  });
  it.each([
    [[], [], false],
    [['a', 'b'], [], false],
    [['a', 'b'], ['a'], 'indeterminate'],
    [['a', 'b'], ['b', 'a', 'c'], true],
  ] as const)('select all over %j with %j → %s', (shown, chosen, want) => {
    expect(selectAllState(shown, chosen)).toBe(want);
  });
});

describe('view texts', () => {
  it.each<[string, Board, string]>([
    ['plain board', { id: '1', title: 't', pubkeys: [BOB], relays: [], rssUrls: [], hashtags: [] }, 'Some follows · all kinds · own notes off'],
    [
      'everything on',
      {
        id: '1',
        title: 't',
        sourceScope: 'relays',
        pubkeys: [],
        relays: ['wss://r.example'],
        rssUrls: [],
        hashtags: ['art', 'ai'],
        hashtagMode: 'subtractive',
        kinds: [1, 6],
        filterSettings: { kindFilters: ['reactions'], hashtagFilters: ['ai'], hideOnlyLinks: true, showOwnNotes: true, showDismissed: true },
      },
      'Relay(s) · only #art #ai · kinds 1, 6 · hiding reactions · hiding #ai · content filters · own notes on · dismissed shown',
    ],
    ['global from old record', { id: '1', title: 't', pubkeys: [], relays: [], rssUrls: [], hashtags: ['x'] }, 'Global · plus #x · all kinds · own notes off'],
  ])('detail line: %s', (_n, b, want) => {
    expect(boardDetailLine(b)).toBe(want);
  });
  it.each([
    [{ cached: 40, visible: 30, coverage: 'complete', building: false }, 'Recent window verified · 40 cached · 30 visible', 'Complete'],
    [{ cached: 40, visible: 30, coverage: 'partial', building: false }, 'Recent window partial — 5000-note cap · 40 cached', 'Verifying'],
    [{ cached: 0, visible: 0, coverage: 'none', building: false }, 'Recent window not verified — 0 cached', 'Not checked yet'],
    [{ cached: 0, visible: 0, coverage: 'none', building: true }, 'Recent window not verified — 0 cached', 'Verifying'],
  ] as const)('feed stats %j', (input, headline, status) => {
    expect(feedStatsHeadline(input)).toBe(headline);
    expect(feedStatsStatus(input)).toBe(status);
  });
  it('scroll positions read back what was written; junk reads as none', () => {
    const m = new Map([
      ['me', 120.4],
      ['feed:1', 0],
    ]);
    expect([...readScrollPositions(writeScrollPositions(m))]).toEqual([
      ['me', 120],
      ['feed:1', 0],
    ]);
    expect(readScrollPositions('{"me":1}').size).toBe(0);
    expect(readScrollPositions('[["me",-5],["x","1"],[3,4],["ok",7]]')).toEqual(new Map([['ok', 7]]));
    expect(readScrollPositions('nope').size).toBe(0);
  });
  it.each([
    ['several columns: page top', 900, 30, false, 0],
    ['one column: note top to 64 px', 900, 30, true, 866],
    ['one column, already there: page top', 900, 66, true, 0],
    ['no note', 900, null, true, 0],
  ] as const)('jump up, %s', (_n, y, top, single, want) => {
    expect(jumpUpTarget(y, top, single)).toBe(want);
  });
  it.each([
    ['lowest note cut off: its bottom in view with 8 px', 100, 800, 5000, 1000, 308],
    ['lowest note in view: page bottom', 100, 800, 5000, 700, 4200],
    ['near the end: not past the page bottom', 4000, 800, 5000, 1500, 4200],
  ] as const)('jump down, %s', (_n, y, h, page, bottom, want) => {
    expect(jumpDownTarget(y, h, page, bottom)).toBe(want);
  });
  it('jump buttons show more than 8 px from either end', () => {
    expect(jumpButtonsShown(0, 800, 808)).toEqual({ up: false, down: false });
    expect(jumpButtonsShown(9, 800, 2000)).toEqual({ up: true, down: true });
  });
});

describe('relay ping and feed probe', () => {
  const poolAnswering = (messages: readonly unknown[] | 'throw') => ({
    relay: () => ({
      req: () =>
        (async function* () {
          if (messages === 'throw') throw new Error('connection refused');
          for (const m of messages) yield m;
        })(),
    }),
  });
  it.each([
    ['an empty answer completes the query', [['EOSE', 's']], true],
    ['a note then the end', [['EVENT', 's', {}], ['EOSE', 's']], true],
    ['refused', [['CLOSED', 's', 'blocked']], false],
    ['cannot connect', 'throw', false],
    ['answers nothing and closes', [], false],
  ] as const)('%s', async (_n, messages, want) => {
    expect(await pingRelay(poolAnswering(messages as never) as never, 'wss://r.example')).toBe(want);
  });
  it.each([
    ['a feed that reads', async () => new Response(JSON.stringify({ items: [{}] })), null],
    ['the proxy reports an error', async () => new Response(JSON.stringify({ error: 'HTTP 500' })), 'RSS warning: HTTP 500'],
    ['the proxy is unreachable', async () => Promise.reject(new TypeError('fetch failed')), 'RSS warning: could not reach feed'],
    ['not JSON', async () => new Response('<html>'), 'RSS warning: could not reach feed'],
  ] as const)('probe: %s', async (_n, fetcher, want) => {
    let asked = '';
    const f = ((url: string) => {
      asked = url;
      return fetcher();
    }) as unknown as typeof fetch;
    expect(await probeFeed('https://blog.example/feed?a=1', f)).toBe(want);
    expect(asked).toMatch(/\?url=https%3A%2F%2Fblog\.example%2Ffeed%3Fa%3D1&max=1$/);
  });
});

describe('Me tab while loading', () => {
  it.each([
    ['pin list still being read', 'loading', false, true, true, 'Searching for your pinned notes...'],
    ['no pin list, own notes loading', 'no-list', false, true, true, 'No pinned notes found. Loading your notes...'],
    ['an empty pin list, own notes loading', 'none', false, true, true, 'No pinned notes found. Loading your notes...'],
    ['no pin list, unpinned notes switched off', 'no-list', false, true, false, 'No pinned notes found.'],
    ['pins found, their notes being fetched', 'found', true, true, true, 'Loading pinned notes...'],
    ['pins found and fetched, own notes loading', 'found', false, true, true, 'Loading your notes...'],
  ] as const)('%s', (_n, pinStatus, resolvingPins, notesLoading, showUnpinned, text) => {
    expect(meLoadingText({ pinStatus, resolvingPins, notesLoading, showUnpinned })).toBe(text);
  });
});
