// What a board fetches beside its own feed: notes for its hashtags from the
// whole network, its RSS feeds, and notes of people on it the user does not
// follow. The pure parts (filters, the spam rule, which keys) live here; the
// hook that runs them is useBoardExtras.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { hashtagRelation } from '../notes';
import { DEFAULT_QUERY_KINDS, FEED_KINDS } from './constants';
import { mergeNotes } from './merge';

export const HASHTAG_FETCH_MS = 15_000;
export const HASHTAG_FRESH_MS = 60_000;
export const HASHTAG_SPAN_SECONDS = 7 * 86_400;
export const NON_FOLLOW_FETCH_MS = 15_000;

export interface ExtrasBoard {
  id: string;
  hashtags: readonly string[];
  hashtagMode?: string;
  rssUrls: readonly string[];
  pubkeys: readonly string[];
  sourceScope?: string;
}

/** The board's hashtags as queries use them: only in additive mode, without "#", lower-cased, no empties. */
export function additiveHashtags(board: Pick<ExtrasBoard, 'hashtags' | 'hashtagMode'>): string[] {
  if (board.hashtagMode === 'subtractive') return [];
  const out: string[] = [];
  for (const t of board.hashtags) {
    const tag = t.replace(/^#/, '').trim().toLowerCase();
    if (tag && !out.includes(tag)) out.push(tag);
  }
  return out;
}

export function hashtagQueryKey(boardId: string, tags: readonly string[], multiplier: number): unknown[] {
  return ['hashtag-feed', boardId, tags.join(','), multiplier];
}

export function rssQueryKey(boardId: string, urls: readonly string[]): unknown[] {
  return ['custom-feed-rss', boardId, urls.join(',')];
}

/** The recent hashtag filter: the last 7 days × multiplier. */
export function hashtagFilter(tags: readonly string[], limit: number, now: number, multiplier: number): NostrFilter {
  const m = Number.isFinite(multiplier) && multiplier > 0 ? multiplier : 1;
  return { kinds: [...DEFAULT_QUERY_KINDS], '#t': [...tags], limit, since: Math.max(0, Math.floor(now - HASHTAG_SPAN_SECONDS * m)) };
}

/** The filter for `n` hashtag notes before the oldest one held (before now when none is). */
export function olderHashtagFilter(tags: readonly string[], held: readonly NostrEvent[], n: number, now: number): NostrFilter {
  let oldest = Infinity;
  for (const e of held) if (e.created_at < oldest) oldest = e.created_at;
  const until = (oldest === Infinity ? now : oldest) - 1;
  return { kinds: [...DEFAULT_QUERY_KINDS], '#t': [...tags], since: 0, until: Math.max(0, until), limit: Math.max(1, n) };
}

/**
 * A hashtag note stays when it carries one of the board's hashtags other than
 * as a spam tagging (one tag among several, unused in the text). Only the
 * hashtags the note relates to are judged: a note that carries none of them
 * (a relay that ignored the tag filter) does not stay.
 */
export function keepHashtagNote(e: NostrEvent, tags: readonly string[]): boolean {
  for (const t of tags) {
    const r = hashtagRelation(e, t);
    if (r === 'match' || r === 'tagged-only') return true;
  }
  return false;
}

export type QueryFn = (filters: NostrFilter[], opts: { signal?: AbortSignal }) => Promise<NostrEvent[]>;

/** One hashtag query within its budget; kept notes merged newest first, a failure gives nothing. */
export async function fetchHashtagNotes(
  query: QueryFn,
  filter: NostrFilter,
  tags: readonly string[],
  log: (line: string, err?: unknown) => void = (l, e) => console.warn(l, e),
): Promise<NostrEvent[]> {
  try {
    const events = await query([filter], { signal: AbortSignal.timeout(HASHTAG_FETCH_MS) });
    return [...mergeNotes([], events.filter((e) => typeof e?.id === 'string' && keepHashtagNote(e, tags)))];
  } catch (err) {
    log('[hashtagFetch] Query failed:', err);
    return [];
  }
}

/** Appends what is not held yet (the held list stays in its order; new ones after it, newest first). */
export function appendOlder(held: readonly NostrEvent[], incoming: readonly NostrEvent[]): NostrEvent[] {
  const ids = new Set(held.map((e) => e.id));
  const fresh = mergeNotes([], incoming.filter((e) => !ids.has(e.id)));
  return fresh.length ? [...held, ...fresh] : (held as NostrEvent[]);
}

/** The board's people the user does not follow (valid keys, lower-cased, each once). */
export function nonFollowKeys(board: Pick<ExtrasBoard, 'pubkeys' | 'sourceScope'>, contacts: readonly string[] | undefined, user: string | null): string[] {
  if (board.sourceScope && board.sourceScope !== 'some-follows') return [];
  if (!contacts) return [];
  const follows = new Set(contacts.map((c) => c.toLowerCase()));
  if (user) follows.add(user);
  const out: string[] = [];
  for (const k of board.pubkeys) {
    const key = k.toLowerCase();
    if (!/^[0-9a-f]{64}$/.test(key) || follows.has(key) || out.includes(key)) continue;
    out.push(key);
  }
  return out;
}

export function nonFollowFilter(keys: readonly string[], limit: number): NostrFilter {
  return { kinds: [...FEED_KINDS], authors: [...keys], limit };
}
