// @vitest-environment jsdom
// Parts of the board view through the mounted app against a test relay (and
// the feed proxy stub): the header while feed cards are coming, the empty
// state while the auto-fill looks for undismissed notes, the rendered rows
// after consolidation, and a thread dismissed with its recorded engagement.
import { finalizeEvent } from 'nostr-tools';
import type { NostrEvent } from 'nostr-tools';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
// Loaded once here (transformed for the whole file); each test then loads the modules afresh as a page would.
import '../../src/app/App';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFeedProxyStub, type FeedProxyStub, type RelayOptions, type TestRelay } from '../rig';
import { RSS_PROXY } from '../../src/notes/feedClient';
import { relayForEveryHost } from '../relay/net';
import { boardOfTwo, newPerson, now, openBoardPage, pageLoadSuite, signIn, withoutLayout } from './page';

pageLoadSuite();

/** The window a board of a few people reads at start, in seconds, at the multiplier 1. */
const BOARD_WINDOW = 259_200;

let skP: Uint8Array;
let skQ: Uint8Array;
let P: string;
let Q: string;
let relay: TestRelay;
let proxy: FeedProxyStub;

async function useRelay(options: RelayOptions = {}) {
  relay = await relayForEveryHost(options);
}

beforeAll(async () => {
  withoutLayout();
  proxy = await startFeedProxyStub();
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (input: string | URL, init?: RequestInit) => realFetch(String(input).replace(RSS_PROXY, proxy.proxyUrl), init));
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await proxy.close();
});
beforeEach(() => {
  signIn();
  ({ sk: skP, pk: P } = newPerson());
  ({ sk: skQ, pk: Q } = newPerson());
});

const note = (sk: Uint8Array, created_at: number, content: string, tags: string[][] = [], kind = 1): NostrEvent =>
  finalizeEvent({ kind, created_at, content, tags }, sk);
const cardIds = () => [...document.querySelectorAll('[data-board-card]')].map((el) => el.getAttribute('data-note-id'));
const card = (id: string) => document.querySelector<HTMLElement>(`[data-board-card][data-note-id="${id}"]`)!;
const rows = () => Number(document.querySelector('[data-rows]')?.getAttribute('data-rows'));

async function openBoard(extra: object = {}, stored: Record<string, string> = {}) {
  const page = await openBoardPage(boardOfTwo(P, Q, extra), stored);
  page.release();
  return page;
}

describe('board view parts', () => {
  it('the header says feed cards are coming while its feed loads, then the feed item shows', async () => {
    await useRelay();
    const t = now();
    relay.seed(note(skP, t - 100, 'newest words'), note(skQ, t - 20_000, 'older words'));
    const feed = 'https://slow-blog.example/feed.xml';
    const item = { title: 'A slow feed item', description: '', link: 'https://slow-blog.example/1', pubDate: new Date((t - 5_000) * 1000).toUTCString() };
    proxy.setReply(feed, { delayMs: 2_000, body: { title: 'Slow blog', icon: '', items: [item] } });
    await openBoard({ rssUrls: [feed] });
    await screen.findByText('Filling in RSS feed cards in a moment...');
    await screen.findByText('A slow feed item', {}, { timeout: 15_000 });
    expect(screen.queryByText('Filling in RSS feed cards in a moment...')).toBeNull();
  });

  it('an all-dismissed board says it is finding undismissed notes while the auto-fill pages, then shows them', async () => {
    // The relay cuts every answer at 5 notes and answers a little late: the search takes a few pages.
    await useRelay({ maxLimit: 5, switches: { delayMs: 150 } });
    const t = now();
    const inWindow = [note(skP, t - 100, 'seen one'), note(skQ, t - 200, 'seen two')];
    const olderDismissed = Array.from({ length: 16 }, (_, i) => note(i % 2 ? skP : skQ, t - BOARD_WINDOW - 100 - i * 10, `dismissed ${i}`));
    const unread = note(skP, t - BOARD_WINDOW - 5_000, 'the first unread note');
    relay.seed(...inWindow, ...olderDismissed, unread);
    const dismissed = JSON.stringify([...inWindow, ...olderDismissed].map((e) => e.id));
    await openBoard({}, { 'dismissed-notes': dismissed });
    await screen.findByText('All 2 fetched notes were previously dismissed.');
    expect(screen.getByText('All caught up — no unread notes.')).toBeTruthy();

    fireEvent.click(screen.getByTitle('Load 25 unread notes'));
    await screen.findByText('Finding first undismissed notes…');
    await waitFor(() => expect(cardIds()).toEqual([unread.id]), { timeout: 30_000 });
  });

  it('consolidation shrinks the rendered rows by the blanks it closed in the column', async () => {
    await useRelay();
    const t = now();
    const notes = Array.from({ length: 20 }, (_, i) => note(i % 2 ? skP : skQ, t - 600 - i * 60, `note ${i}`));
    relay.seed(...notes);
    await openBoard({ filterSettings: { columnCount: 1 } });
    await waitFor(() => expect(cardIds()).toHaveLength(8));
    expect(rows()).toBe(8);
    // Five newer notes push the column head down: the rows grow by five.
    const newer = Array.from({ length: 5 }, (_, i) => note(skP, now() - 10 - i, `newer ${i}`));
    relay.seed(...newer);
    fireEvent.click(screen.getByRole('button', { name: 'Load all newer notes' }));
    await waitFor(() => expect(rows()).toBe(13));

    for (const e of notes.slice(0, 3)) fireEvent.click(within(card(e.id)).getByTitle('Dismiss note'));
    await screen.findByText('Consolidate blank spaces (3)');
    fireEvent.click(screen.getByTitle('Consolidate blank spaces'));
    await waitFor(() => expect(rows()).toBe(10));
    expect(cardIds()).toEqual([...newer, ...notes.slice(3, 8)].map((e) => e.id));
  });

  it('dismissing a thread takes its replies and the reactions recorded on it along', async () => {
    await useRelay();
    const t = now();
    const root = note(skP, t - 600, 'the thread starts here');
    const reply = note(skQ, t - 500, 'a reply to it', [['e', root.id, '', 'root'], ['p', P]]);
    const like = note(skQ, t - 400, '+', [['e', root.id], ['p', P], ['k', '1']], 7);
    const other = note(skQ, t - 300, 'something else');
    relay.seed(root, reply, like, other);
    await openBoard();
    await waitFor(() => expect(cardIds()).toEqual(expect.arrayContaining([root.id, reply.id, other.id])));
    // The reaction is collapsed into the root's card.
    expect(cardIds()).not.toContain(like.id);

    fireEvent.click(within(card(root.id)).getByRole('button', { name: 'Dismiss this and all associated notes' }));
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem('sorvaline:soft-dismissed') ?? '[]')).toEqual(expect.arrayContaining([root.id, reply.id, like.id])));
    expect(JSON.parse(sessionStorage.getItem('sorvaline:soft-dismissed') ?? '[]')).not.toContain(other.id);
  });
});
