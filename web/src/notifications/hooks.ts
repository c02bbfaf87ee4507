// The hooks of the two tabs: last-seen times, unread counts, the list with
// its pages, zap checks and the notes the items point at.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { keepPreviousData, useInfiniteQuery, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import type { NostrEvent } from 'nostr-tools';
import { ANON_IDS_EVENT, readAnonIds } from '../compose';
import { useNostr } from '../relay';
import { useMutes } from '../social';
import { STORAGE_KEYS, idbGet, idbGetSync, idbReady, useStoredValue } from '../storage';
import { lookupEvent } from '../threads';
import { receiptSigners } from '../zaps';
import { fetchNotificationCount, fetchNotificationPage, fetchReplyCount, pageReads, prefetchNotes, refreshFirstPage } from './fetch';
import {
  COUNT_REFRESH_MS,
  FIRST_CURSORS,
  IDLE_FALLBACK_MS,
  IDLE_LIMIT_MS,
  LIST_FRESH_MS,
  LIST_KEPT_MS,
  TARGET_FRESH_MS,
  TARGET_RETRY_DELAYS,
  listRetryDelay,
  mergeItems,
  missingTargets,
  targetRetryDelay,
  toItem,
  zapView,
  type AnonymousIds,
  type FilterCursor,
  type NotificationItem,
  type Page,
  type ZapView,
} from './model';

const nowSeconds = () => Math.floor(Date.now() / 1000);

/** True once the page has been idle (idle callback with a 5 s limit, else 3 s). */
export function useIdleStart(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    const w = window as Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number; cancelIdleCallback?: (h: number) => void };
    if (w.requestIdleCallback) {
      const h = w.requestIdleCallback(() => setReady(true), { timeout: IDLE_LIMIT_MS });
      return () => w.cancelIdleCallback?.(h);
    }
    const t = setTimeout(() => setReady(true), IDLE_FALLBACK_MS);
    return () => clearTimeout(t);
  }, []);
  return ready;
}

export type SeenTab = 'notifications' | 'replies';

const SEEN_KEYS: Record<SeenTab, string> = {
  notifications: STORAGE_KEYS.NOTIFICATIONS_LAST_SEEN,
  replies: STORAGE_KEYS.REPLIES_LAST_SEEN,
};

/** The stored time, once the store has answered: 0 when none is stored. */
async function storedSeconds(key: string): Promise<number> {
  await idbReady;
  const text = idbGetSync(key) ?? (await idbGet(key));
  const n = text === null ? 0 : Number(JSON.parse(text));
  return Number.isFinite(n) ? n : 0;
}

/**
 * The stored last-seen time of a tab; set to now the first time a user is
 * signed in and it is 0. The store is asked first, so a value that has not
 * been read yet is never taken for 0 and overwritten.
 */
export function useLastSeen(tab: SeenTab): [number, () => void] {
  const { user } = useNostr();
  const [raw, setRaw] = useStoredValue<number>(SEEN_KEYS[tab], 0);
  const value = typeof raw === 'number' && Number.isFinite(raw) ? raw : 0;
  const signedIn = !!user;
  useEffect(() => {
    if (!signedIn || value !== 0) return;
    let live = true;
    storedSeconds(SEEN_KEYS[tab])
      .catch(() => 0)
      .then((stored) => {
        if (live) setRaw(stored > 0 ? stored : nowSeconds());
      });
    return () => {
      live = false;
    };
  }, [signedIn, value, tab, setRaw]);
  const markSeen = useCallback(() => setRaw(nowSeconds()), [setRaw]);
  return [value, markSeen];
}

export function useMutedSet(): { muted: ReadonlySet<string>; key: string } {
  const { mutedPubkeys } = useMutes();
  return useMemo(() => ({ muted: new Set(mutedPubkeys), key: [...mutedPubkeys].sort().join(',') }), [mutedPubkeys]);
}

export const notificationCountKey = (user: string | null, since: number, mutedKey: string) => ['notification-count', user, since, mutedKey];
export const replyCountKey = (user: string | null, since: number, mutedKey: string) => ['reply-count', user, since, mutedKey];

/** Refreshes the notification badge (autofetch calls this every second tick). */
export function refreshNotificationCount(client: QueryClient): Promise<void> {
  return client.invalidateQueries({ queryKey: ['notification-count'] });
}

/** Refetches the list from the top (choosing the active Notifications or Replies tab again). */
export function refreshNotificationList(client: QueryClient): Promise<void> {
  return client.refetchQueries({ queryKey: ['notifications'], type: 'active' });
}

/** The unread count of a tab and its `markSeen`. */
export function useUnreadCount(tab: SeenTab): { count: number | undefined; markSeen: () => void } {
  const { user, pool } = useNostr();
  const pubkey = user?.pubkey ?? null;
  const idle = useIdleStart();
  const [since, markSeen] = useLastSeen(tab);
  const { muted, key } = useMutedSet();
  const query = useQuery({
    queryKey: tab === 'notifications' ? notificationCountKey(pubkey, since, key) : replyCountKey(pubkey, since, key),
    queryFn: ({ signal }) => {
      const input = { user: pubkey!, since, muted };
      return tab === 'notifications' ? fetchNotificationCount(pool, input, signal) : fetchReplyCount(pool, input, signal);
    },
    enabled: idle && !!pubkey && since > 0,
    staleTime: COUNT_REFRESH_MS,
    refetchInterval: COUNT_REFRESH_MS,
    refetchIntervalInBackground: false,
    refetchOnWindowFocus: false,
    retry: false,
    placeholderData: keepPreviousData,
  });
  return { count: query.data, markSeen };
}

/** The user's anonymous identities and notes, kept current. */
export function useAnonIds(): AnonymousIds {
  const [ids, setIds] = useState<AnonymousIds>(() => safeAnonIds());
  useEffect(() => {
    const on = () => setIds(safeAnonIds());
    window.addEventListener(ANON_IDS_EVENT, on);
    return () => window.removeEventListener(ANON_IDS_EVENT, on);
  }, []);
  return ids;
}

function safeAnonIds(): AnonymousIds {
  try {
    return readAnonIds();
  } catch {
    return { pubkeys: [], eventIds: [] };
  }
}

export interface NotificationList {
  notifications: NotificationItem[];
  loadMore: () => Promise<void>;
  loadNewer: () => Promise<void>;
  hasMore: boolean;
  newestTimestamp: number | null;
  lastCheckedAt: number | null;
  isLoading: boolean;
  isFetching: boolean;
  error: string | null;
}

/** The list of both tabs: pages of events, each filter with its own cursor. */
export function useNotificationList(): NotificationList {
  const { user, pool } = useNostr();
  const client = useQueryClient();
  const pubkey = user?.pubkey ?? null;
  const anon = useAnonIds();
  const { muted } = useMutedSet();
  const keys = useMemo(() => (pubkey ? [pubkey, ...anon.pubkeys.filter((k) => k !== pubkey)] : []), [pubkey, anon.pubkeys]);
  const queryKey = useMemo(() => ['notifications', pubkey, anon.pubkeys.join(',')], [pubkey, anon.pubkeys]);
  const query = useInfiniteQuery({
    queryKey,
    enabled: !!pubkey,
    initialPageParam: FIRST_CURSORS as readonly FilterCursor[],
    queryFn: ({ pageParam, signal }): Promise<Page> => {
      if (pageParam === FIRST_CURSORS) {
        const had = client.getQueryData<{ pages: Page[] }>(queryKey)?.pages.some((p) => p.events.length > 0) ?? false;
        return refreshFirstPage(pageReads, pubkey!, keys, had, signal);
      }
      return fetchNotificationPage(pageReads, pubkey!, keys, pageParam, signal);
    },
    getNextPageParam: (last) => (last.hasMore ? last.cursors : undefined),
    retry: 2,
    retryDelay: listRetryDelay,
    staleTime: LIST_FRESH_MS,
    gcTime: LIST_KEPT_MS,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });

  // Zap receipts are checked against the recipient's zap service.
  const resolver = receiptSigners(pool);
  const [signerVersion, setSignerVersion] = useState(0);
  useEffect(() => resolver.subscribe(() => setSignerVersion((v) => v + 1)), [resolver]);
  const pages = query.data?.pages;
  useEffect(() => {
    if (!pages) return;
    const asked = new Set<string>();
    for (const p of pages) {
      for (const e of p.events) {
        if (e.kind !== 9735) continue;
        const r = e.tags.find((t) => t[0] === 'p')?.[1];
        if (r && /^[0-9a-f]{64}$/.test(r) && !asked.has(r) && resolver.peek(r) === undefined) {
          asked.add(r);
          resolver.signerOf(r).catch(() => undefined);
        }
      }
    }
  }, [pages, resolver, signerVersion]);

  const notifications = useMemo(() => {
    const signerOf = (r: string) => resolver.peek(r);
    const ctx = { anon, signerOf, zapViewOf: (e: NostrEvent) => cachedZapView(e, signerOf) };
    return mergeItems((pages ?? []).map((p) => p.events.map((e) => toItem(e, ctx))), { muted });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pages, anon, muted, resolver, signerVersion]);

  const [lastCheckedAt, setLastChecked] = useState<number | null>(null);
  useEffect(() => {
    if (query.dataUpdatedAt) setLastChecked(query.dataUpdatedAt);
  }, [query.dataUpdatedAt]);

  const loadMore = useCallback(async () => {
    if (query.hasNextPage && !query.isFetchingNextPage) await query.fetchNextPage();
  }, [query]);
  const loadNewer = useCallback(async () => {
    await query.refetch();
  }, [query]);

  return {
    notifications,
    loadMore,
    loadNewer,
    hasMore: !!query.hasNextPage,
    newestTimestamp: notifications[0]?.event.created_at ?? null,
    lastCheckedAt,
    isLoading: query.isLoading,
    isFetching: query.isFetching,
    error: query.error ? String((query.error as Error).message ?? query.error) : null,
  };
}

// Zap checks are remembered once the recipient's zap service is known, for at most 500 receipts.
const ZAP_VIEW_CAP = 500;
const zapViews = new Map<string, ZapView>();

function cachedZapView(e: NostrEvent, signerOf: (r: string) => string | null | undefined): ZapView {
  const hit = zapViews.get(e.id);
  if (hit) return hit;
  const recipient = e.tags.find((t) => t[0] === 'p' && /^[0-9a-f]{64}$/.test(t[1] ?? ''))?.[1];
  const signer = recipient ? signerOf(recipient) : null;
  const view = zapView(e, signer);
  if (signer !== undefined) {
    zapViews.set(e.id, view);
    while (zapViews.size > ZAP_VIEW_CAP) zapViews.delete(zapViews.keys().next().value as string);
  }
  return view;
}

export const targetKey = (id: string) => ['notif-target', id];

/** Reads every target not yet known in one query and stores each under its key. */
export function useTargetPrefetch(items: readonly NotificationItem[], onlyReplies = false): void {
  const { pool } = useNostr();
  const client = useQueryClient();
  const asked = useRef(new Set<string>());
  useEffect(() => {
    const ids = missingTargets(items, (id) => asked.current.has(id) || client.getQueryData(targetKey(id)) !== undefined, onlyReplies);
    if (ids.length === 0) return;
    for (const id of ids) asked.current.add(id);
    prefetchNotes(pool, ids)
      .then((found) => {
        for (const [id, e] of found) client.setQueryData(targetKey(id), e);
      })
      .catch(() => {
        // the cards look each one up on their own
      });
  }, [items, onlyReplies, pool, client]);
}

/** The note an item points at: through the note lookup with hint and authors; a miss fails and is retried. */
export function useTarget(item: NotificationItem) {
  const { pool } = useNostr();
  const id = item.targetEventId && /^[0-9a-f]{64}$/.test(item.targetEventId) ? item.targetEventId : null;
  return useQuery({
    queryKey: targetKey(id ?? ''),
    enabled: !!id,
    queryFn: async () => {
      const found = await lookupEvent(id!, pool, {
        hints: item.targetRelayHint ? [item.targetRelayHint] : [],
        author: item.targetAuthorPubkey ?? null,
        candidateAuthors: item.targetCandidateAuthors,
      });
      if (!found) throw new Error('not found');
      return found;
    },
    staleTime: TARGET_FRESH_MS,
    retry: TARGET_RETRY_DELAYS.length,
    retryDelay: targetRetryDelay,
    refetchOnWindowFocus: false,
  });
}
