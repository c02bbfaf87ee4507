// Feed notes: items of a feed turned into kind-1 notes.
import type { NostrEvent } from 'nostr-tools';

/** The public key that marks feed notes. */
export const RSS_PUBKEY = '0000000000000000000000000000000000000000000000000000727373666565';

/** One item of the feed proxy's answer. */
export interface RssItem {
  title: string;
  description: string;
  link: string;
  pubDate: string;
}

/** The feed proxy's answer for one feed. */
export interface RssFeed {
  title: string;
  icon: string;
  items: RssItem[];
}

/** 32-bit FNV-1a over UTF-16 code units, as 8 hexadecimal digits. */
function fnv1a(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

/** The id of the note made from an item of `feedUrl` (stable across reads). */
export function feedNoteId(feedUrl: string, item: Pick<RssItem, 'link' | 'title'>): string {
  const key = `${feedUrl}::${item.link || item.title}`;
  return `rss-${fnv1a(key)}${fnv1a(`${key.length}\u0000${key}`)}`;
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => ESCAPES[c]!);

/** A link usable in a note: http(s), no white space, parseable. */
function usableLink(link: string): string {
  if (!/^https?:\/\//i.test(link) || /\s/.test(link)) return '';
  try {
    new URL(link);
    return link;
  } catch {
    return '';
  }
}

// When the page first saw an undated (or future-dated) item, kept for the page's life.
const firstSeen = new Map<string, number>();
const FUTURE_SLACK_SECONDS = 600;

function itemTime(id: string, pubDate: string, now: number): number {
  // Once an item has taken its first-seen time it keeps it, so it never jumps in the list.
  const known = firstSeen.get(id);
  if (known !== undefined) return known;
  const ms = pubDate ? Date.parse(pubDate) : NaN;
  if (Number.isFinite(ms)) {
    const seconds = Math.floor(ms / 1000);
    if (seconds <= now + FUTURE_SLACK_SECONDS) return seconds;
  }
  firstSeen.set(id, now);
  return now;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** Turns feed items into kind-1 feed notes. */
export function rssItemsToEvents(
  items: readonly RssItem[],
  feedTitle: string,
  feedIcon: string,
  feedUrl: string,
): NostrEvent[] {
  const now = Math.floor(Date.now() / 1000);
  return items.map((raw) => {
    const item = { title: text(raw.title), description: text(raw.description), link: text(raw.link), pubDate: text(raw.pubDate) };
    const id = feedNoteId(feedUrl, item);
    const link = usableLink(item.link);
    const tags: string[][] = [];
    if (link) tags.push(['r', link]);
    tags.push(['feed_name', feedTitle], ['feed_icon', feedIcon]);
    let content = `**${escapeHtml(item.title)}**\n\n${escapeHtml(item.description)}`;
    if (link) content += `\n\n${link}`;
    return { id, pubkey: RSS_PUBKEY, created_at: itemTime(id, item.pubDate, now), kind: 1, tags, content, sig: '' };
  });
}

/** A feed note: the marker key, an "rss-" id and no signature, all three. */
export function isFeedNote(event: Pick<NostrEvent, 'id' | 'pubkey' | 'sig'>): boolean {
  return event.pubkey === RSS_PUBKEY && event.id.startsWith('rss-') && event.sig === '';
}
