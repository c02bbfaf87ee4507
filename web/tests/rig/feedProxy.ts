// A stand-in for the site's feed proxy ("/rss-proxy.php"): answers by feed
// URL from a table the test fills, the way the real script answers.
import { startStubServer, type StubReply, type StubServer, type StubServerOptions } from './http';

export interface StubFeedItem {
  title?: string;
  description?: string;
  link?: string;
  pubDate?: string;
}

export interface StubFeed {
  title?: string;
  icon?: string;
  items: StubFeedItem[];
}

export interface FeedProxyStub extends StubServer {
  /** The proxy address on loopback. */
  proxyUrl: string;
  /** A feed the proxy serves (items cut to `max`, as the real proxy does). */
  setFeed(feedUrl: string, feed: StubFeed): void;
  /** Any other answer for one feed URL: an error, a non-JSON body, a hang. */
  setReply(feedUrl: string, reply: StubReply): void;
  /** The feed URLs asked for, in order. */
  asked(): Array<{ url: string; max: string | null }>;
}

export const FEED_PROXY_PATH = '/rss-proxy.php';

export async function startFeedProxyStub(options: StubServerOptions = {}): Promise<FeedProxyStub> {
  const server = await startStubServer(options);
  const replies = new Map<string, StubReply | StubFeed>();
  server.route(FEED_PROXY_PATH, (req) => {
    const url = req.query.get('url');
    if (!url) return { status: 400, body: { error: 'Missing url parameter' } };
    const answer = replies.get(url);
    if (answer === undefined) return { status: 502, body: { error: 'Failed to fetch feed' } };
    if ('items' in answer) {
      const rawMax = Number.parseInt(req.query.get('max') ?? '20', 10);
      const max = Math.min(50, Math.max(1, Number.isNaN(rawMax) ? 20 : rawMax));
      const items = answer.items.slice(0, max).map((i) => ({
        title: i.title ?? '',
        description: i.description ?? '',
        link: i.link ?? '',
        pubDate: i.pubDate ?? '',
      }));
      return { body: { title: answer.title ?? '', icon: answer.icon ?? '', items } };
    }
    return answer;
  });
  return {
    ...server,
    proxyUrl: `${server.origin}${FEED_PROXY_PATH}`,
    setFeed: (url, feed) => void replies.set(url, feed),
    setReply: (url, reply) => void replies.set(url, reply),
    asked: () =>
      server.requests
        .filter((r) => r.path === FEED_PROXY_PATH)
        .map((r) => ({ url: r.query.get('url') ?? '', max: r.query.get('max') })),
  };
}
