// Page key-value storage: the store, its key names and lists, deletion
// records, snapshot merging, account parking and the start-up upkeep.
import { isVessa } from '../bridge';
import { deviceKey, type KvStore } from './accounts';
import {
  ACTIVE_USER_KEY,
  BACKUP_CHECKED_LS_PREFIX,
  BACKUP_CHECKED_PREFIX,
  EXPUNGE_PREFIX,
  LOCAL_STORAGE_KEYS,
  PARKED_PREFIX,
  parkedKey,
  STORAGE_KEYS,
  TOMBSTONES_KEY,
  TOMBSTONES_REPAIR_KEY,
  type DeviceClass,
} from './keys';
import {
  SYNC_EVENT,
  idbClear,
  idbGet,
  idbGetAll,
  idbGetMany,
  idbGetSync,
  idbHasSync,
  idbKeys,
  idbReady,
  idbRemove,
  idbRemoveSync,
  idbSet,
  idbSetSync,
  idbSettled,
  nextWriteOrigin,
  resetTombstones,
  withoutTombstoneRecording,
  type StorageSyncDetail,
} from './kv';
import { mergeNameHistories, parseNameHistory, recordProfileNames, type NameHistory } from './nameHistory';

export * from './keys';
export * from './kv';
export * from './accounts';
export * from './snapshot';
export * from './nameHistory';
export {
  TOMBSTONE_IMPORT_FLOOR,
  TOMBSTONE_MAX_AGE_SECS,
  TOMBSTONE_MAX_ENTRIES,
  itemIds,
  mergeIds,
  parseTombstoneMap,
  pruneTombstones,
  type TombstoneMap,
} from './tombstones';

/** The page's own device class. */
export const pageDeviceClass: DeviceClass = isVessa ? 'desktop' : 'web';

/** The page's store as a store object for the helpers. */
export const idbStore: Required<KvStore> = {
  getSync: idbGetSync,
  setSync: (key, value) => idbSetSync(key, value),
  removeSync: idbRemoveSync,
  hasSync: idbHasSync,
  get: idbGet,
  set: idbSet,
  remove: idbRemove,
  clear: idbClear,
  keys: idbKeys,
  getAll: idbGetAll,
  ready: () => idbReady,
  getMany: idbGetMany,
  settled: idbSettled,
};

/** The page's device key for a dialog's geometry at the current screen size. */
export function dialogGeometryKey(key: string): string {
  const base = deviceKey(pageDeviceClass, key);
  try {
    const width = Math.round(window.screen.width);
    const height = Math.round(window.screen.height);
    if (Number.isFinite(width) && Number.isFinite(height)) return `${base}:${width}x${height}`;
  } catch {
    // no screen to read
  }
  return `${base}:default`;
}

// ---- start-up upkeep -----------------------------------------------------------

const EXPUNGE_KEY = new RegExp(`^${EXPUNGE_PREFIX}([0-9a-f]{64})$`);

function localStorageSafe(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/**
 * Deletes the parked state of logged-out accounts whose grace has passed.
 * Returns how many accounts were expunged.
 */
export async function expungeParkedAccounts(now: number = Date.now()): Promise<number> {
  const keys = await idbKeys();
  const due: string[] = [];
  for (const key of keys) {
    const match = EXPUNGE_KEY.exec(key);
    if (!match?.[1]) continue;
    const text = idbGetSync(key) ?? (await idbGet(key));
    if (text === null || !/^\d+$/.test(text.trim())) continue;
    const at = Number(text.trim());
    if (at > 0 && at < now) due.push(match[1]);
  }
  if (due.length === 0) return 0;
  withoutTombstoneRecording(() => {
    for (const pubkey of due) {
      const prefix = `${PARKED_PREFIX}${pubkey}:`;
      for (const key of keys) if (key.startsWith(prefix)) idbRemoveSync(key);
      idbRemoveSync(`${BACKUP_CHECKED_PREFIX}${pubkey}`);
      idbRemoveSync(`${EXPUNGE_PREFIX}${pubkey}`);
      try {
        localStorageSafe()?.removeItem(`${BACKUP_CHECKED_LS_PREFIX}${pubkey}`);
      } catch {
        // localStorage unavailable
      }
    }
  });
  console.log(`[sorvaline] expunged stashed data for ${due.length} logged-out account(s) past the 48h grace`);
  return due.length;
}

/**
 * The upkeep of every start, once the store is ready: the one-time tombstone
 * repair, expunging parked state past its grace, and copying the proxy
 * templates from localStorage when the store lacks them.
 */
export async function runStorageUpkeep(now: number = Date.now()): Promise<void> {
  await idbReady;
  if (idbGetSync(TOMBSTONES_REPAIR_KEY) !== 'done') {
    withoutTombstoneRecording(() => idbRemoveSync(TOMBSTONES_KEY));
    resetTombstones();
    idbSetSync(TOMBSTONES_REPAIR_KEY, 'done');
  }
  await expungeParkedAccounts(now);
  const local = localStorageSafe();
  for (const key of [STORAGE_KEYS.IMAGE_PROXY_TEMPLATE, STORAGE_KEYS.TITLE_PROXY_TEMPLATE]) {
    if (idbGetSync(key) !== null) continue;
    try {
      const value = local?.getItem(key) ?? null;
      if (value !== null) idbSetSync(key, value);
    } catch {
      // localStorage unavailable
    }
  }
}

// ---- profile name history ------------------------------------------------------

export const NAME_HISTORY_EVENT = 'profile-name-history';
/**
 * Newly seen names are stored together, at most this long after the first of
 * them (each write rewrites the whole history); the page's hide and the
 * desktop's close write them at once.
 */
export const NAME_HISTORY_WRITE_MS = 1_000;

let nameHistory: { owner: string | null; history: NameHistory } | null = null;
/** The parsed history holds names not yet stored. */
let nameHistoryDirty = false;
let nameHistoryTimer: ReturnType<typeof setTimeout> | null = null;
const nameHistoryOrigin = nextWriteOrigin();

/**
 * Stores the names not yet stored: under the live key while their account is
 * the active one, else (the account was switched meanwhile) in its parked copy.
 */
export function flushProfileNameHistory(): void {
  if (nameHistoryTimer !== null) clearTimeout(nameHistoryTimer);
  nameHistoryTimer = null;
  if (!nameHistoryDirty || !nameHistory) return;
  nameHistoryDirty = false;
  const { owner, history } = nameHistory;
  const text = JSON.stringify(history);
  if (owner === idbGetSync(ACTIVE_USER_KEY)) idbSetSync(STORAGE_KEYS.PROFILE_NAME_HISTORY, text, nameHistoryOrigin);
  else if (owner !== null) idbSetSync(parkedKey(owner, STORAGE_KEYS.PROFILE_NAME_HISTORY), text, nameHistoryOrigin);
  else return;
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(NAME_HISTORY_EVENT));
}

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  window.addEventListener(SYNC_EVENT, (event) => {
    const detail = (event as CustomEvent<StorageSyncDetail>).detail;
    if (detail?.key !== STORAGE_KEYS.PROFILE_NAME_HISTORY || detail.origin === nameHistoryOrigin) return;
    // Written elsewhere (another window, a restore): names not yet stored here join what was written.
    if (nameHistoryDirty && nameHistory && nameHistory.owner === idbGetSync(ACTIVE_USER_KEY)) {
      nameHistory.history = parseNameHistory(
        mergeNameHistories(idbGetSync(STORAGE_KEYS.PROFILE_NAME_HISTORY), JSON.stringify(nameHistory.history)),
      );
    } else {
      // Names of an account no longer active go to its parked copy before the history is read again.
      flushProfileNameHistory();
      nameHistory = null;
    }
  });
  window.addEventListener('pagehide', flushProfileNameHistory);
}

/** The active account's name history (parsed once per account). */
export function getProfileNameHistory(): NameHistory {
  const owner = idbGetSync(ACTIVE_USER_KEY);
  if (nameHistory && nameHistory.owner === owner) return nameHistory.history;
  // The account changed: the previous one's names not yet stored go to its parked copy first.
  flushProfileNameHistory();
  let text = idbGetSync(STORAGE_KEYS.PROFILE_NAME_HISTORY);
  if (text === null) {
    const local = localStorageSafe();
    try {
      const legacy = local?.getItem(LOCAL_STORAGE_KEYS.MENTION_NAME_HISTORY) ?? null;
      if (legacy !== null) {
        text = JSON.stringify(parseNameHistory(legacy));
        idbSetSync(STORAGE_KEYS.PROFILE_NAME_HISTORY, text, nameHistoryOrigin);
        local?.removeItem(LOCAL_STORAGE_KEYS.MENTION_NAME_HISTORY);
      }
    } catch {
      // localStorage unavailable
    }
  }
  nameHistory = { owner, history: parseNameHistory(text) };
  return nameHistory.history;
}

/**
 * Records the names a profile's metadata carries (its `display_name` and
 * `name`). The parsed history shows them at once; the history is stored, and
 * its readers told, with the other names seen within the write delay.
 */
export function noteProfileNames(pubkey: string, names: ReadonlyArray<string | null | undefined>): boolean {
  const history = getProfileNameHistory();
  const given = names.filter((name): name is string => typeof name === 'string' && name.trim() !== '');
  if (given.length === 0 || !recordProfileNames(history, pubkey, given)) return false;
  nameHistoryDirty = true;
  nameHistoryTimer ??= setTimeout(flushProfileNameHistory, NAME_HISTORY_WRITE_MS);
  return true;
}
