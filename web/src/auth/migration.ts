// The start-up migration of a browser: keys that older versions left in
// localStorage or in login records move into the page key store; keys of
// accounts this version no longer keeps in the browser are handed to the
// login screen once per start until the user confirms having saved them.
import { LOCAL_STORAGE_KEYS, idbRemove } from '../storage';
import { CLIENT_BUNKER_PREFIX, deleteKey, holdKeyInMemory, readKey, storeKey } from './keyStore';
import { LOGIN_KEY, readLogins, writeLogins } from './loginList';
import type { StoredLogin } from './types';
import { HEX64 } from './types';
import { keystoreWarning } from './warnings';

/** Key-store entries of keys waiting on the old-key notice. */
export const NOTICE_PREFIX = 'notice:';
export const OLD_KEY_WARNING =
  'A key stored in this browser by an older version was removed — this browser no longer stores your key. Find it on the login screen to save it.';

export interface NoticeKey {
  pubkey: string;
  nsec: string;
}

export interface MigrationEnv {
  local: Storage | null;
  /** Names of the key store's entries (for the notices kept from an earlier start). */
  keyNames(): Promise<string[]>;
  /** Removes the page storage's copy of the login list. */
  dropStoredLoginCopy(): Promise<void>;
}

let notices: NoticeKey[] = [];
const noticeListeners = new Set<() => void>();

export function migrationNotices(): readonly NoticeKey[] {
  return notices;
}

export function subscribeNotices(listener: () => void): () => void {
  noticeListeners.add(listener);
  return () => noticeListeners.delete(listener);
}

function setNotices(next: NoticeKey[]): void {
  notices = next;
  for (const l of noticeListeners) l();
}

/** "I've saved it — dismiss": the keys leave this browser for good. */
export async function dismissNotices(): Promise<void> {
  const gone = notices;
  setNotices([]);
  await Promise.all(gone.map((n) => deleteKey(NOTICE_PREFIX + n.pubkey)));
}

function readLocal(local: Storage | null, key: string): string | null | 'unreadable' {
  try {
    return local ? local.getItem(key) : 'unreadable';
  } catch {
    return 'unreadable';
  }
}

interface Pending {
  pubkey: string;
  nsec: string;
}

function parsePending(text: string | null): Pending[] {
  if (!text) return [];
  try {
    const v: unknown = JSON.parse(text);
    if (!Array.isArray(v)) return [];
    return v.filter(
      (e): e is Pending =>
        !!e && typeof e === 'object' && typeof (e as Pending).pubkey === 'string' && typeof (e as Pending).nsec === 'string',
    );
  } catch {
    return [];
  }
}

/** Runs the migration; the desktop program never calls it. */
export async function runStartupKeyMigration(env: MigrationEnv): Promise<void> {
  const { local } = env;
  const marker = readLocal(local, LOCAL_STORAGE_KEYS.SIGNER_ONLY_MIGRATED);
  const migrated = marker === 'unreadable' || marker === '1';

  // Keys for the notice are kept in their own entries until dismissed; a key
  // is dropped from its old place only once its new entry is written.
  const noticeOut: NoticeKey[] = [];
  let noticeFailed = false;
  const toNotice = async (pubkey: string, nsec: string): Promise<boolean> => {
    if (!nsec) return false;
    if (!(await storeKey(NOTICE_PREFIX + pubkey, nsec))) {
      console.error(`[keystore] could not keep the key of ${pubkey.slice(0, 8)}… for its notice — left in place`);
      noticeFailed = true;
      return false;
    }
    noticeOut.push({ pubkey, nsec });
    return true;
  };
  const encrypt = async (name: string, nsec: string): Promise<boolean> => {
    holdKeyInMemory(name, nsec);
    if (await storeKey(name, nsec)) return true;
    console.error(`[keystore] could not store the key of ${name.slice(0, 8)}… — kept in page memory for this session`);
    return false;
  };

  let touched = false;

  // 2. Keys an earlier run left behind.
  const pendingText = readLocal(local, LOCAL_STORAGE_KEYS.LOGIN_PENDING_MIGRATION);
  const pending = parsePending(pendingText === 'unreadable' ? null : pendingText);
  if (pending.length) {
    touched = true;
    const kept: Pending[] = [];
    for (const entry of pending) {
      const ok = HEX64.test(entry.pubkey) && !migrated ? await toNotice(entry.pubkey, entry.nsec) : await encrypt(entry.pubkey, entry.nsec);
      if (!ok) kept.push(entry);
    }
    try {
      if (kept.length) local?.setItem(LOCAL_STORAGE_KEYS.LOGIN_PENDING_MIGRATION, JSON.stringify(kept));
      else local?.removeItem(LOCAL_STORAGE_KEYS.LOGIN_PENDING_MIGRATION);
    } catch {
      // tried again next start
    }
  }

  // 3–4. The login list.
  const warm: string[] = [];
  const warmNsec: string[] = [];
  let changed = false;
  const next: StoredLogin[] = [];
  for (const login of readLogins()) {
    const data = (login.data ?? {}) as Record<string, unknown>;
    if (login.type === 'bunker') {
      const client = typeof data.clientNsec === 'string' ? data.clientNsec : '';
      const name = CLIENT_BUNKER_PREFIX + login.pubkey;
      if (client) {
        touched = true;
        if (await encrypt(name, client)) {
          next.push({ ...login, data: { ...data, clientNsec: '' } });
          changed = true;
          continue;
        }
      } else {
        warm.push(name);
      }
      next.push(login);
    } else if (login.type === 'nsec') {
      const nsec = typeof data.nsec === 'string' ? data.nsec : '';
      if (!migrated) {
        touched = true;
        if (nsec) {
          if (await toNotice(login.pubkey, nsec)) changed = true;
          else next.push(login);
        } else {
          changed = true;
          warmNsec.push(login.pubkey);
        }
      } else if (nsec) {
        touched = true;
        if (await encrypt(login.pubkey, nsec)) {
          next.push({ ...login, data: { ...data, nsec: '' } });
          changed = true;
        } else {
          next.push(login);
        }
      } else {
        warm.push(login.pubkey);
        next.push(login);
      }
    } else {
      next.push(login);
    }
  }
  if (changed) writeLogins(next);
  if (touched || warm.length || warmNsec.length) await env.dropStoredLoginCopy().catch(() => {});

  // 5. First run: keys of dropped "nsec" logins that sat in the key store.
  if (!migrated) {
    for (const pubkey of warmNsec) {
      const nsec = await readKey(pubkey);
      if (nsec && (await toNotice(pubkey, nsec))) await deleteKey(pubkey);
      else if (!nsec)
        console.error(`[keystore] Legacy identity ${pubkey.slice(0, 8)}… could not be recovered for its notice — leaving the encrypted record in place.`);
    }
    // A key that could not be kept for its notice stays where it was; the next start tries again.
    try {
      if (!noticeFailed) local?.setItem(LOCAL_STORAGE_KEYS.SIGNER_ONLY_MIGRATED, '1');
    } catch {
      // runs again next start
    }
  }

  // 6. Notices: this run's keys and those still waiting from earlier starts.
  const byPubkey = new Map(noticeOut.map((n) => [n.pubkey, n]));
  for (const name of await env.keyNames().catch(() => [])) {
    if (!name.startsWith(NOTICE_PREFIX)) continue;
    const pubkey = name.slice(NOTICE_PREFIX.length);
    if (byPubkey.has(pubkey)) continue;
    const nsec = await readKey(name);
    if (nsec) byPubkey.set(pubkey, { pubkey, nsec });
  }
  const all = [...byPubkey.values()].filter((n) => n.nsec);
  setNotices(all);
  if (all.length) keystoreWarning(OLD_KEY_WARNING);

  // 7. Warm the memory map.
  for (const name of warm) {
    if (migrated || name.startsWith(CLIENT_BUNKER_PREFIX)) await readKey(name);
  }
}

/** The migration as the page runs it. */
export function defaultMigrationEnv(keyNames: () => Promise<string[]>): MigrationEnv {
  let local: Storage | null = null;
  try {
    local = globalThis.localStorage ?? null;
  } catch {
    local = null;
  }
  return { local, keyNames, dropStoredLoginCopy: () => idbRemove(LOGIN_KEY) };
}
