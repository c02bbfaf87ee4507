// @vitest-environment jsdom
// Media on a note card as a signed-in user meets it, in the mounted app: the
// mirrors of a failed image come from the user's media servers, the media
// mode chosen in the settings reaches the card, and a new title endpoint
// looks the video titles up again.
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { finalizeEvent, generateSecretKey, nip19 } from 'nostr-tools';
import { createQueryClient } from '../../src/app/queryClient';
import { eventQueryKey } from '../../src/app/nip19Route';
import { BUILT_IN_MEDIA_SERVERS } from '../../src/cards';
import { ACTIVE_USER_KEY, BACKUP_CHECKED_LS_PREFIX, STORAGE_KEYS, idbReady, idbRemoveSync, idbSetSync } from '../../src/storage';
import { choose, ME, mountApp, openAdvanced, openMenu, signIn } from './mounted';

// The whole app mounts in each test: on a busy machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

const HASH = 'c'.repeat(64);
const IMAGE = `https://cdn.gone-host.com/${HASH}.png`;

// Two title endpoints, each answering oEmbed lookups with a title of its own (as the site's proxy does).
const TITLES: Record<string, string> = { 'titles-one.net': 'Lecture one', 'titles-two.net': 'Lecture two' };
const titleRequests: string[] = [];
const realFetch = globalThis.fetch;

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(input instanceof Request ? input.url : String(input));
    const title = TITLES[url.hostname];
    if (title === undefined) return realFetch(input, init);
    titleRequests.push(url.hostname);
    return new Response(JSON.stringify({ title, author_name: 'A channel' }), { status: 200, headers: { 'Content-Type': 'application/json' } });
  }) as typeof fetch;
});

afterAll(() => {
  globalThis.fetch = realFetch;
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  for (const key of [STORAGE_KEYS.BLOSSOM_SERVERS, STORAGE_KEYS.ENHANCEMENTS_MODE, STORAGE_KEYS.TITLE_PROXY_TEMPLATE]) idbRemoveSync(key);
});

/** Opens the page of a note holding `content` (its event already fetched). */
async function openNote(content: string): Promise<void> {
  await idbReady;
  idbSetSync(ACTIVE_USER_KEY, ME);
  localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${ME}`, '1');
  signIn();
  const note = finalizeEvent({ kind: 1, created_at: Math.floor(Date.now() / 1000) - 60, tags: [], content }, generateSecretKey());
  const client = createQueryClient();
  client.setQueryData(eventQueryKey(note.id, []), note);
  mountApp(`/${nip19.noteEncode(note.id)}`, client);
}

/** The note's image (decorative: no alt text, so no image role). */
const noteImage = () => document.querySelector<HTMLImageElement>('[data-note-content] img');

describe('media servers', () => {
  it.each([
    ['the user’s own server', ['https://media.mine-server.com/'], `https://media.mine-server.com/${HASH}.png`],
    ['the first built-in server when the user has none', null, `${BUILT_IN_MEDIA_SERVERS[0]}${HASH}.png`],
  ])('a failed image with a content hash loads from %s', async (_name, servers, mirror) => {
    if (servers) idbSetSync(STORAGE_KEYS.BLOSSOM_SERVERS, JSON.stringify(servers));
    await openNote(`look ${IMAGE}`);
    const image = await waitFor(() => {
      const img = noteImage();
      expect(img?.getAttribute('src')).toBe(IMAGE);
      return img as HTMLImageElement;
    });
    fireEvent.error(image);
    await waitFor(() => expect(noteImage()?.getAttribute('src')).toBe(mirror));
  });
});

describe('media mode', () => {
  it.each([
    ['Balanced', () => screen.findByRole('button', { name: 'Click to load image' })],
    ['Text only', () => screen.findByRole('link', { name: IMAGE })],
  ])('the "%s" preset of Throughput Settings reaches an open note\'s image', async (preset, shown) => {
    await openNote(`look ${IMAGE}`);
    await waitFor(() => expect(noteImage()?.getAttribute('src')).toBe(IMAGE));
    choose(await openMenu('Settings'), /^Throughput/);
    fireEvent.click(await screen.findByRole('menuitem', { name: /Customize/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Throughput Settings' });
    fireEvent.click(within(dialog).getByRole('button', { name: preset }));
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await shown()).toBeTruthy();
    expect(noteImage()).toBeNull();
  });
});

describe('video titles', () => {
  it('a new title endpoint saved in the settings looks the title up again', async () => {
    idbSetSync(STORAGE_KEYS.TITLE_PROXY_TEMPLATE, 'https://titles-one.net/t?u={url}');
    await openNote('watch https://www.youtube.com/watch?v=abcdefghijk');
    expect(await screen.findByText('Click to load YouTube — Lecture one')).toBeTruthy();

    const dialog = await openAdvanced();
    fireEvent.click(await within(dialog).findByRole('button', { name: /^Privacy & Network/ }));
    fireEvent.click(await within(dialog).findByRole('button', { name: /^Network Privacy & Proxies/ }));
    fireEvent.change(await within(dialog).findByLabelText('YouTube title proxy'), { target: { value: 'https://titles-two.net/t?u={url}' } });
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Save' }).find((b) => b.closest('div.grid')?.querySelector('#title-proxy')) as HTMLElement);
    await within(dialog).findByText('https://titles-two.net/t?u={url}');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Advanced' })).toBeNull());

    expect(await screen.findByText('Click to load YouTube — Lecture two')).toBeTruthy();
    expect(titleRequests).toEqual(['titles-one.net', 'titles-two.net']);
  });
});
