// The login list: a JSON array of login records in localStorage, the first
// being the current account. Every write reads the stored list again and
// applies only its own operations, so two tabs never undo each other.
import { LOCAL_STORAGE_KEYS } from '../storage';
import type { LoginRecord, StoredLogin } from './types';

export const LOGIN_KEY = LOCAL_STORAGE_KEYS.LOGIN;
/** Window event after this page changed the login list. */
export const LOGINS_CHANGED_EVENT = 'sorvaline:logins-changed';

export type LoginOp =
  | { op: 'add'; login: LoginRecord | StoredLogin }
  | { op: 'remove'; id: string }
  | { op: 'setCurrent'; id: string }
  | { op: 'clear' };

function isStoredLogin(value: unknown): value is StoredLogin {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === 'string' && typeof v.type === 'string' && typeof v.pubkey === 'string';
}

/** Reads a stored list; anything that is not an array of records reads as empty, odd entries are left out. */
export function parseLoginList(text: string | null): StoredLogin[] {
  if (!text) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(isStoredLogin).map((v) => ({ ...v, createdAt: typeof v.createdAt === 'string' ? v.createdAt : '' }));
}

/** One operation on a list (a new list; the given one is not changed). */
export function applyLoginOp(list: readonly StoredLogin[], change: LoginOp): StoredLogin[] {
  switch (change.op) {
    case 'add':
      return [...list.filter((l) => l.id !== change.login.id), change.login as StoredLogin];
    case 'remove':
      return list.filter((l) => l.id !== change.id);
    case 'setCurrent': {
      const found = list.find((l) => l.id === change.id);
      return found ? [found, ...list.filter((l) => l.id !== change.id)] : [...list];
    }
    case 'clear':
      return [];
  }
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored login list (empty when unreadable). */
export function readLogins(): StoredLogin[] {
  try {
    return parseLoginList(storage()?.getItem(LOGIN_KEY) ?? null);
  } catch {
    return [];
  }
}

/** Writes a whole list; used only by the start-up migration, which owns the list while it runs. */
export function writeLogins(list: readonly StoredLogin[]): void {
  const s = storage();
  if (!s) throw new Error('localStorage unavailable');
  s.setItem(LOGIN_KEY, JSON.stringify(list));
  notify();
}

/** Re-reads the stored list, applies the operations in order and writes it back; answers the new list. */
export function updateLogins(...changes: LoginOp[]): StoredLogin[] {
  const next = changes.reduce(applyLoginOp, readLogins());
  writeLogins(next);
  return next;
}

function notify(): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(LOGINS_CHANGED_EVENT, { detail: {} }));
}

/** Calls `listener` when this page or another tab changed the login list. */
export function subscribeLogins(listener: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const onStorage = (e: StorageEvent) => {
    if (e.key === LOGIN_KEY || e.key === null) listener();
  };
  window.addEventListener(LOGINS_CHANGED_EVENT, listener);
  window.addEventListener('storage', onStorage);
  return () => {
    window.removeEventListener(LOGINS_CHANGED_EVENT, listener);
    window.removeEventListener('storage', onStorage);
  };
}

/** What every successful login method ends with: add the record, then make it current. */
export function addAndSelectLogin(login: LoginRecord | StoredLogin): StoredLogin[] {
  return updateLogins({ op: 'add', login }, { op: 'setCurrent', id: login.id });
}
