// Runs a board's extras beside its feed: hashtag notes (additive mode), the
// RSS feeds, and the notes of its people the user does not follow, which go
// into the notes database.
import type { NostrEvent } from '@nostrify/types';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { readBoardFeeds, readSingleFeed } from '../notes';
import { useNostr } from '../relay';
import { useFollows } from '../social';
import { mergeNotesToCache } from '../storage/caches';
import {
  HASHTAG_FRESH_MS,
  NON_FOLLOW_FETCH_MS,
  additiveHashtags,
  appendOlder,
  fetchHashtagNotes,
  hashtagFilter,
  hashtagQueryKey,
  nonFollowFilter,
  nonFollowKeys,
  olderHashtagFilter,
  rssQueryKey,
} from '../feed/extras';
import type { ExtrasBoard } from '../feed/extras';

export interface BoardExtras {
  hashtagNotes: readonly NostrEvent[];
  rssNotes: readonly NostrEvent[];
  /** The board's feeds are being read. */
  rssLoading: boolean;
  /** The status bar's load-more: older hashtag notes, then the feeds again. */
  loadMore(n: number): Promise<void>;
  /** The header's load-more: the feeds again. */
  refetchFeeds(): Promise<void>;
}

const NONE: readonly NostrEvent[] = [];
const fetchedNonFollows = new Set<string>();

const nowSecs = () => Math.floor(Date.now() / 1000);

export function useBoardExtras(board: ExtrasBoard | undefined, pageLimit: number, multiplier: number): BoardExtras {
  const { pool, user } = useNostr();
  const { contacts } = useFollows();
  const client = useQueryClient();
  const id = board?.id ?? '';
  const tags = useMemo(() => (board ? additiveHashtags(board) : []), [board]);
  const urls = board?.rssUrls ?? [];
  const tagKey = hashtagQueryKey(id, tags, multiplier);
  const rssKey = rssQueryKey(id, urls);
  const query = useCallback(
    (filters: Parameters<typeof pool.query>[0], opts: { signal?: AbortSignal }) => pool.query(filters, opts),
    [pool],
  );

  const hashtag = useQuery({
    queryKey: tagKey,
    enabled: !!board && tags.length > 0,
    staleTime: HASHTAG_FRESH_MS,
    queryFn: () => fetchHashtagNotes(query, hashtagFilter(tags, pageLimit, nowSecs(), multiplier), tags),
  });
  const rss = useQuery({
    queryKey: rssKey,
    enabled: !!board && urls.length > 0,
    staleTime: Infinity,
    queryFn: () => readBoardFeeds(urls),
  });

  // People on the board the user does not follow: their notes go to the notes database once per set.
  const strangers = useMemo(
    () => (board ? nonFollowKeys(board, contacts, user?.pubkey ?? null) : []),
    [board, contacts, user?.pubkey],
  );
  useEffect(() => {
    if (!strangers.length) return;
    const key = `${id}|${strangers.join(',')}`;
    if (fetchedNonFollows.has(key)) return;
    fetchedNonFollows.add(key);
    console.log(`[customFeed] Fetching notes for ${strangers.length} non-follow pubkeys`);
    void pool
      .query([nonFollowFilter(strangers, pageLimit)], { signal: AbortSignal.timeout(NON_FOLLOW_FETCH_MS) })
      .then((events) => mergeNotesToCache(events.filter((e) => strangers.includes(e.pubkey))))
      .then((n) => console.log(`[customFeed] Merged ${n} notes from non-follow pubkeys`))
      .catch((err: unknown) => {
        fetchedNonFollows.delete(key);
        console.warn('[customFeed] Failed to fetch non-follow notes:', err);
      });
  }, [id, strangers, pool, pageLimit]);

  const keysRef = useRef({ tagKey, rssKey, tags, urls });
  keysRef.current = { tagKey, rssKey, tags, urls };

  const refetchFeeds = useCallback(async () => {
    const k = keysRef.current;
    if (k.urls.length) await client.refetchQueries({ queryKey: k.rssKey, exact: true });
  }, [client]);

  const loadMore = useCallback(
    async (n: number) => {
      const k = keysRef.current;
      if (k.tags.length) {
        const held = client.getQueryData<NostrEvent[]>(k.tagKey) ?? [];
        const older = await fetchHashtagNotes(query, olderHashtagFilter(k.tags, held, n, nowSecs()), k.tags);
        const next = appendOlder(client.getQueryData<NostrEvent[]>(k.tagKey) ?? held, older);
        client.setQueryData(k.tagKey, next);
      }
      await refetchFeeds();
    },
    [client, query, refetchFeeds],
  );

  return {
    hashtagNotes: board && tags.length ? hashtag.data ?? NONE : NONE,
    rssNotes: board && urls.length ? rss.data ?? NONE : NONE,
    rssLoading: !!board && urls.length > 0 && rss.isFetching,
    loadMore,
    refetchFeeds,
  };
}

export interface SingleFeed {
  notes: readonly NostrEvent[];
  loading: boolean;
  refetch: () => Promise<void>;
}

/** The notes of a standalone RSS tab's feed: read when the tab shows, never stale. */
export function useSingleFeed(feedUrl: string | null): SingleFeed {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: ['rss-notes', feedUrl ?? ''],
    enabled: !!feedUrl,
    staleTime: Infinity,
    queryFn: () => readSingleFeed(feedUrl ?? ''),
  });
  const refetch = useCallback(async () => {
    if (feedUrl) await client.refetchQueries({ queryKey: ['rss-notes', feedUrl], exact: true });
  }, [client, feedUrl]);
  return { notes: feedUrl ? query.data ?? NONE : NONE, loading: !!feedUrl && query.isFetching, refetch };
}
