// @vitest-environment jsdom
// A board's feed through the mounted app against a test relay: the notes of
// its first window, the reads at start-up, paging to the beginning, notes the
// cards looked up reaching the board's filters, and the dismissed count of a
// page that found only dismissed notes.
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { Filter, NostrEvent } from 'nostr-tools';
import { fireEvent, screen, waitFor } from '@testing-library/react';
// Loaded once here (transformed for the whole file); each test then loads the modules afresh as a page would.
import '../../src/app/App';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { RelayOptions, TestRelay } from '../rig';
import { relayForEveryHost } from '../relay/net';
import { FEEDS, boardOfTwo, newPerson, now, openBoardPage, openPageAt, pageLoadSuite, seedStorage, signIn, withoutLayout } from './page';
import { PAGE_BUDGET_MS } from '../../src/feed/pager';
import { BATCH_MS, DEEP_RETRY_DELAY_MS } from '../../src/lookups/parents';

// The board's first window read (its first ask, then the ask for the newest
// minutes), then a batch of parent look-ups and its one retry: the longest the
// product takes before a note's parent is known.
const PARENTS_KNOWN_MS = Math.max(PAGE_BUDGET_MS, 6_000) + 8_000 + 2 * BATCH_MS + DEEP_RETRY_DELAY_MS;

pageLoadSuite();

/** The window a board of a few people reads at start, in seconds, at the multiplier 1. */
const BOARD_WINDOW = 259_200;
/** The window of a standalone relay tab. */
const RELAY_TAB_WINDOW = 600;

// New people for every test: a page of an earlier test may still ask for its own.
let skP: Uint8Array;
let skQ: Uint8Array;
let skR: Uint8Array;
let P: string;
let Q: string;
let relay: TestRelay;

async function useRelay(options: RelayOptions = {}) {
  relay = await relayForEveryHost(options);
}

beforeAll(withoutLayout);
beforeEach(() => {
  signIn();
  ({ sk: skP, pk: P } = newPerson());
  ({ sk: skQ, pk: Q } = newPerson());
  skR = generateSecretKey();
});

const note = (sk: Uint8Array, created_at: number, content: string, tags: string[][] = [], kind = 1): NostrEvent =>
  finalizeEvent({ kind, created_at, content, tags }, sk);

/** The filters of every REQ the relay received. */
const requested = (): Filter[] =>
  relay.received.flatMap((m) => (Array.isArray(m.message) && m.message[0] === 'REQ' ? (m.message.slice(2) as Filter[]) : []));
/** The board's window reads (the first query of a window asks the range limit). */
const windowReads = () => requested().filter((f) => f.authors?.includes(P) && f.limit === 500 && f.since !== undefined && f.since > 0);

const cardIds = () => [...document.querySelectorAll('[data-board-card]')].map((el) => el.getAttribute('data-note-id'));
const feedMessage = () => document.querySelector('[data-feed-message]')?.textContent ?? '';
const counts = () => document.querySelector('[data-counts]')?.textContent ?? '';

const board = (filterSettings?: object) => boardOfTwo(P, Q, filterSettings ? { filterSettings } : {});

async function openBoard(stored: Record<string, string> = {}, filterSettings?: object, owner?: string) {
  const page = await openBoardPage(board(filterSettings), stored, owner);
  page.release();
  return page;
}

describe('a board of people', () => {
  it('keeps the oldest note its first window read while the clock moves past its time', async () => {
    await useRelay();
    const t = now();
    // Seconds inside the window the page is about to read.
    const oldest = note(skP, t - BOARD_WINDOW + 8, 'the oldest note of the window');
    const recent = note(skQ, t - 100, 'a recent note');
    relay.seed(oldest, recent);
    await openBoard();
    await waitFor(() => expect(windowReads().length).toBeGreaterThan(0));
    // The page asked from before the oldest note: it belongs to the window.
    expect(windowReads()[0]!.since).toBeLessThanOrEqual(oldest.created_at);
    await waitFor(() => expect(cardIds()).toEqual([recent.id, oldest.id]));

    // Once the note is older than the window counted from now, a newer note
    // arriving assembles the board again: the note read with the window stays.
    await waitFor(() => expect(now() - BOARD_WINDOW).toBeGreaterThan(oldest.created_at), { timeout: 15_000 });
    const newest = note(skP, now() - 5, 'a newer note');
    relay.seed(newest);
    fireEvent.click(screen.getByRole('button', { name: 'Load all newer notes' }));
    await waitFor(() => expect(cardIds()).toContain(newest.id));
    expect(cardIds()).toEqual([newest.id, recent.id, oldest.id]);
  });

  it('reads its window once at start-up when the follow list arrives during the read', async () => {
    await useRelay();
    const skU = generateSecretKey();
    const U = getPublicKey(skU);
    const followed = getPublicKey(generateSecretKey());
    signIn(U);
    const t = now();
    relay.seed(note(skU, t - 3_000, '', [['p', followed]], 3), note(skP, t - 100, 'a note of P'), note(skQ, t - 200, 'a note of Q'));
    // The follow list and the window arrive late, the list while the window is still read.
    relay.switches.delayMs = 1_500;
    await openBoard({}, undefined, U);
    // The follow list has arrived: the page asks for the followed people's relay lists.
    await waitFor(() => expect(requested().some((f) => f.kinds?.includes(10002) && f.authors?.includes(followed))).toBe(true), { timeout: 20_000 });
    await waitFor(() => expect(counts()).toMatch(/Visible 2/), { timeout: 20_000 });
    expect(new Set(windowReads().map((f) => f.since)).size).toBe(1);
  });

  it('paging to the beginning says so once; asking again there raises no "Only 0 more notes" notice', async () => {
    await useRelay();
    const t = now();
    const inWindow = [note(skP, t - 100, 'recent one'), note(skQ, t - 200, 'recent two')];
    const older = [1, 2, 3].map((i) => note(i % 2 ? skP : skQ, t - BOARD_WINDOW - 1_000 * i, `older ${i}`));
    relay.seed(...inWindow, ...older);
    const page = await openBoard();
    await waitFor(() => expect(cardIds()).toHaveLength(2));
    const more = () => fireEvent.click(screen.getByTitle('Load 25 unread notes'));

    more();
    await waitFor(() => expect(cardIds()).toHaveLength(5));
    await waitFor(() => expect(page.noticeTitles()).toContain('Only 3 more notes available'));
    more();
    await waitFor(() => expect(feedMessage()).toBe('No more notes — you reached the beginning'));
    // The auto-fill decides in the render that shows the message.
    await waitFor(() => expect(counts()).toMatch(/Visible 5/));
    expect(page.noticeTitles().filter((t) => t.startsWith('Only '))).toEqual(['Only 3 more notes available']);
  });
});

describe('notes the cards looked up reach the tab', () => {
  it('a parent holding the hidden text hides its reply; a reaction to a video stays while reactions are hidden in loose mode', async () => {
    await useRelay();
    const skU = generateSecretKey();
    const U = getPublicKey(skU);
    signIn(U);
    const t = now();
    const video = note(skR, t - 5_000, 'watch this https://media.example/clip.mp4');
    const text = note(skR, t - 5_100, 'just some words');
    const parent = note(skR, t - 5_200, 'the secret phrase is in here');
    const replyToVideo = note(skP, t - 100, 'nice clip', [['e', video.id, '', 'root'], ['p', video.pubkey]]);
    const replyToParent = note(skP, t - 200, 'agreed', [['e', parent.id, '', 'root'], ['p', parent.pubkey]]);
    const plain = note(skP, t - 300, 'plain words of P');
    const likeVideo = note(skQ, t - 400, '+', [['e', video.id], ['p', video.pubkey], ['k', '1']], 7);
    const likeText = note(skQ, t - 500, '+', [['e', text.id], ['p', text.pubkey], ['k', '1']], 7);
    const follows = note(skU, t - 3_000, '', [['p', P], ['p', Q]], 3);
    relay.seed(follows, video, text, parent, replyToVideo, replyToParent, plain, likeVideo, likeText);
    const filters = { 'all-follows': { kindFilters: ['reactions'], filterMode: 'any', hideExactText: 'secret phrase' } };
    // A returning user (a board of their own): onboarding does not take over the page.
    await seedStorage({ 'sorvaline:tab-filters': JSON.stringify(filters), [FEEDS]: JSON.stringify([board()]) }, U);
    sessionStorage.setItem('sorvaline:active-tab', 'all-follows');
    const page = await openPageAt('/');
    page.release();

    // Once the replies' parents are found: the reaction to the video is judged a
    // video, the reply under the hidden text goes.
    await waitFor(() => expect(cardIds()).toContain(likeVideo.id), { timeout: PARENTS_KNOWN_MS });
    await waitFor(() => expect(cardIds()).not.toContain(replyToParent.id));
    expect(cardIds()).toEqual(expect.arrayContaining([replyToVideo.id, plain.id]));
    // Its target was never found: a reaction judged by an unknown target goes while reactions are hidden.
    expect(cardIds()).not.toContain(likeText.id);
  }, PARENTS_KNOWN_MS + 30_000);
});

describe('dismissed notes while paging', () => {
  it('a page that found only dismissed notes counts them as dismissed', async () => {
    // The relay cuts every answer at 5 notes: three rounds of a page bring only dismissed notes.
    await useRelay({ maxLimit: 5 });
    const t = now();
    const fresh = [note(skP, t - 60, 'fresh one'), note(skP, t - 120, 'fresh two')];
    const dismissed = Array.from({ length: 30 }, (_, i) => note(skQ, t - RELAY_TAB_WINDOW - 1_000 - 10 * i, `dismissed ${i}`));
    relay.seed(...fresh, ...dismissed);
    const tab = 'wss://tab-relay.example';
    await seedStorage({ 'nostr-browse-relays': JSON.stringify([tab]), 'dismissed-notes': JSON.stringify(dismissed.map((e) => e.id)) });
    sessionStorage.setItem('sorvaline:active-tab', tab);
    const page = await openPageAt('/');
    page.release();
    await waitFor(() => expect(cardIds()).toEqual(fresh.map((e) => e.id)));

    fireEvent.click(screen.getByTitle('Load 25 unread notes'));
    await waitFor(() => expect(feedMessage()).toMatch(/^No unread notes in that span/));
    const m = /\((\d+) dismissed, (\d+) filtered\)/.exec(feedMessage());
    expect(Number(m?.[1])).toBeGreaterThan(0);
    expect(m?.[2]).toBe('0');
  });
});
