// @vitest-environment jsdom
// What the user stored survives what the board does while page storage is
// still loading: a "/t/<tag>" link opened at start-up, and deletion records.
import { cleanup, configure, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
// Loaded once here (transformed for the whole file); each test then loads the modules afresh as a page would.
import '../../src/app/App';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { FEEDS, TOMBSTONES, openPageAt, rawGet, seedStorage, signIn } from './page';

// The whole app renders in jsdom here: a step can take a second on a busy machine.
configure({ asyncUtilTimeout: 10_000 });

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
  signIn();
});

afterEach(() => {
  cleanup();
  sessionStorage.clear();
  localStorage.removeItem(FEEDS_LEGACY_FRIENDS);
});

const FEEDS_LEGACY_FRIENDS = 'nostr-friends';
const CATS = { id: 'b-cats', title: 'Cats', pubkeys: ['c'.repeat(64)], relays: [], rssUrls: [], hashtags: [] };
const DOGS = { id: 'b-dogs', title: 'Dogs', pubkeys: ['d'.repeat(64)], relays: [], rssUrls: [], hashtags: [] };

/** Follows a link inside the page (the router hears the history change). */
function followLink(path: string): void {
  window.history.pushState(null, '', path);
  window.dispatchEvent(new PopStateEvent('popstate'));
}

describe('tabs at start-up', () => {
  it.each([
    ['no session tab: the stored tab opens once storage is ready', null, 'Cats'],
    ['a session tab stands', 'feed:b-dogs', 'Dogs'],
  ])('%s', async (_name, sessionTab, shown) => {
    await seedStorage({ [FEEDS]: JSON.stringify([CATS, DOGS]), 'sorvaline:active-tab': JSON.stringify('feed:b-cats') });
    if (sessionTab) sessionStorage.setItem('sorvaline:active-tab', sessionTab);
    const { release } = await openPageAt('/');
    release();
    await screen.findByRole('heading', { name: shown });
  });

  it('the legacy friends list becomes boards once; a tab of one of them opens its board', async () => {
    const friend = 'e'.repeat(64);
    await seedStorage({ [FEEDS]: JSON.stringify([CATS]) });
    localStorage.setItem(FEEDS_LEGACY_FRIENDS, JSON.stringify([friend, CATS.pubkeys[0]]));
    sessionStorage.setItem('sorvaline:active-tab', friend);
    const { storage, release } = await openPageAt('/');
    release();
    await waitFor(() => expect(document.querySelector('[data-board-view]')?.getAttribute('data-board')).toMatch(/^npub1/));
    await storage.idbSettled();
    const boards = JSON.parse(String(storage.idbGetSync(FEEDS))) as Array<{ id: string; pubkeys: string[] }>;
    expect(boards.map((b) => b.id)).toEqual(['b-cats', 'migrated-eeeeeeee']);
    expect(storage.idbGetSync(FEEDS_LEGACY_FRIENDS)).toBe('[]');
    expect(localStorage.getItem(FEEDS_LEGACY_FRIENDS)).toBeNull();
  });

  it('a hashtag link says what it did, and opens its board again after another tab was chosen', async () => {
    await seedStorage({ [FEEDS]: JSON.stringify([CATS]) });
    const { release, noticeTitles } = await openPageAt('/t/Rust');
    release();
    await screen.findByRole('heading', { name: '#rust' });
    expect(noticeTitles()).toContain('Sorvaline created / New sorvaline for #rust');
    await userEvent.click(within(screen.getByRole('navigation', { name: 'Tabs' })).getByText('Cats'));
    await screen.findByRole('heading', { name: 'Cats' });
    followLink('/t/rust');
    await screen.findByRole('heading', { name: '#rust' });
    expect(noticeTitles()).toContain('Opened #rust');
    expect(window.location.pathname).toBe('/');
  });
});

describe('start-up with stored boards', () => {
  it('a "/t/<tag>" link opened while storage loads adds its board to the stored ones; a later removal keeps the stored deletion records', async () => {
    const stored = [CATS, DOGS];
    const removedLongAgo = Math.floor(Date.now() / 1000) - 86_400;
    await seedStorage({ [FEEDS]: JSON.stringify(stored), [TOMBSTONES]: JSON.stringify({ [FEEDS]: { 'b-old': removedLongAgo } }) });

    const { storage, release } = await openPageAt('/t/Rust');
    await screen.findByRole('navigation', { name: 'Tabs' });
    expect(storage.idbIsReady()).toBe(false);
    release();
    await storage.idbReady;
    await storage.idbSettled();
    const tablist = await screen.findByRole('navigation', { name: 'Tabs' });
    await within(tablist).findByText('Cats');
    expect(within(tablist).getByText('Dogs')).toBeTruthy();
    await storage.idbSettled();
    await waitFor(async () => {
      const ids = (JSON.parse(String(await rawGet(FEEDS))) as Array<{ id: string; title: string }>).map((b) => b.title);
      expect(ids).toEqual(['Cats', 'Dogs', '#rust']);
    });
    expect(screen.getByRole('heading', { name: '#rust' })).toBeTruthy();

    // The user removes the hashtag board: its record joins the stored ones.
    await userEvent.click(screen.getByRole('button', { name: 'Remove sorvaline' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Remove' }));
    await storage.idbSettled();
    await waitFor(async () => {
      const map = JSON.parse(String(await rawGet(TOMBSTONES))) as Record<string, Record<string, number>>;
      expect(Object.keys(map[FEEDS] ?? {})).toHaveLength(2);
      expect(map[FEEDS]?.['b-old']).toBe(removedLongAgo);
    });
  });
});
