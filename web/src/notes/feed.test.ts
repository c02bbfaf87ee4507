import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startFeedProxyStub, type FeedProxyStub } from '../../tests/rig';
import { RSS_PUBKEY, isFeedNote, rssItemsToEvents, type RssItem } from './rss';
import { RSS_PROXY, fetchRssFeed, readBoardFeeds, readSingleFeed } from './feedClient';

const item = (fields: Partial<RssItem> = {}): RssItem => ({ title: 'T', description: 'D', link: 'https://blog.example/1', pubDate: 'Tue, 10 Jun 2025 04:00:00 GMT', ...fields });
const FEED = 'https://blog.example/feed.xml';
const OTHER = 'https://other.example/rss';

describe('feed notes', () => {
  it('makes a kind-1 note with the marker key, tags, content and no signature', () => {
    const [note] = rssItemsToEvents([item()], 'Blog', 'data:image/png;base64,AA==', FEED);
    expect(note).toEqual({
      id: expect.stringMatching(/^rss-[0-9a-f]{16}$/),
      pubkey: RSS_PUBKEY,
      created_at: Date.UTC(2025, 5, 10, 4) / 1000,
      kind: 1,
      tags: [['r', 'https://blog.example/1'], ['feed_name', 'Blog'], ['feed_icon', 'data:image/png;base64,AA==']],
      content: '**T**\n\nD\n\nhttps://blog.example/1',
      sig: '',
    });
  });

  it('keeps ids stable per feed and item, distinct across feeds and items', () => {
    const id = (feed: string, fields: Partial<RssItem>) => rssItemsToEvents([item(fields)], '', '', feed)[0]!.id;
    expect(id(FEED, {})).toBe(id(FEED, { title: 'changed', pubDate: '' }));
    expect(id(FEED, {})).not.toBe(id(OTHER, {}));
    expect(id(FEED, {})).not.toBe(id(FEED, { link: 'https://blog.example/2' }));
    expect(id(FEED, { link: '', title: 'A' })).toBe(id(FEED, { link: '', title: 'A', description: 'x' }));
    expect(id(FEED, { link: '', title: 'A' })).not.toBe(id(FEED, { link: '', title: 'B' }));
  });

  it('shows markup and ampersands as text, and drops links that are not plain http(s)', () => {
    const [note] = rssItemsToEvents([item({ title: `<b>Tom & "Jerry"</b>`, description: `it's <script>x</script>` })], '', '', FEED);
    expect(note!.content).toBe('**&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;**\n\nit&#39;s &lt;script&gt;x&lt;/script&gt;\n\nhttps://blog.example/1');
    for (const link of ['javascript:alert(1)', 'https://x.example/a b', 'data:text/html,hi', 'ftp://x.example/', 'https://x.example/\n']) {
      const [bad] = rssItemsToEvents([item({ link })], 'F', '', FEED);
      expect(bad!.tags, link).toEqual([['feed_name', 'F'], ['feed_icon', '']]);
      expect(bad!.content, link).toBe('**T**\n\nD');
      expect(bad!.id).not.toBe(rssItemsToEvents([item({ link: '' })], '', '', FEED)[0]!.id);
    }
  });

  it('gives undated and far-future items the time they were first seen, for the page life', () => {
    vi.useFakeTimers({ now: Date.UTC(2030, 0, 1) });
    try {
      const now = Date.UTC(2030, 0, 1) / 1000;
      const times = () =>
        rssItemsToEvents(
          [
            item({ link: 'https://x/undated', pubDate: '' }),
            item({ link: 'https://x/garbage', pubDate: 'yesterday-ish' }),
            item({ link: 'https://x/future', pubDate: new Date((now + 601) * 1000).toUTCString() }),
            item({ link: 'https://x/soon', pubDate: new Date((now + 600) * 1000).toUTCString() }),
            item({ link: 'https://x/atom', pubDate: '2029-12-31T23:00:00Z' }),
          ],
          '', '', FEED,
        ).map((n) => n.created_at);
      expect(times()).toEqual([now, now, now, now + 600, now - 3600]);
      vi.setSystemTime(Date.UTC(2030, 0, 2));
      expect(times()).toEqual([now, now, now, now + 600, now - 3600]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a feed note', { id: 'rss-0011223344556677', pubkey: RSS_PUBKEY, sig: '' }, true],
    ['a signed event posing with the marker key', { id: 'rss-0011223344556677', pubkey: RSS_PUBKEY, sig: 'ab'.repeat(64) }, false],
    ['a relay event with the marker key', { id: 'ab'.repeat(32), pubkey: RSS_PUBKEY, sig: '' }, false],
    ['another key', { id: 'rss-0011223344556677', pubkey: 'ab'.repeat(32), sig: '' }, false],
  ])('isFeedNote: %s', (_name, e, want) => {
    expect(isFeedNote(e)).toBe(want);
  });
});

describe('feed client', () => {
  let stub: FeedProxyStub;
  const logs: string[] = [];
  beforeAll(async () => {
    stub = await startFeedProxyStub();
    const realFetch = globalThis.fetch;
    vi.stubGlobal('fetch', (input: string | URL, init?: RequestInit) =>
      realFetch(String(input).replace(RSS_PROXY, stub.proxyUrl), init),
    );
    for (const level of ['log', 'warn'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logs.push(`${level} ${args.join(' ')}`));
    }
  });
  afterAll(async () => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    await stub.close();
  });
  afterEach(() => {
    logs.length = 0;
  });

  it('asks the proxy with url and max, logs, and falls back to the host for the title', async () => {
    stub.setFeed('https://www.news.example/feed', { items: [{ title: 'A', link: 'https://news.example/a' }] });
    const feed = await fetchRssFeed('https://www.news.example/feed');
    expect(feed).toEqual({ title: 'news.example', icon: '', items: [{ title: 'A', description: '', link: 'https://news.example/a', pubDate: '' }] });
    expect(stub.asked().at(-1)).toEqual({ url: 'https://www.news.example/feed', max: '20' });
    expect(logs[0]).toMatch(/^log \[rss\] Proxy response for https:\/\/www.news.example\/feed → status: 200 content-type: application\/json/);
    expect(logs[1]).toMatch(/^log \[rss\] Raw response for https:\/\/www.news.example\/feed → \{"title"/);
    expect(logs[2]).toBe('log [rss] Loaded 1 items from https://www.news.example/feed');
  });

  it.each([
    ['an empty item list', { body: { title: 'x', icon: '', items: [] } }, null],
    ['a body that is not JSON', { body: '<html>oops</html>' }, 'warn [rss] Non-JSON response for'],
    ['an error answer', { status: 502, body: { error: 'Invalid XML' } }, 'warn [rss] Error for https://bad.example/f Invalid XML'],
    ['a failing status without error', { status: 500, body: { items: [{ title: 'x' }] } }, null],
    ['a cut connection', { destroy: true }, 'warn [rss] Failed for'],
  ])('answers null for %s', async (_name, reply, logged) => {
    stub.setReply('https://bad.example/f', reply);
    expect(await fetchRssFeed('https://bad.example/f')).toBeNull();
    if (logged) expect(logs.some((l) => l.startsWith(logged))).toBe(true);
  });

  it('gives up after 15 seconds', async () => {
    stub.setReply('https://slow.example/f', { hang: true });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const pending = fetchRssFeed('https://slow.example/f');
      await vi.advanceTimersByTimeAsync(14_999);
      expect(logs.some((l) => l.includes('Failed for'))).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await pending).toBeNull();
      expect(logs.at(-1)).toBe('warn [rss] Failed for https://slow.example/f timed out after 15000 ms');
    } finally {
      vi.useRealTimers();
    }
  });

  it('reads a board: every feed at 50 items, failures ignored, duplicates dropped, newest first', async () => {
    stub.setFeed('https://one.example/f', {
      title: 'One',
      items: [
        { title: 'old', link: 'https://one.example/old', pubDate: '2024-01-01T00:00:00Z' },
        { title: 'new', link: 'https://one.example/new', pubDate: '2024-03-01T00:00:00Z' },
        { title: 'new again', link: 'https://one.example/new', pubDate: '2024-03-01T00:00:00Z' },
      ],
    });
    stub.setFeed('https://two.example/f', { title: 'Two', items: [{ title: 'mid', link: 'https://one.example/new', pubDate: '2024-02-01T00:00:00Z' }] });
    stub.setReply('https://down.example/f', { status: 502, body: { error: 'Failed to fetch feed' } });
    const notes = await readBoardFeeds(['https://one.example/f', 'https://down.example/f', 'https://two.example/f']);
    expect(notes.map((n) => n.content.split('\n')[0])).toEqual(['**new**', '**mid**', '**old**']);
    expect(notes.map((n) => n.tags[1])).toEqual([['feed_name', 'One'], ['feed_name', 'Two'], ['feed_name', 'One']]);
    expect(stub.asked().slice(-3).map((a) => a.max)).toEqual(['50', '50', '50']);
    expect(await readSingleFeed('https://down.example/f')).toEqual([]);
    expect((await readSingleFeed('https://two.example/f')).map((n) => n.kind)).toEqual([1]);
    expect(stub.asked().at(-1)!.max).toBe('20');
  });
});
