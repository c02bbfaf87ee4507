// The login layer's root: the login list as state, the users built from it,
// and the checks that run for the current account (storage ownership, signer
// identity, missing desktop keys, a deleted account, an incomplete wipe).
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import type { ReactNode } from 'react';
import { NostrProvider as RelayNostrProvider, useNostr } from '../relay';
import { idbReady } from '../storage';
import { toast } from '../ui/notices';
import { WIPE_FAILED_TITLE, checkAccountDeleted, checkOwnership, logoutAccount, takeWipeFailure } from './accounts';
import { AccountDeletedScreen } from './AccountDeletion';
import { checkSignerIdentity } from './identity';
import { readLogins, subscribeLogins, LOGIN_KEY } from './loginList';
import { MISSING_KEY_TITLE, checkMissingKeys, missingKeyText } from './missingKeys';
import { reloadPage } from './reload';
import { isVessa } from '../bridge';
import { readKey } from './keyStore';
import { NO_KEY_MATERIAL, usersFor } from './signers';
import type { StoredLogin, User } from './types';

interface LoginContextValue {
  logins: readonly StoredLogin[];
  users: readonly User[];
  user: User | null;
}

const LoginContext = createContext<LoginContextValue>({ logins: [], users: [], user: null });

let snapshotText: string | null = null;
let snapshot: StoredLogin[] = [];
function loginSnapshot(): StoredLogin[] {
  let text: string | null = null;
  try {
    text = localStorage.getItem(LOGIN_KEY);
  } catch {
    text = null;
  }
  if (text !== snapshotText) {
    snapshotText = text;
    snapshot = readLogins();
  }
  return snapshot;
}

export function useLogins(): LoginContextValue {
  return useContext(LoginContext);
}

function useAccountChecks(logins: readonly StoredLogin[], user: User | null): void {
  const pubkey = user?.pubkey ?? null;
  useEffect(() => {
    const failure = takeWipeFailure();
    if (failure) toast({ title: WIPE_FAILED_TITLE, description: failure, variant: 'destructive' });
  }, []);
  useEffect(() => {
    if (!pubkey) return;
    void idbReady.then(() => checkOwnership(pubkey, logins.length)).catch(() => {});
    // Only when the account changes: the login count at that moment decides.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pubkey]);
  useEffect(() => {
    if (!user) return;
    void checkSignerIdentity(
      user,
      (title, description) => toast({ title, description, variant: 'destructive' }),
      () => {
        void logoutAccount(user.pubkey)
          .catch(() => {})
          .then(() => reloadPage('signer-identity-changed'));
      },
    );
  }, [user]);
  // In a browser, the current key-store login's key is read once: an entry
  // that cannot be decrypted would otherwise only fail at the next signing.
  const current = logins[0];
  const storedKeyLogin = !isVessa && current?.type === 'nsec' && !(current.data as { nsec?: string } | null)?.nsec ? current.pubkey : null;
  useEffect(() => {
    if (!storedKeyLogin) return;
    let alive = true;
    void readKey(storedKeyLogin).then((text) => {
      if (alive && !text) toast({ title: NO_KEY_MATERIAL, variant: 'destructive' });
    });
    return () => {
      alive = false;
    };
  }, [storedKeyLogin]);
  const nsecKeys = logins.filter((l) => l.type === 'nsec').map((l) => l.pubkey).join(',');
  useEffect(() => {
    let alive = true;
    void checkMissingKeys(logins).then(({ missingKeyPubkeys }) => {
      if (!alive || !missingKeyPubkeys.length) return;
      toast({ title: MISSING_KEY_TITLE, description: missingKeyText(missingKeyPubkeys.length), variant: 'destructive' });
    });
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nsecKeys]);
}

export function LoginProvider({ children }: { children?: ReactNode }) {
  const logins = useSyncExternalStore(subscribeLogins, loginSnapshot, () => []);
  const users = useMemo(() => usersFor(logins), [logins]);
  const user = users[0] ?? null;
  useAccountChecks(logins, user);
  const value = useMemo(() => ({ logins, users, user }), [logins, users, user]);
  return <LoginContext.Provider value={value}>{children}</LoginContext.Provider>;
}

/**
 * The relay layer's provider, fed with the users of the login list;
 * `backupSettled` holds back the read of a user's own relay list until that
 * account's cloud backup check has settled.
 */
export function NostrProvider({ children, backupSettled }: { children?: ReactNode; backupSettled?: (pubkey: string) => Promise<unknown> }) {
  const { users } = useLogins();
  return (
    <RelayNostrProvider users={users} {...(backupSettled ? { backupSettled } : {})}>
      <DeletedAccountCheck />
      {children}
    </RelayNostrProvider>
  );
}

const deletedChecked = new Set<string>();
const deletedListeners = new Set<() => void>();
let deletedAccount: string | null = null;

export function useDeletedAccount(): string | null {
  return useSyncExternalStore(
    (l) => {
      deletedListeners.add(l);
      return () => deletedListeners.delete(l);
    },
    () => deletedAccount,
  );
}

function DeletedAccountCheck() {
  const { user, pool } = useNostr();
  const [, setTick] = useState(0);
  const deleted = useDeletedAccount();
  useEffect(() => {
    const pubkey = user?.pubkey;
    if (!pubkey || deletedChecked.has(pubkey)) return;
    deletedChecked.add(pubkey);
    // The user's relay list is read from the page store, ready after idbReady.
    void idbReady
      .catch(() => {})
      .then(() => checkAccountDeleted((filters, options) => pool.query(filters, options), pubkey))
      .then((found) => {
        if (!found) return;
        deletedAccount = pubkey;
        for (const l of deletedListeners) l();
        setTick((n) => n + 1);
      });
  }, [user, pool]);
  return user && deleted === user.pubkey ? <AccountDeletedScreen pubkey={user.pubkey} /> : null;
}
