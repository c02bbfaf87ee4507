// Accounts: switching, the ownership check of the page storage, logging out,
// the full local wipe, account deletion and the deleted-account check.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { errorText, isVessa, vessaInvoke, vessaKeychainDelete } from '../bridge';
import { hostActions, type BackupSaveResult } from '../ui/hostActions';
import { SignerMismatchError, signAsUser } from '../relay';
import type { QueryOptions } from '../relay';
import {
  ACTIVE_USER_KEY,
  EXPUNGE_GRACE_MS,
  PARKED_PREFIX,
  SESSION_STORAGE_KEYS,
  STORAGE_KEYS,
  clearNotesCache,
  clearProfileCache,
  closeNotesDb,
  expungeKey,
  getActiveAccount,
  idbStore,
  parkAccountStorage,
  switchAccountStorage,
} from '../storage';
import type { KvStore } from '../storage';
import { CLIENT_BUNKER_PREFIX, clearKeys, deleteKey } from './keyStore';
import { readLogins, updateLogins } from './loginList';
import { reloadPage } from './reload';
import { clearUserCache } from './signers';
import type { Signer, StoredLogin } from './types';

export const SWITCHING_EVENT = 'sorvaline:switching-account';
export const MANIFEST_PLAIN_CACHE_KEY = 'sorvaline:manifest-plain-cache';
export const IMAGE_PROXY_TEMPLATE = 'sorvaline:image-proxy-template';
export const TITLE_PROXY_TEMPLATE = 'sorvaline:title-proxy-template';
/** sessionStorage: the outcome of a wipe that did not complete, shown after the page comes back. */
export const WIPE_RESULT_KEY = 'sorvaline:wipe-result';

/** sessionStorage keys cleared at every account change ("isolation-switched" only at logout). */
export const ACCOUNT_CHANGE_SESSION_KEYS = [
  SESSION_STORAGE_KEYS.SCROLL_POSITIONS,
  SESSION_STORAGE_KEYS.ACTIVE_TAB,
  SESSION_STORAGE_KEYS.OPEN_THREAD,
  SESSION_STORAGE_KEYS.NEW_USER,
  SESSION_STORAGE_KEYS.SOFT_DISMISSED,
  SESSION_STORAGE_KEYS.SESSION_COLLAPSED,
  SESSION_STORAGE_KEYS.SKIP_BACKUP_CHECK,
] as const;

export type { BackupSaveResult };

export interface AccountEnv {
  store: KvStore;
  local: Storage;
  session: Storage;
  reload(reason: string, path?: string): void;
  sleep(ms: number): Promise<void>;
  now(): number;
}

export function defaultAccountEnv(): AccountEnv {
  return {
    store: idbStore,
    local: localStorage,
    session: sessionStorage,
    reload: reloadPage,
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    now: () => Date.now(),
  };
}

function quiet(fn: () => void): void {
  try {
    fn();
  } catch {
    // storage refused: nothing more to do
  }
}

function clearSessionKeys(env: AccountEnv, keepOpenThread = false, isolation = false): void {
  for (const key of ACCOUNT_CHANGE_SESSION_KEYS) {
    if (keepOpenThread && key === SESSION_STORAGE_KEYS.OPEN_THREAD) continue;
    quiet(() => env.session.removeItem(key));
  }
  if (isolation) quiet(() => env.session.removeItem(SESSION_STORAGE_KEYS.ISOLATION_SWITCHED));
}

async function clearNotes(): Promise<void> {
  try {
    await clearNotesCache();
  } catch {
    // a cache only
  }
}

// ---------------------------------------------------------------- switching

export const SWITCH_WAIT_MS = 1_000;
export const SWITCH_POLL_MS = 25;
export const SWITCH_BACKUP_WAIT_MS = 1_500;

/** Makes the login `id` current; a change of account ends in a reload. Answers whether the account changed. */
export async function setLogin(id: string, env: AccountEnv = defaultAccountEnv()): Promise<boolean> {
  const target = readLogins().find((l) => l.id === id);
  const owner = getActiveAccount(env.store);
  const changing = !!target && target.pubkey !== owner;
  if (changing && target) {
    window.dispatchEvent(new CustomEvent(SWITCHING_EVENT, { detail: { pubkey: target.pubkey } }));
    await hostActions().stopBackupWork(SWITCH_BACKUP_WAIT_MS);
    await switchAccountStorage(env.store, owner, target.pubkey);
    await clearNotes();
    quiet(() => env.store.removeSync(MANIFEST_PLAIN_CACHE_KEY));
    clearUserCache();
    clearSessionKeys(env);
    quiet(() => env.store.setSync(ACTIVE_USER_KEY, target.pubkey));
  }
  updateLogins({ op: 'setCurrent', id });
  if (!changing) return false;
  for (let waited = 0; waited < SWITCH_WAIT_MS; waited += SWITCH_POLL_MS) {
    if (readLogins()[0]?.id === id) break;
    await env.sleep(SWITCH_POLL_MS);
  }
  env.reload('account-switch');
  return true;
}

// ---------------------------------------------------------------- ownership

export type OwnershipOutcome = 'same' | 'adopted' | 'already-switched' | 'reloaded';
export const ISOLATION_BACKUP_WAIT_MS = 5_000;

/** Every start with a current account: the page storage must belong to it. */
export async function checkOwnership(
  current: string,
  loginCount: number,
  env: AccountEnv = defaultAccountEnv(),
): Promise<OwnershipOutcome> {
  const owner = getActiveAccount(env.store);
  if (owner === current) return 'same';
  if (owner === null && loginCount <= 1) {
    await switchAccountStorage(env.store, null, current);
    quiet(() => env.store.removeSync(expungeKey(current)));
    quiet(() => env.store.setSync(ACTIVE_USER_KEY, current));
    return 'adopted';
  }
  let already: string | null = null;
  quiet(() => {
    already = env.session.getItem(SESSION_STORAGE_KEYS.ISOLATION_SWITCHED);
  });
  if (already === current) return 'already-switched';
  quiet(() => env.session.setItem(SESSION_STORAGE_KEYS.ISOLATION_SWITCHED, current));
  await hostActions().stopBackupWork(ISOLATION_BACKUP_WAIT_MS);
  await switchAccountStorage(env.store, owner, current);
  quiet(() => env.store.removeSync(expungeKey(current)));
  clearSessionKeys(env, owner !== null);
  await clearNotes();
  quiet(() => env.store.removeSync(MANIFEST_PLAIN_CACHE_KEY));
  quiet(() => env.store.setSync(ACTIVE_USER_KEY, current));
  await env.store.settled?.();
  env.reload(owner === null ? 'account-isolation (multi-login switch)' : 'account-isolation (pubkey mismatch)');
  return 'reloaded';
}

// ---------------------------------------------------------------- logout

/** Logs one account out: parks its state for 48 hours and removes its login. */
export async function logoutAccount(pubkey: string, env: AccountEnv = defaultAccountEnv()): Promise<{ remaining: StoredLogin[] }> {
  // The setting is one of the account's own keys: read it before parking moves it away.
  const retain = env.store.getSync(STORAGE_KEYS.ANON_RETAIN);
  await parkAccountStorage(env.store, pubkey);
  env.store.setSync(expungeKey(pubkey), String(env.now() + EXPUNGE_GRACE_MS));
  const logins = readLogins().filter((l) => l.pubkey === pubkey);
  for (const login of logins) {
    if (!isVessa && login.type === 'nsec') await deleteKey(pubkey).catch(() => {});
    await deleteKey(CLIENT_BUNKER_PREFIX + pubkey).catch(() => {});
    updateLogins({ op: 'remove', id: login.id });
  }
  hostActions().clearMemoryCaches();
  clearUserCache();
  await clearNotes();
  if (retain !== null && retain !== 'true' && retain !== '1') {
    try {
      await hostActions().forgetAnonIdentity();
    } catch (err) {
      console.warn('[logout] could not forget the anonymous identity:', errorText(err));
    }
  }
  clearSessionKeys(env, false, true);
  quiet(() => env.store.removeSync(MANIFEST_PLAIN_CACHE_KEY));
  return { remaining: readLogins().filter((l) => l.pubkey !== pubkey) };
}

export const LOGOUT_SAFETY_MS = 20_000;
export const SIGNED_OUT_TEXT =
  'Signed out. Your data stays on this device for 48 hours in case you sign back in, then it is removed.';

/** The logout log line for an automatic save's result (`lastSavedAt` and `nowSecs` in Unix seconds). */
export function logoutSaveLine(result: BackupSaveResult, nowSecs: number): string {
  if (result.status === 'saved') return 'Backup saved to Blossom.';
  if (result.status === 'nothing') return 'No new changes needed saving.';
  const reason = SAVE_FAILURES[result.status] ?? 'Backup save error';
  const last = result.lastSavedAt ?? null;
  if (!last) return `${reason}. No previous backup found.`;
  const s = nowSecs - last;
  return `${reason}. Last saved ${s < 60 ? 'just now' : `${Math.floor(s / 60)}m ago`}.`;
}

const SAVE_FAILURES: Record<string, string> = {
  'no-blossom': 'Could not reach any Blossom server',
  'no-manifest-relay': 'Uploaded to Blossom, but no relay accepted the manifest',
  guard: 'Save held back by a safety guard (local data looks smaller than the backup)',
  error: 'Backup save error',
};

/** The logout of the account menu, reporting each step through `line`. */
export async function runLogout(
  pubkey: string,
  line: (text: string) => void,
  env: AccountEnv = defaultAccountEnv(),
): Promise<void> {
  const safety = setTimeout(() => env.reload('logout-or-switch'), LOGOUT_SAFETY_MS);
  line('Preparing logout...');
  try {
    if (hostActions().hasUnsavedSettings()) {
      line('Unsaved changes detected. Saving backup...');
      const result = await hostActions().saveBackup();
      line(logoutSaveLine(result, Math.floor(env.now() / 1000)));
      line('Continuing with logout...');
    } else {
      line('No unsaved changes — skipping backup.');
    }
  } catch (err) {
    line(`Backup error: ${errorText(err)}`);
    line('Continuing with logout...');
  }
  try {
    const others = readLogins().filter((l) => l.pubkey !== pubkey);
    if (others.length) {
      line('Logging out active account...');
      const { remaining } = await logoutAccount(pubkey, env);
      line('Switching to next account...');
      clearTimeout(safety);
      const next = remaining[0];
      if (next) await setLogin(next.id, { ...env, reload: () => {} });
      await env.sleep(2_500);
      env.reload('logout-or-switch');
    } else {
      await logoutAccount(pubkey, env);
      line(SIGNED_OUT_TEXT);
      await env.sleep(900);
      clearTimeout(safety);
      env.reload('logout-or-switch');
    }
  } catch (err) {
    clearTimeout(safety);
    line(`Logout error: ${errorText(err)}`);
    env.reload('logout-or-switch');
  }
}

// ---------------------------------------------------------------- wipe

export interface WipeResult {
  ok: boolean;
  /** What could not be done, as short phrases. */
  failed: string[];
}

export const WIPE_DONE = 'All local data wiped.';

function expireCookies(): void {
  if (typeof document === 'undefined') return;
  const expired = '=;expires=Thu, 01 Jan 1970 00:00:00 GMT';
  const host = location.hostname;
  const paths = [...new Set(['/', location.pathname])];
  for (const raw of document.cookie.split(';')) {
    const name = raw.split('=')[0]?.trim();
    if (!name) continue;
    for (const path of paths) {
      document.cookie = `${name}${expired};path=${path}`;
      if (host !== 'localhost') {
        document.cookie = `${name}${expired};path=${path};domain=${host}`;
        document.cookie = `${name}${expired};path=${path};domain=.${host}`;
      }
    }
  }
}

function resetForms(): void {
  if (typeof document === 'undefined') return;
  for (const input of document.querySelectorAll('input, textarea')) (input as HTMLInputElement).value = '';
  for (const form of document.forms) form.reset();
}

async function listDatabases(): Promise<string[]> {
  const idb = globalThis.indexedDB as IDBFactory | undefined;
  if (!idb?.databases) return [];
  const list = await idb.databases();
  return list.map((d) => d.name).filter((n): n is string => !!n);
}

function deleteDatabase(name: string): Promise<boolean> {
  return new Promise((resolve) => {
    try {
      const req = indexedDB.deleteDatabase(name);
      req.onsuccess = () => resolve(true);
      // A blocked deletion completes as soon as the last connection closes.
      req.onblocked = () => resolve(true);
      req.onerror = () => resolve(false);
    } catch {
      resolve(false);
    }
  });
}

function keepProxyTemplates(local: Storage): void {
  const image = local.getItem(IMAGE_PROXY_TEMPLATE);
  const title = local.getItem(TITLE_PROXY_TEMPLATE);
  local.clear();
  if (image !== null) local.setItem(IMAGE_PROXY_TEMPLATE, image);
  if (title !== null) local.setItem(TITLE_PROXY_TEMPLATE, title);
}

/** Public keys of accounts with parked state ("user:<public key>:…"). */
function parkedAccounts(keys: readonly string[]): string[] {
  const out = new Set<string>();
  for (const key of keys) {
    if (!key.startsWith(PARKED_PREFIX)) continue;
    const pk = key.slice(PARKED_PREFIX.length, PARKED_PREFIX.length + 64);
    if (/^[0-9a-f]{64}$/.test(pk) && key.charAt(PARKED_PREFIX.length + 64) === ':') out.add(pk);
  }
  return [...out];
}

/**
 * Removes everything this installation keeps on the device, step by step;
 * a failed step is recorded and the wipe goes on.
 */
export async function nuclearWipe(
  progress: (text: string) => void = () => {},
  env: AccountEnv = defaultAccountEnv(),
): Promise<WipeResult> {
  const failed: string[] = [];
  const step = async (what: string, fn: () => unknown): Promise<void> => {
    try {
      await fn();
    } catch {
      failed.push(what);
    }
  };

  progress('Removing login credentials...');
  await step('login credentials', async () => {
    const accounts = new Set(readLogins().map((l) => l.pubkey));
    if (isVessa) {
      for (const pk of parkedAccounts(await env.store.keys().catch(() => [] as string[]))) accounts.add(pk);
      const results = await Promise.all([...accounts].map((pk) => vessaKeychainDelete(`nsec:${pk}`)));
      const bad = results.filter((ok) => !ok).length;
      if (bad) failed.push(bad === 1 ? '1 keychain entry' : `${bad} keychain entries`);
      const logCleared = await vessaInvoke('clear_log').then(
        () => true,
        () => false,
      );
      if (!logCleared) failed.push('the debug log');
    } else {
      await clearKeys();
    }
    updateLogins({ op: 'clear' });
  });

  progress('Clearing localStorage...');
  await step('localStorage', () => keepProxyTemplates(env.local));
  progress('Clearing sessionStorage...');
  await step('sessionStorage', () => env.session.clear());
  progress('Expiring cookies...');
  await step('cookies', expireCookies);
  progress('Clearing in-memory caches...');
  await step('in-memory caches', () => {
    hostActions().clearMemoryCaches();
    clearUserCache();
    resetForms();
  });
  progress('Closing IndexedDB connections...');
  await step('IndexedDB connections', () => closeNotesDb());
  progress('Clearing notes cache database...');
  await step('notes cache', () => clearNotesCache());
  progress('Clearing profile cache database...');
  await step('profile cache', () => clearProfileCache());

  const deleteAll = async (report: boolean) => {
    const names = await listDatabases();
    if (report) progress(`Deleting ${names.length} IndexedDB databases: ${names.join(', ')}...`);
    const results = await Promise.all(names.map(deleteDatabase));
    const bad = names.filter((_, i) => !results[i]);
    if (bad.length) throw new Error(bad.join(', '));
  };
  await step('IndexedDB databases', () => deleteAll(true));

  progress('Unregistering service workers...');
  await step('service workers', async () => {
    const sw = globalThis.navigator?.serviceWorker;
    if (!sw) return;
    const regs = await sw.getRegistrations();
    if (regs.length) progress(`Found ${regs.length} service worker(s).`);
    await Promise.all(regs.map((r) => r.unregister()));
  });
  progress('Clearing Cache API storage...');
  await step('Cache API storage', async () => {
    if (typeof caches === 'undefined') return;
    const names = await caches.keys();
    if (names.length) progress(`Deleting ${names.length} cache(s): ${names.join(', ')}...`);
    for (const name of names) {
      await caches.delete(name);
      progress(`  Deleted cache: ${name}`);
    }
  });
  progress('Final cleanup sweep...');
  await step('final sweep', async () => {
    keepProxyTemplates(env.local);
    env.session.clear();
    await deleteAll(false);
  });

  const result: WipeResult = { ok: failed.length === 0, failed: [...new Set(failed)] };
  if (result.ok) progress(WIPE_DONE);
  else quiet(() => env.session.setItem(WIPE_RESULT_KEY, wipeFailureText(result.failed)));
  return result;
}

export const WIPE_FAILED_TITLE = 'Wipe incomplete';

export function wipeFailureText(failed: readonly string[]): string {
  return `Some local data could not be removed: ${failed.join(', ')}. Try again, or clear this app's data by hand.`;
}

/** Takes the outcome of an incomplete wipe left for the page after its reload. */
export function takeWipeFailure(session: Storage = sessionStorage): string | null {
  try {
    const text = session.getItem(WIPE_RESULT_KEY);
    if (text !== null) session.removeItem(WIPE_RESULT_KEY);
    return text;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- deletion

export const VANISH_CONTENT = 'Account deleted by owner. Please erase all events for this pubkey.';
export const DELETION_CONTENT = 'Account deleted by owner';
export const DELETION_WIPE_DELAY_MS = 1_500;
export const DELETED_ADDRESSES: ReadonlyArray<readonly [number, string]> = [
  [0, ''],
  [3, ''],
  [10002, ''],
  [30078, 'sorvaline:backup'],
  [35571, 'sorvaline:feeds'],
  [35572, 'sorvaline:dismissed'],
];

export interface Template {
  kind: number;
  content: string;
  tags: string[][];
  created_at: number;
}

/** The kind-62 request and the kind-5 deletions, in the order they are sent. */
export function deletionTemplates(pubkey: string, t: number): Template[] {
  return [
    { kind: 62, content: VANISH_CONTENT, tags: [['relay', 'ALL_RELAYS']], created_at: t },
    ...DELETED_ADDRESSES.map(([kind, d]) => ({
      kind: 5,
      content: DELETION_CONTENT,
      tags: [['a', `${kind}:${pubkey}:${d}`]],
      created_at: t,
    })),
  ];
}

export interface DeletionOutcome {
  /** How many of the requests a relay took. */
  reached: number;
}

/**
 * Signs and publishes the deletion requests. Any failure to sign the kind-62
 * request (a cancelled confirmation, a remote signer's refusal or time-out,
 * an extension's rejection) ends the deletion before anything is sent, with
 * that failure's text; so does an event signed by another account. A single
 * kind-5 request that fails to sign or publish is skipped.
 */
export async function sendDeletionRequests(
  pubkey: string,
  signer: Signer,
  publish: (event: NostrEvent) => Promise<void>,
  now: number = Date.now(),
): Promise<DeletionOutcome> {
  const t = Math.floor(now / 1000);
  const user = { pubkey, signer };
  const [vanish, ...deletions] = deletionTemplates(pubkey, t);
  let request: NostrEvent;
  try {
    request = await signAsUser(user, vanish!);
  } catch (err) {
    // The shell rejects with a plain string: keep its text, whatever its type.
    throw err instanceof Error ? err : new Error(errorText(err));
  }
  let reached = 0;
  const send = async (event: NostrEvent) => {
    try {
      await publish(event);
      reached++;
    } catch {
      // skipped
    }
  };
  await send(request);
  for (const template of deletions) {
    let signed: NostrEvent;
    try {
      signed = await signAsUser(user, template);
    } catch (err) {
      if (err instanceof SignerMismatchError) throw err;
      continue;
    }
    await send(signed);
  }
  return { reached };
}

/** Removes one account's data only: its live and parked state, its key and its login. */
export async function wipeOneAccount(pubkey: string, env: AccountEnv = defaultAccountEnv()): Promise<void> {
  if (getActiveAccount(env.store) === pubkey) await parkAccountStorage(env.store, pubkey);
  const prefix = `${PARKED_PREFIX}${pubkey}:`;
  for (const key of await env.store.keys()) if (key.startsWith(prefix)) env.store.removeSync(key);
  env.store.removeSync(expungeKey(pubkey));
  if (isVessa) await vessaKeychainDelete(`nsec:${pubkey}`);
  await deleteKey(pubkey);
  await deleteKey(CLIENT_BUNKER_PREFIX + pubkey);
  for (const login of readLogins().filter((l) => l.pubkey === pubkey)) updateLogins({ op: 'remove', id: login.id });
  clearUserCache();
  await clearNotes();
  await env.store.settled?.();
}

/**
 * The local part after a deletion, or the "Account Deleted" screen's button:
 * with other accounts only this one goes and the next becomes current; alone
 * it is the full wipe.
 */
export async function removeDeletedAccount(
  pubkey: string,
  progress: (text: string) => void = () => {},
  env: AccountEnv = defaultAccountEnv(),
): Promise<WipeResult | null> {
  const others = readLogins().filter((l) => l.pubkey !== pubkey);
  if (others.length) {
    await wipeOneAccount(pubkey, env);
    const next = others[0];
    if (next) await setLogin(next.id, { ...env, reload: () => {} });
    env.reload('navigate-home', '/');
    return null;
  }
  const result = await nuclearWipe(progress, env);
  env.reload('navigate-home', '/');
  return result;
}

// ---------------------------------------------------------------- deleted check

export const DELETED_CHECK_TIMEOUT_MS = 6_000;

/** Whether the account's own deletion requests are on relays. */
export function isDeletedBy(pubkey: string, events: readonly NostrEvent[]): boolean {
  return events.some(
    (e) =>
      e.pubkey === pubkey &&
      (e.kind === 62 || (e.kind === 5 && e.tags.some((t) => t[0] === 'a' && (t[1] ?? '').startsWith(`0:${pubkey}`)))),
  );
}

/**
 * Looks once for the account's own deletion requests, ahead of queued reads and timed from when the read goes
 * out: at start-up unreachable relays may hold every read slot, and a wait for one would end it as "not deleted".
 */
export async function checkAccountDeleted(
  query: (filters: NostrFilter[], options: Pick<QueryOptions, 'priority' | 'timeoutMs'>) => Promise<NostrEvent[]>,
  pubkey: string,
): Promise<boolean> {
  try {
    const events = await query([{ kinds: [5, 62], authors: [pubkey], limit: 10 }], {
      priority: 'high',
      timeoutMs: DELETED_CHECK_TIMEOUT_MS,
    });
    return isDeletedBy(pubkey, events);
  } catch {
    return false;
  }
}
