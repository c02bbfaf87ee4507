// The root of the relay layer: builds the page's one relay pool, keeps the
// relay cache, and hands the current user's signer to routing and AUTH.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import { createContext, useContext, useEffect, useMemo, useRef } from 'react';
import type { ReactNode } from 'react';
import { defaultQueryConcurrency, isVessa, setQueryConcurrency } from '../bridge';
import { idbReady } from '../storage';
import { loadNotesFromCache, startCustomFeedCache } from '../storage/caches';
import { allowAuthRelay, setAuthSigner } from './authPolicy';
import { createRelayPool } from './pool';
import type { RelayPool } from './pool';
import { publishAsUser } from './publish';
import type { EventTemplate } from './publish';
import { flushRelayCache, listenRelayCacheChannel, loadRelayCache } from './relayCache';
import { refreshOwnRelayCache, syncOwnRelayList } from './relayLists';
import { configureRouter } from './router';
import { setDesktopRelayRules } from './relayUrl';

// The page's share of the query limiter follows the processor count; nothing else sets it.
setQueryConcurrency({
  maxConcurrent: defaultQueryConcurrency(typeof navigator !== 'undefined' ? navigator.hardwareConcurrency : undefined),
});
if (isVessa) setDesktopRelayRules(true);

/** A signed-in account as the relay layer needs it; the login layer builds these. */
export interface ProviderUser {
  /** The login type ("nsec", "bunker", "extension"). */
  method: string;
  pubkey: string;
  signer: NostrSigner;
  /** A remote signer's relays: they may be answered with AUTH. */
  authRelays?: readonly string[];
}

export interface NostrContextValue {
  pool: RelayPool;
  /** The current user (the first login), or null. */
  user: ProviderUser | null;
  users: readonly ProviderUser[];
  /** The one publish operation: signs as the current user and sends to the publish relays. */
  publish(template: EventTemplate): Promise<NostrEvent>;
}

const NostrContext = createContext<NostrContextValue | null>(null);

let pagePool: RelayPool | null = null;
const ownListRead = new Set<string>();

function pool(): RelayPool {
  pagePool ??= createRelayPool();
  return pagePool;
}

export interface NostrProviderProps {
  children: ReactNode;
  /** The login list, current account first. */
  users?: readonly ProviderUser[];
  /** Settles when the account's cloud backup check is done and no restore runs; its own relay list is read after it. */
  backupSettled?: (pubkey: string) => Promise<unknown>;
}

export function NostrProvider({ children, users = [], backupSettled }: NostrProviderProps) {
  const thePool = useMemo(pool, []);
  const user = users[0] ?? null;
  const userRef = useRef(user);
  userRef.current = user;

  useEffect(() => {
    configureRouter();
    let alive = true;
    void idbReady.then(() => {
      if (!alive) return;
      loadRelayCache();
      void loadNotesFromCache();
      void startCustomFeedCache();
    });
    const stopChannel = listenRelayCacheChannel();
    const onHidden = () => {
      if (document.visibilityState === 'hidden') flushRelayCache();
    };
    window.addEventListener('beforeunload', flushRelayCache);
    window.addEventListener('pagehide', flushRelayCache);
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      alive = false;
      stopChannel();
      window.removeEventListener('beforeunload', flushRelayCache);
      window.removeEventListener('pagehide', flushRelayCache);
      document.removeEventListener('visibilitychange', onHidden);
      flushRelayCache();
    };
  }, []);

  const pubkey = user?.pubkey ?? null;
  useEffect(() => {
    setAuthSigner(user?.signer ?? null, pubkey);
    for (const url of user?.method === 'bunker' ? (user.authRelays ?? []) : []) allowAuthRelay(url);
    if (!pubkey) return;
    refreshOwnRelayCache(pubkey);
    if (ownListRead.has(pubkey)) return;
    ownListRead.add(pubkey);
    // Once per page load and account; it outlives re-renders of the provider.
    void Promise.resolve(backupSettled?.(pubkey))
      .catch(() => {})
      .then(() => idbReady)
      .then(() => syncOwnRelayList(thePool, pubkey))
      .catch(() => {});
  }, [pubkey, user, thePool, backupSettled]);

  const value = useMemo<NostrContextValue>(
    () => ({ pool: thePool, user, users, publish: (t) => publishAsUser(thePool, userRef.current, t) }),
    [thePool, user, users],
  );
  return <NostrContext.Provider value={value}>{children}</NostrContext.Provider>;
}

export function useNostr(): NostrContextValue {
  const ctx = useContext(NostrContext);
  if (!ctx) throw new Error('useNostr must be used inside NostrProvider');
  return ctx;
}
