// The page's feed client: asks the site's feed proxy for a feed and turns the
// answer into feed notes. Fetching sits in the entry; the conversion is in rss.
import { rssItemsToEvents, type NostrEvent, type RssFeed, type RssItem } from './rss';
import { errorText } from '../bridge';

/** The site's feed proxy (the same address in the desktop program and on the web). */
export const RSS_PROXY = 'https://sorvalines.app/rss-proxy.php';

const FETCH_TIMEOUT_MS = 15_000;
/** Items asked for when one feed is a board of its own, and per feed of a board. */
export const SINGLE_FEED_ITEMS = 20;
export const BOARD_FEED_ITEMS = 50;

const str = (v: unknown) => (typeof v === 'string' ? v : '');

function hostOf(feedUrl: string): string {
  try {
    return new URL(feedUrl).hostname.replace(/^www\./, '');
  } catch {
    return '';
  }
}

function readItems(value: unknown): RssItem[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((v): v is Record<string, unknown> => typeof v === 'object' && v !== null)
    .map((v) => ({ title: str(v.title), description: str(v.description), link: str(v.link), pubDate: str(v.pubDate) }));
}

/** One feed through the proxy, or null when it cannot be read (the reason goes to the log). */
export async function fetchRssFeed(feedUrl: string, max = SINGLE_FEED_ITEMS): Promise<RssFeed | null> {
  const address = `${RSS_PROXY}?url=${encodeURIComponent(feedUrl)}&max=${max}`;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(new Error(`timed out after ${FETCH_TIMEOUT_MS} ms`)), FETCH_TIMEOUT_MS);
  try {
    const res = await fetch(address, { signal: abort.signal });
    console.log('[rss] Proxy response for', feedUrl, '→ status:', res.status, 'content-type:', res.headers.get('content-type'));
    const body = await res.text();
    console.log('[rss] Raw response for', feedUrl, '→', body.slice(0, 500));
    let data: unknown;
    try {
      data = JSON.parse(body);
    } catch {
      console.warn('[rss] Non-JSON response for', feedUrl);
      return null;
    }
    const obj = typeof data === 'object' && data !== null && !Array.isArray(data) ? (data as Record<string, unknown>) : {};
    if (obj.error !== undefined) {
      console.warn('[rss] Error for', feedUrl, obj.error);
      return null;
    }
    const items = readItems(obj.items);
    if (!res.ok || items.length === 0) return null;
    console.log('[rss] Loaded', items.length, 'items from', feedUrl);
    return { title: str(obj.title) || hostOf(feedUrl), icon: str(obj.icon), items };
  } catch (err) {
    console.warn('[rss] Failed for', feedUrl, abort.signal.aborted ? errorText(abort.signal.reason) : errorText(err));
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** The notes of one feed opened as a board (no notes when it cannot be read). */
export async function readSingleFeed(feedUrl: string): Promise<NostrEvent[]> {
  try {
    const feed = await fetchRssFeed(feedUrl, SINGLE_FEED_ITEMS);
    return feed ? rssItemsToEvents(feed.items, feed.title, feed.icon, feedUrl) : [];
  } catch (err) {
    console.warn('[rss] Failed to fetch', feedUrl, errorText(err));
    return [];
  }
}

/** Every feed of a board at once, each failure ignored, duplicates dropped, newest first. */
export async function readBoardFeeds(feedUrls: readonly string[]): Promise<NostrEvent[]> {
  const answers = await Promise.all(
    feedUrls.map(async (url) => {
      const feed = await fetchRssFeed(url, BOARD_FEED_ITEMS).catch(() => null);
      return feed ? rssItemsToEvents(feed.items, feed.title, feed.icon, url) : [];
    }),
  );
  const seen = new Set<string>();
  const notes: NostrEvent[] = [];
  for (const list of answers) {
    for (const note of list) {
      if (seen.has(note.id)) continue;
      seen.add(note.id);
      notes.push(note);
    }
  }
  return notes.sort((a, b) => b.created_at - a.created_at);
}
