import { describe, expect, it } from 'vitest';
import type { NostrEvent } from '@nostrify/types';
import { extractEngagements, finalStatus, rankDiscover, setLabel } from '../../src/discover/engagements';
import type { DiscoverLabel, FinalStatusInput } from '../../src/discover/engagements';
import type { EstablishedInput } from '../../src/discover/onboarding';
import {
  addToShownList,
  findMoreNotice,
  findMoreStep,
  isEstablished,
  isOnboardingActive,
  loadingLine,
  onboardingList,
  peopleInput,
  pictureTooLarge,
} from '../../src/discover/onboarding';
import { decodeSeeds, SEED_KEYS } from '../../src/discover/constants';

const K = (c: string) => c.repeat(64);
let n = 0;
const ev = (p: Partial<NostrEvent> & { pubkey: string }): NostrEvent => ({
  id: (++n).toString(16).padStart(64, '0'),
  kind: 1,
  created_at: 1000,
  tags: [],
  content: '',
  sig: '',
  ...p,
});

describe('engagement extraction', () => {
  const me = K('0');
  it.each<[string, NostrEvent, Array<[string, string]>, string[]]>([
    ['marked reply wins over later e tags', ev({ pubkey: K('a'), tags: [['e', K('1'), '', 'root'], ['e', K('2'), '', 'reply'], ['e', K('3')], ['p', K('b')]] }), [['reply', K('2')]], [K('b')]],
    ['unmarked: the last e tag', ev({ pubkey: K('a'), tags: [['e', K('1')], ['e', K('3')], ['p', K('c')], ['p', K('b')]] }), [['reply', K('3')]], [K('c')]],
    ['every q tag is a quote, plus the reply', ev({ pubkey: K('a'), tags: [['q', K('4')], ['q', K('5')], ['e', K('6')], ['p', K('b')]] }), [['quote', K('4')], ['quote', K('5')], ['reply', K('6')]], [K('b')]],
    ['a plain note engages nothing and names no author', ev({ pubkey: K('a'), tags: [['p', K('b')]] }), [], []],
    ['repost: first e tag and first p', ev({ pubkey: K('a'), kind: 6, tags: [['e', K('7')], ['e', K('8')], ['p', K('d')]] }), [['repost', K('7')]], [K('d')]],
    ["the user's own reply is not counted", ev({ pubkey: me, tags: [['e', K('9')], ['p', K('b')]] }), [], []],
    ['a malformed p is not an author', ev({ pubkey: K('a'), tags: [['e', K('9')], ['p', 'zz']] }), [['reply', K('9')]], []],
  ])('%s', (_name, event, engagements, authors) => {
    const x = extractEngagements([event], me);
    expect(x.engagements.map((g) => [g.type, g.target])).toEqual(engagements);
    expect(x.authors).toEqual(authors);
  });

  it('a target once labelled "discover" keeps it', () => {
    const labels = new Map<string, DiscoverLabel>();
    setLabel(labels, 'x', 'discover');
    setLabel(labels, 'x', 'recommend');
    setLabel(labels, 'y', 'recommend');
    setLabel(labels, 'y', 'discover');
    expect([...labels]).toEqual([['x', 'discover'], ['y', 'discover']]);
  });
});

describe('ranking', () => {
  const user = K('0');
  const follow = K('f');
  const a = ev({ pubkey: K('a'), created_at: 100 }); // discover, 1 engagement
  const b = ev({ pubkey: K('b'), created_at: 300 }); // recommend, 9 engagements
  const c1 = ev({ pubkey: K('c'), created_at: 200 }); // recommend, 2
  const c2 = ev({ pubkey: K('c'), created_at: 250 }); // recommend, 2 (newer: wins the tie for author c)
  const d = ev({ pubkey: K('d'), created_at: 400 }); // recommend, 0
  const own = ev({ pubkey: user, created_at: 500 });
  const followed = ev({ pubkey: follow, created_at: 500 });
  const reaction = ev({ pubkey: K('e'), kind: 7, created_at: 500 });
  const labels = new Map<string, DiscoverLabel>([[a.id, 'discover'], ...[b, c1, c2, d, own, followed, reaction].map((e) => [e.id, 'recommend'] as [string, DiscoverLabel])]);
  const counts = new Map([[a.id, 1], [b.id, 9], [c1.id, 2], [c2.id, 2]]);

  it('discover first whatever the counts; then engagements, then newer; one note per author; own, followed and other kinds left out', () => {
    const ranked = rankDiscover({ notes: [d, c1, b, own, a, c2, followed, reaction], labels, counts, user, follows: new Set([follow]) });
    expect(ranked.map((e) => e.id)).toEqual([a.id, b.id, c2.id, d.id]);
  });

  it('two notes by one stranger: the higher ranked stays even when older', () => {
    const old = ev({ pubkey: K('c'), created_at: 1 });
    const ranked = rankDiscover({ notes: [c2, old], labels, counts: new Map([[old.id, 5]]), user, follows: new Set() });
    expect(ranked.map((e) => e.id)).toEqual([old.id]);
  });
});

describe('final status', () => {
  const base: FinalStatusInput = { follows: 0, seedMode: true, discover: 0, others: 0, round: 1, people: 10, poolSize: 23, scanned: 10, total: 0, engagements: 0, uniqueAuthors: 0 };
  it.each<[Partial<FinalStatusInput>, string]>([
    [{ follows: 3, discover: 1, others: 0 }, "Adding in newly found — 1 person from your follows' activity"],
    [{ follows: 3, discover: 2, others: 1 }, "Adding in newly found — 2 people from your follows' activity, plus 1 suggested account below"],
    [{ follows: 3, others: 4 }, "4 suggested accounts below — nothing new from your follows' activity yet"],
    [{ follows: 3 }, 'Nothing surfaced yet — follow more people or try again in a moment'],
    [{ people: 0, total: 7, round: 4 }, 'Reached the end of the discovery pool (23 people) — 7 in total'],
    [{ others: 1, round: 2, scanned: 20 }, 'Round 2: 1 new recommendation from 10 more discovery people (20 scanned so far)'],
    [{ others: 0, round: 2, scanned: 20 }, 'Round 2 surfaced nothing new (20 discovery people scanned so far)'],
    [{ seedMode: false, engagements: 1, uniqueAuthors: 2 }, '0 follows produced 1 engagement, surfacing 2 unique authors'],
  ])('%j', (change, text) => {
    expect(finalStatus({ ...base, ...change })).toBe(text);
  });
});

describe('onboarding', () => {
  const on = { flagRead: true, onboarded: false, contacts: 3, target: 10, skipped: false, established: false };
  it.each<[string, Partial<typeof on>, boolean]>([
    ['a new user below the target', {}, true],
    ['flag not read yet', { flagRead: false }, false],
    ['already onboarded', { onboarded: true }, false],
    ['contacts unknown', { contacts: undefined }, false],
    ['at the target', { contacts: 10 }, false],
    ['skipped', { skipped: true }, false],
    ['established', { established: true }, false],
    ['no follows at all', { contacts: 0 }, true],
  ])('%s', (_name, change, active) => {
    expect(isOnboardingActive({ ...on, ...change })).toBe(active);
  });

  const quiet: EstablishedInput = { restoredContacts: null, target: 10, boards: 0, dismissed: 0, pinned: 0, bookmarks: 0 };
  it.each<[string, Partial<EstablishedInput>, boolean]>([
    ['nothing kept', {}, false],
    ['a returning user with a saved board', { boards: 1 }, true],
    ['dismissed notes', { dismissed: 2 }, true],
    ['pinned notes', { pinned: 1 }, true],
    ['bookmarks', { bookmarks: 1 }, true],
    ['restored backup at the target', { restoredContacts: 10 }, true],
    ['restored backup below the target', { restoredContacts: 9 }, false],
  ])('established: %s', (_name, change, yes) => {
    expect(isEstablished({ ...quiet, ...change })).toBe(yes);
  });

  it.each<[string, Record<string, unknown> | null, number | null, boolean]>([
    ['known and over 1 MiB', { picture: 'https://img.example/a.png' }, 1_048_577, true],
    ['exactly 1 MiB', { picture: 'https://img.example/a.png' }, 1_048_576, false],
    ['unknown size is not excluded', { picture: 'https://img.example/a.png' }, null, false],
    ['no picture', {}, 5_000_000, false],
    ['no profile', null, 5_000_000, false],
  ])('picture: %s', (_name, meta, size, excluded) => {
    expect(pictureTooLarge(meta, () => size)).toBe(excluded);
  });

  it('the onboarding list: discovered first, unique id and author, no replies, nobody followed', () => {
    const f = K('f');
    const d1 = ev({ pubkey: K('a') });
    const d2 = ev({ pubkey: K('a') });
    const reply = ev({ pubkey: K('b'), tags: [['e', K('1')]] });
    const s1 = ev({ pubkey: K('b') });
    const s2 = ev({ pubkey: f });
    expect(onboardingList([d1, d2, reply], [s1, s2, d1], new Set([f]), null).map((e) => e.id)).toEqual([d1.id, s1.id]);
    const many = Array.from({ length: 130 }, (_, i) => ev({ pubkey: i.toString(16).padStart(64, '1') }));
    expect(onboardingList(many, [], new Set(), null)).toHaveLength(100);
  });

  it('the shown list: reposts by follows count for the named author, self-reposts skipped, followed authors dropped', () => {
    const f = K('f');
    const stranger = K('5');
    const repost = ev({ pubkey: f, kind: 6, tags: [['e', K('1')], ['p', stranger]] });
    const bySame = ev({ pubkey: stranger });
    const selfRepost = ev({ pubkey: K('c'), kind: 6, tags: [['p', K('c')]] });
    const other = ev({ pubkey: K('d') });
    const out = addToShownList([], [repost, bySame, selfRepost, other, other], new Set([f]));
    // the follow's repost stands for the stranger, so the stranger's own note is not added again
    expect(out.map((e) => e.id)).toEqual([repost.id, other.id]);
    expect(addToShownList(out, [ev({ pubkey: f })], new Set([f])).map((e) => e.id)).toEqual([repost.id, other.id]);
  });
});

describe('find more and loading lines', () => {
  it.each<[number, number, string]>([
    [250, 100, '+100 more suggestions'],
    [101, 100, '+1 more suggestion'],
  ])('ranked %i shown %i', (ranked, shown, title) => {
    const step = findMoreStep(ranked, shown);
    expect(step.kind === 'show-more' && step.notice).toEqual({ title, description: 'Added below — keep scrolling.' });
  });
  it('nothing more ranked asks for a run', () => expect(findMoreStep(100, 100)).toEqual({ kind: 'run' }));
  it.each<[number, boolean, number, string, string]>([
    [3, true, 2, 'Adding in newly found', 'Found 3 new accounts — added to the top.'],
    [1, false, 20, 'Adding in newly found', 'Found 1 new discoveries — added to the grid.'],
    [0, true, 9, 'Discovery complete', 'We’ve scanned all available content. Follow more people to unlock more suggestions.'],
    [0, false, 10, 'Discovery complete', 'We’ve scanned everything available. Try following more people or check back later for new content.'],
  ])('after a run: %i new, onboarding %s, %i follows', (fresh, onboarding, follows, title, description) => {
    expect(findMoreNotice(fresh, onboarding, follows)).toEqual({ title, description });
  });
  it.each([
    [0, 'Finding interesting notes for you…'],
    [4_999, 'Finding interesting notes for you…'],
    [5_000, 'Finding notes your follows replied to or reposted…'],
    [15_000, 'Assembling your discover feed…'],
    [600_000, 'Assembling your discover feed…'],
  ])('%i ms: %s', (ms, line) => expect(loadingLine(ms)).toBe(line));
});

describe('people search input and seeds', () => {
  const pk = K('a');
  it.each<[string, ReturnType<typeof peopleInput>]>([
    ['nsec1abc', { kind: 'refused' }],
    ['my key NSEC1QQQ', { kind: 'refused' }],
    [pk.toUpperCase(), { kind: 'open', pubkey: pk }],
    ['npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m', { kind: 'open', pubkey: SEED_KEYS[0] as string }],
    ['a', { kind: 'none' }],
    ['al', { kind: 'search', text: 'al' }],
    ['npub1broken', { kind: 'search', text: 'npub1broken' }],
  ])('%s', (text, want) => expect(peopleInput(text)).toEqual(want));

  it('ten seeds decode; a broken entry is skipped', () => {
    expect(SEED_KEYS).toHaveLength(10);
    expect(decodeSeeds(['npub1nope', 'npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m'])).toEqual([SEED_KEYS[0]]);
  });
});
