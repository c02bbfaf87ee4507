// @vitest-environment jsdom
// A standalone RSS tab through the mounted app: its feed is read through the
// site's feed proxy (a stub on loopback) and its items show as cards.
import { cleanup, configure, screen, waitFor } from '@testing-library/react';
// Loaded once here (transformed for the whole file); the test then loads the modules afresh as a page would.
import '../../src/app/App';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startFeedProxyStub, type FeedProxyStub } from '../rig';
import { RSS_PROXY } from '../../src/notes/feedClient';
import { closePageRelays, openPageAt, seedStorage, signIn, withoutLayout } from './page';

// The whole app renders in jsdom here: a step can take a second on a busy machine.
configure({ asyncUtilTimeout: 10_000 });

const FEED = 'https://blog.example/feed.xml';
let stub: FeedProxyStub;

beforeAll(async () => {
  withoutLayout();
  stub = await startFeedProxyStub();
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (input: string | URL, init?: RequestInit) => realFetch(String(input).replace(RSS_PROXY, stub.proxyUrl), init));
  signIn();
});
afterAll(async () => {
  cleanup();
  closePageRelays();
  vi.unstubAllGlobals();
  await stub.close();
});

describe('standalone RSS tab', () => {
  it('reads its feed (20 items asked) and shows the items as cards; a stored column count out of range gives 3 columns', async () => {
    const day = (d: number) => new Date(Date.now() - d * 86_400_000).toUTCString();
    stub.setFeed(FEED, {
      title: 'The Blog',
      items: [
        { title: 'Newest post', link: 'https://blog.example/2', pubDate: day(1) },
        { title: 'Older post', link: 'https://blog.example/1', pubDate: day(3) },
      ],
    });
    await seedStorage({ 'nostr-rss-feeds': JSON.stringify([FEED]), 'sorvaline:default-column-count': '12' });
    sessionStorage.setItem('sorvaline:active-tab', `rss:${FEED}`);
    const { release } = await openPageAt('/');
    release();
    await screen.findByText('Newest post');
    await screen.findByText('Older post');
    await waitFor(() => expect(document.querySelectorAll('[data-board-card]')).toHaveLength(2));
    expect(stub.asked()).toEqual([{ url: FEED, max: '20' }]);
    expect(document.querySelector<HTMLElement>('[data-rows]')?.style.gridTemplateColumns).toBe('repeat(3, minmax(0, 1fr))');
  });
});
