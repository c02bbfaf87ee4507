// The hooks the page uses for follows and mutes, and the listener that acts
// on the profile view's window events.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { QueryClient } from '@tanstack/react-query';
import type { NostrEvent } from '@nostrify/types';
import { fetchFollowsProfiles, fetchRelaysForMultiple, newestEvent, readUserRelays, shortNpub, useNostr } from '../relay';
import type { NostrContextValue } from '../relay';
import { toast } from '../ui/notices';
import { changeFollow } from './followChange';
import type { FollowDeps, FollowOutcome } from './followChange';
import { changeMute } from './muteChange';
import { hasMoreFollowed } from './followedPeople';
import type { FollowedPerson } from './followedPeople';
import type { MuteResult } from './muteChange';
import {
  CONTACTS_RETRIES,
  contactsRetryDelay,
  fetchContacts,
  fetchMuteList,
  MUTE_FRESH_MS,
  muteListKeys,
} from './contacts';

export const contactsKey = (pubkey: string | null) => ['contacts', pubkey] as const;
export const muteListKey = (pubkey: string | null) => ['mute-list', pubkey] as const;
export const mutedKeysKey = (pubkey: string | null, id: string | null) => ['mute-private', pubkey, id] as const;

// How many times each user's shown contacts were written by a follow change.
// A read of the list that began before such a write answers with what the
// relays held then: the write is newer and is kept.
const contactWrites = new Map<string, number>();
const writesOf = (pubkey: string) => contactWrites.get(pubkey) ?? 0;
// The writes count when each read began, by the read's signal: one read
// keeps its signal through its retries.
const readsBegun = new WeakMap<AbortSignal, number>();

/** Follow and unfollow as plain calls over the provider and the query cache. */
export function followCall(
  nostr: NostrContextValue,
  client: QueryClient,
  key: string,
  add: boolean,
  overrides: Partial<FollowDeps> = {},
): Promise<FollowOutcome> {
  const pubkey = nostr.user?.pubkey ?? null;
  return changeFollow(
    {
      pool: nostr.pool,
      pubkey,
      publish: nostr.publish,
      notify: toast,
      getContacts: () => client.getQueryData<string[]>(contactsKey(pubkey)),
      setContacts: (keys) => {
        if (pubkey) contactWrites.set(pubkey, writesOf(pubkey) + 1);
        // Unknown again: the list is read afresh rather than shown as empty.
        if (keys) client.setQueryData(contactsKey(pubkey), [...keys]);
        else void client.resetQueries({ queryKey: contactsKey(pubkey), exact: true });
      },
      ...overrides,
    },
    add ? { add: key } : { remove: key },
    add ? 'Followed' : 'Unfollowed',
  );
}

/**
 * The newer of two versions of the mute list. A read begun before a mute was
 * written may answer after it with the list before it: the older list never
 * replaces the newer one in the page.
 */
function newerMuteList(a: NostrEvent | null, b: NostrEvent | null | undefined): NostrEvent | null {
  return newestEvent([a, b].filter((e): e is NostrEvent => !!e)) ?? null;
}

/** Mute and unmute as plain calls; the notice is shown and the result answered. */
export async function muteCall(nostr: NostrContextValue, client: QueryClient, key: string, mute: boolean): Promise<MuteResult> {
  const user = nostr.user;
  const pubkey = user?.pubkey ?? null;
  const result = await changeMute(
    {
      pool: nostr.pool,
      user: user ? { pubkey: user.pubkey, signer: user.signer } : null,
      publish: nostr.publish,
      cached: () => client.getQueryData<NostrEvent | null>(muteListKey(pubkey)) ?? null,
      store: (event) => client.setQueryData<NostrEvent | null>(muteListKey(pubkey), (held) => newerMuteList(event, held)),
    },
    mute ? 'mute' : 'unmute',
    key,
  );
  toast(result.notice);
  return result;
}

/** Once the contacts are known: the relay lists of the user and the first 20 contacts, and the start-up line. */
async function afterContacts(nostr: NostrContextValue, pubkey: string, keys: readonly string[]): Promise<void> {
  await fetchRelaysForMultiple(nostr.pool, [pubkey, ...keys.slice(0, 20)]).catch(() => []);
  const { read, write } = readUserRelays();
  console.log(
    `[startup] user=${pubkey.slice(0, 8)} readRelays=${read.length}(${read.join(',')}) writeRelays=${write.length}(${write.join(',')})`,
  );
}

export interface FollowsState {
  /** The contacts, or undefined while unknown (never treated as empty). */
  contacts: string[] | undefined;
  isLoading: boolean;
  isError: boolean;
  follow(pubkey: string): Promise<FollowOutcome>;
  unfollow(pubkey: string): Promise<FollowOutcome>;
}

export function useFollows(): FollowsState {
  const nostr = useNostr();
  const client = useQueryClient();
  const pubkey = nostr.user?.pubkey ?? null;
  const nostrRef = useRef(nostr);
  nostrRef.current = nostr;
  const query = useQuery({
    queryKey: contactsKey(pubkey),
    enabled: !!pubkey,
    queryFn: async ({ signal }) => {
      const pk = pubkey as string;
      if (!readsBegun.has(signal)) readsBegun.set(signal, writesOf(pk));
      const keys = await fetchContacts(nostr.pool, pk);
      void afterContacts(nostr, pk, keys);
      // A follow or unfollow made while this read was on its way (a new
      // account's first read retries for seconds) is newer than the answer.
      const held = client.getQueryData<string[]>(contactsKey(pk));
      if (held && writesOf(pk) !== readsBegun.get(signal)) return held;
      return keys;
    },
    retry: CONTACTS_RETRIES,
    retryDelay: contactsRetryDelay,
    staleTime: Infinity,
    refetchOnWindowFocus: (q) => (q.state.status === 'error' || !q.state.data?.length ? 'always' : false),
    refetchOnReconnect: (q) => (q.state.status === 'error' || !q.state.data?.length ? 'always' : false),
  });
  const follow = useCallback((key: string) => followCall(nostrRef.current, client, key, true), [client]);
  const unfollow = useCallback((key: string) => followCall(nostrRef.current, client, key, false), [client]);
  return { contacts: query.data, isLoading: query.isLoading, isError: query.isError, follow, unfollow };
}

export interface MutesState {
  mutedPubkeys: string[];
  isLoading: boolean;
  isMuted(pubkey: string): boolean;
  mute(pubkey: string): Promise<MuteResult>;
  unmute(pubkey: string): Promise<MuteResult>;
}

export function useMutes(): MutesState {
  const nostr = useNostr();
  const client = useQueryClient();
  const user = nostr.user;
  const pubkey = user?.pubkey ?? null;
  const nostrRef = useRef(nostr);
  nostrRef.current = nostr;
  const list = useQuery({
    queryKey: muteListKey(pubkey),
    enabled: !!pubkey,
    queryFn: async () => {
      const read = await fetchMuteList(nostr.pool, pubkey as string);
      return newerMuteList(read, client.getQueryData<NostrEvent | null>(muteListKey(pubkey)));
    },
    staleTime: MUTE_FRESH_MS,
  });
  const event = list.data ?? null;
  const keys = useQuery({
    queryKey: mutedKeysKey(pubkey, event?.id ?? null),
    enabled: !!pubkey && list.isSuccess,
    queryFn: () => muteListKeys(event, user?.signer ?? null, pubkey as string).catch(() => muteListKeys(event, null, '')),
    staleTime: MUTE_FRESH_MS,
    // A new list (a mute just written) is read in the background: until then
    // the keys of the list before it stay shown, never none (the same user's only).
    placeholderData: (previous, previousQuery) => (previousQuery?.queryKey[1] === pubkey ? previous : undefined),
  });
  const mutedPubkeys = useMemo(() => keys.data ?? [], [keys.data]);
  const isMuted = useCallback((k: string) => mutedPubkeys.includes(k), [mutedPubkeys]);
  const mute = useCallback((k: string) => muteCall(nostrRef.current, client, k, true), [client]);
  const unmute = useCallback((k: string) => muteCall(nostrRef.current, client, k, false), [client]);
  return { mutedPubkeys, isLoading: list.isLoading || keys.isLoading, isMuted, mute, unmute };
}

function keyOf(event: Event): string | null {
  const detail = (event as CustomEvent<unknown>).detail;
  const pk = detail && typeof detail === 'object' ? (detail as { pubkey?: unknown }).pubkey : undefined;
  return typeof pk === 'string' && /^[0-9a-f]{64}$/.test(pk) ? pk : null;
}

/** Acts on "profile:follow", "profile:unfollow", "profile:mute" and "profile:unmute". */
export function useProfileSocialEvents(): void {
  const nostr = useNostr();
  const client = useQueryClient();
  const nostrRef = useRef(nostr);
  nostrRef.current = nostr;
  useEffect(() => {
    const handlers: Record<string, (e: Event) => void> = {
      'profile:follow': (e) => {
        const key = keyOf(e);
        if (!key) return;
        if (!nostrRef.current.user) {
          toast({ title: 'Not signed in', description: 'Sign in to follow people.' });
          return;
        }
        void followCall(nostrRef.current, client, key, true);
      },
      'profile:unfollow': (e) => {
        const key = keyOf(e);
        if (key) void followCall(nostrRef.current, client, key, false);
      },
      'profile:mute': (e) => {
        const key = keyOf(e);
        if (key) void muteCall(nostrRef.current, client, key, true);
      },
      'profile:unmute': (e) => {
        const key = keyOf(e);
        if (key) void muteCall(nostrRef.current, client, key, false);
      },
    };
    for (const [name, fn] of Object.entries(handlers)) window.addEventListener(name, fn);
    return () => {
      for (const [name, fn] of Object.entries(handlers)) window.removeEventListener(name, fn);
    };
  }, [client]);
}

/** Mount once inside the providers. */
export function ProfileSocialEvents(): null {
  useProfileSocialEvents();
  return null;
}

export const follow = (nostr: NostrContextValue, client: QueryClient, key: string) => followCall(nostr, client, key, true);
export const unfollow = (nostr: NostrContextValue, client: QueryClient, key: string) => followCall(nostr, client, key, false);
export const mute = (nostr: NostrContextValue, client: QueryClient, key: string) => muteCall(nostr, client, key, true);
export const unmute = (nostr: NostrContextValue, client: QueryClient, key: string) => muteCall(nostr, client, key, false);

/**
 * The followed people's profiles from `offset` (the editor raises it by 100),
 * `fallbackName` naming those whose profile was not found; `hasMore` while
 * contacts remain.
 */
export function useFollowedPeople(offset: number, fallbackName?: (pubkey: string) => string): { people: FollowedPerson[]; isLoading: boolean; hasMore: boolean } {
  const { pool } = useNostr();
  const { contacts } = useFollows();
  const query = useQuery({
    queryKey: ['follows-data', contacts, offset],
    enabled: !!contacts?.length,
    queryFn: () => fetchFollowsProfiles(pool, contacts ?? [], offset, fallbackName ?? shortNpub),
  });
  return { people: query.data ?? [], isLoading: query.isLoading, hasMore: hasMoreFollowed(contacts?.length ?? 0, offset) };
}
