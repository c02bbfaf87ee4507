// The emoji collection: the sets a user has (the built-in pack, their own sets
// and the sets they subscribed to), the operations that add to them, and the
// packs of another user that hold a given emoji.
import { useCallback, useMemo } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { useNostr, type RelayGroup } from '../relay';
import { BUILT_IN_PACK, BUILT_IN_PUBKEY } from './emoji/builtIn';
import { LIST_UNCONFIRMED, readNewestList, readNewestSet, SET_UNCONFIRMED } from './emoji/confirmedRead';
import {
  collectSets,
  DEFAULT_SET_NAME,
  listWithAddress,
  newestPerAddress,
  newSetD,
  packFromEvent,
  parseSetAddress,
  setAddress,
  setEventTemplate,
  subscribedAddresses,
  type EmojiItem,
  type EmojiPack,
} from './emoji/sets';

export { builtInEmojiChar, BUILT_IN_PACK } from './emoji/builtIn';
export type { EmojiItem, EmojiPack } from './emoji/sets';

/** No default set address is configured. */
export const DEFAULT_EMOJI_SET_ADDR: string | null = null;

const READ_MS = 8_000;
const SOURCE_READ_MS = 6_000;
const FRESH_MS = 5 * 60_000;
const REFRESH_AGAIN_MS = 4_000;

async function read(pool: Pick<RelayGroup, 'query'>, filters: NostrFilter[], ms: number): Promise<NostrEvent[]> {
  try {
    return await pool.query(filters, { signal: AbortSignal.timeout(ms) });
  } catch {
    return [];
  }
}

function newestOf(events: readonly NostrEvent[]): NostrEvent | null {
  let best: NostrEvent | null = null;
  for (const e of events) if (!best || e.created_at > best.created_at) best = e;
  return best;
}

function addressFilters(addresses: readonly string[]): NostrFilter[] {
  return addresses.flatMap((a) => {
    const p = parseSetAddress(a);
    return p ? [{ kinds: [p.kind], authors: [p.pubkey], '#d': [p.d] }] : [];
  });
}

interface OwnData {
  own: NostrEvent[];
  list: NostrEvent | null;
}

export function emojiSetsKey(pubkey: string | null): readonly unknown[] {
  return ['custom-emoji-sets', pubkey];
}

export function useEmojiSets() {
  const { pool, user, publish } = useNostr();
  const queryClient = useQueryClient();
  const pubkey = user?.pubkey ?? null;

  const ownQuery = useQuery<OwnData>({
    queryKey: emojiSetsKey(pubkey),
    enabled: !!pubkey,
    staleTime: FRESH_MS,
    queryFn: async () => {
      const pk = pubkey as string;
      const [own, lists] = await Promise.all([
        read(pool, [{ kinds: [30030], authors: [pk] }], READ_MS),
        read(pool, [{ kinds: [10030], authors: [pk], limit: 1 }], READ_MS),
      ]);
      return { own: own.filter((e) => e.kind === 30030 && e.pubkey === pk), list: newestOf(lists.filter((e) => e.pubkey === pk)) };
    },
  });

  const addresses = useMemo(() => subscribedAddresses(ownQuery.data?.list), [ownQuery.data?.list]);
  const followedQuery = useQuery<NostrEvent[]>({
    queryKey: ['followed-emoji-sets', addresses],
    enabled: !!pubkey && addresses.length > 0,
    staleTime: FRESH_MS,
    queryFn: () => read(pool, addressFilters(addresses), READ_MS),
  });

  const sets = useMemo<EmojiPack[]>(() => {
    if (!pubkey) return [BUILT_IN_PACK];
    return collectSets([...(ownQuery.data?.own ?? []), ...(addresses.length ? (followedQuery.data ?? []) : [])], BUILT_IN_PACK);
  }, [pubkey, ownQuery.data, followedQuery.data, addresses.length]);

  const followedAddressSet = useMemo(() => new Set(addresses), [addresses]);

  const refresh = useCallback(() => {
    void queryClient.invalidateQueries({ queryKey: ['custom-emoji-sets'] });
    void queryClient.invalidateQueries({ queryKey: ['followed-emoji-sets'] });
  }, [queryClient]);

  const addToMySets = useCallback(
    async (event: Pick<NostrEvent, 'pubkey' | 'tags'>): Promise<string> => {
      if (!pubkey) throw new Error('Log in to save emoji packs');
      const d = event.tags.find((t) => t[0] === 'd')?.[1] ?? '';
      const address = setAddress({ pubkey: event.pubkey, dTag: d });
      if (followedAddressSet.has(address)) return address;
      const newest = await readNewestList(pool, pubkey);
      if (newest.status === 'unconfirmed') throw new Error(LIST_UNCONFIRMED);
      const base = newest.status === 'found' ? newest.event : null;
      if (subscribedAddresses(base).includes(address)) {
        refresh();
        return address;
      }
      await publish(listWithAddress(base, address));
      refresh();
      return address;
    },
    [pubkey, followedAddressSet, pool, publish, refresh],
  );

  return {
    sets,
    isLoading: !!pubkey && (ownQuery.isLoading || (addresses.length > 0 && followedQuery.isLoading)),
    addToMySets,
    followedAddressSet,
    refresh,
  };
}

export function useOwnEmojiSets() {
  const { pool, user, publish } = useNostr();
  const queryClient = useQueryClient();
  const { sets, isLoading, addToMySets, followedAddressSet, refresh } = useEmojiSets();
  const pubkey = user?.pubkey ?? null;
  const ownSets = useMemo(() => sets.filter((s) => pubkey !== null && s.pubkey === pubkey), [sets, pubkey]);

  const putInCache = useCallback(
    (signed: NostrEvent) => {
      const d = signed.tags.find((t) => t[0] === 'd')?.[1] ?? '';
      queryClient.setQueryData<OwnData>(emojiSetsKey(pubkey), (old) => {
        if (!old) return old;
        const rest = old.own.filter((e) => (e.tags.find((t) => t[0] === 'd')?.[1] ?? '') !== d);
        return { ...old, own: [...rest, signed] };
      });
    },
    [queryClient, pubkey],
  );

  const addEmojiToSet = useCallback(
    async (emoji: EmojiItem, set: EmojiPack | null, newName: string): Promise<boolean> => {
      if (!pubkey) throw new Error('Log in to save emoji');
      if (!emoji.url || !emoji.shortcode) throw new Error('That emoji is missing its image or name');
      if (set?.emojis.some((e) => e.url === emoji.url)) return false;
      let base: readonly EmojiItem[] = set?.emojis ?? [];
      let name = set?.name ?? (newName.trim() || DEFAULT_SET_NAME);
      if (set) {
        const newest = await readNewestSet(pool, pubkey, set.dTag);
        if (newest.status === 'unconfirmed') throw new Error(SET_UNCONFIRMED);
        if (newest.status === 'found') {
          const current = packFromEvent(newest.event, set.name);
          base = current.emojis;
          name = current.name;
        }
        if (base.some((e) => e.url === emoji.url)) return false;
      }
      const signed = await publish(setEventTemplate(set?.dTag ?? newSetD(), name, [...base, emoji]));
      putInCache(signed);
      refresh();
      setTimeout(refresh, REFRESH_AGAIN_MS);
      return true;
    },
    [pubkey, pool, publish, putInCache, refresh],
  );

  const copyPack = useCallback(
    async (pack: EmojiPack): Promise<void> => {
      if (!pubkey) throw new Error('Log in to save emoji packs');
      if (pack.emojis.length === 0) throw new Error('That pack has no emoji to copy');
      const signed = await publish(setEventTemplate(newSetD(), pack.name, pack.emojis));
      putInCache(signed);
      refresh();
    },
    [pubkey, publish, putInCache, refresh],
  );

  const subscribePack = useCallback(
    async (pack: EmojiPack): Promise<string> => {
      if (pack.pubkey === BUILT_IN_PUBKEY) throw new Error('The built-in set is always available');
      return addToMySets({ pubkey: pack.pubkey, tags: [['d', pack.dTag], ['title', pack.name]] });
    },
    [addToMySets],
  );

  const isPackSubscribed = useCallback((pack: EmojiPack) => followedAddressSet.has(setAddress(pack)), [followedAddressSet]);

  return { ownSets, isLoading, addEmojiToSet, copyPack, subscribePack, isPackSubscribed };
}

/** The packs of `author` (own or subscribed) that hold an emoji with the same URL. */
export function useReactionSourcePacks(author: string | null | undefined, emoji: EmojiItem | null | undefined, enabled: boolean) {
  const { pool } = useNostr();
  return useQuery<EmojiPack[]>({
    queryKey: ['reaction-source-packs', author, emoji?.url],
    enabled: enabled && !!author && !!emoji?.url,
    staleTime: FRESH_MS,
    queryFn: async () => {
      const pk = author as string;
      const [own, lists] = await Promise.all([
        read(pool, [{ kinds: [30030], authors: [pk] }], SOURCE_READ_MS),
        read(pool, [{ kinds: [10030], authors: [pk], limit: 1 }], SOURCE_READ_MS),
      ]);
      const filters = addressFilters(subscribedAddresses(newestOf(lists.filter((e) => e.pubkey === pk))));
      const followed = filters.length ? await read(pool, filters, SOURCE_READ_MS) : [];
      return newestPerAddress([...own, ...followed].filter((e) => e.kind === 30030))
        .map((e) => packFromEvent(e, 'Pack'))
        .filter((p) => p.emojis.some((e) => e.url === emoji?.url));
    },
  });
}
