// The backup's life in the page: one engine, bound to the current user of the
// relay layer; the first remote check, the automatic restore on an empty
// device, the scheduler and background sync, the close flush and the
// account hooks.
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { hostActions, type BackupSaveResult, type HostActions } from '../ui/hostActions';
import { isVessa, errorText } from '../bridge';
import { checkedSigner, relayCacheLoaded, useNostr, webviewUnprotected, type ProviderUser } from '../relay';
import { STORAGE_KEYS, addStorageListener, idbGetSync, idbSetSync, isWatchedKey } from '../storage';
import { pickRestoreCandidate } from './checkpoints';
import { BackupEngine, type BackupState } from './engine';
import { MANIFEST_KIND, UPLOAD_AUTH_KIND, WARMUP_TAG, hasMeaningfulData } from './format';
import { blockedRelays, fallbackRelays, findWriteRelays, pageRelayIo, primaryRelays } from './io';
import { AutoSaveScheduler, CloudSync, type Notify } from './scheduler';

const K = STORAGE_KEYS;

let currentUser: ProviderUser | null = null;
let engine: BackupEngine | null = null;
let pagePool: { event(e: import('@nostrify/types').NostrEvent, o: { signal: AbortSignal }): Promise<void> } | null = null;
/**
 * Applies a restored image or title proxy template: through the settings' own
 * setter with its validator when the host has one, else checked and stored
 * here; false when the value is refused.
 */
function applyTemplate(key: string, value: string | null): boolean {
  const templateApplier = hostActions().applyProxyTemplate;
  if (templateApplier) return templateApplier(key, value);
  if (value === null || value === '') {
    idbSetSync(key, '');
    return true;
  }
  try {
    if (new URL(value.replace(/\{[a-z_]+\}/gi, 'x')).protocol !== 'https:') return false;
  } catch {
    return false;
  }
  idbSetSync(key, value);
  return true;
}

/** The page's one backup engine. */
export function getBackupEngine(): BackupEngine {
  engine ??= new BackupEngine({
    // Every signing of the backup refuses an event signed as another account than the session's.
    getUser: () => (currentUser ? { ...currentUser, signer: checkedSigner(currentUser) } : null),
    fetch: (input, init) => fetch(input, init),
    io: pageRelayIo,
    pool: {
      event: (e, o) => (pagePool ? pagePool.event(e, o) : Promise.reject(new Error('no relay pool'))),
    },
    primaryRelays,
    fallbackRelays,
    blockedRelays,
    unprotected: webviewUnprotected,
    platform: isVessa ? 'desktop' : 'web',
    applyProxyTemplate: applyTemplate,
    relayListLoaded: relayCacheLoaded,
    findWriteRelays: (pubkey) => findWriteRelays(pubkey, pageRelayIo),
  });
  return engine;
}

const SETTLED_LIMIT_MS = 120_000;

interface Settling {
  done: Promise<void>;
  settle: () => void;
}

/** Per account: the first cloud backup check of this page and the automatic restore it may start. */
const firstCheck = new Map<string, Settling>();

function firstCheckOf(pubkey: string): Settling {
  let entry = firstCheck.get(pubkey);
  if (!entry) {
    let settle: () => void = () => {};
    const done = new Promise<void>((resolve) => {
      settle = resolve;
    });
    entry = { done, settle };
    firstCheck.set(pubkey, entry);
  }
  return entry;
}

/**
 * Resolves once the account's first cloud backup check in this page has
 * settled and the automatic restore it may start has ended; at the latest two
 * minutes after it is asked, so a check that never ends does not hold the
 * caller back for the page's life.
 */
export function backupSettledFor(pubkey: string): Promise<void> {
  const { done } = firstCheckOf(pubkey);
  return new Promise<void>((resolve) => {
    const limit = setTimeout(resolve, SETTLED_LIMIT_MS);
    void done.then(() => {
      clearTimeout(limit);
      resolve();
    });
  });
}

const RESULT_MAP: Record<string, BackupSaveResult['status']> = {
  'no-servers': 'no-blossom',
  'no-relays': 'no-manifest-relay',
  blocked: 'guard',
  error: 'error',
};

/** What the account layer asks of the backup around a switch or logout. */
export function backupAccountHooks(): Pick<HostActions, 'stopBackupWork' | 'hasUnsavedSettings' | 'saveBackup'> {
  return {
    stopBackupWork: (maxMs: number) => {
      const e = getBackupEngine();
      e.accountChanged();
      return e.waitIdle(maxMs);
    },
    hasUnsavedSettings: () => getBackupEngine().hasUnsavedChanges(),
    saveBackup: async (): Promise<BackupSaveResult> => {
      const e = getBackupEngine();
      const r = await e.autoSaveBackup();
      if (r === 'saved') return { status: 'saved' };
      if (r === 'skipped') return { status: 'nothing' };
      const ts = e.lastBackupTs();
      return { status: RESULT_MAP[r] ?? 'error', lastSavedAt: ts > 0 ? ts : null };
    },
  };
}

/**
 * The flush before the window closes: the automatic save when something is
 * unsaved. Shortly before the close limit the save is abandoned, so a save
 * that is cut off books nothing and the next start saves again.
 */
export function backupCloseFlush(limitMs: number): () => Promise<void> {
  return async () => {
    const e = getBackupEngine();
    if (!e.hasUnsavedChanges()) return;
    const cutoff = setTimeout(() => e.abandonInFlight(), Math.max(0, limitMs - 250));
    try {
      await e.autoSaveBackup();
    } finally {
      clearTimeout(cutoff);
    }
  };
}

const warmedUp = new Set<string>();

async function warmUpSigner(e: BackupEngine, user: ProviderUser): Promise<void> {
  if (user.method !== 'bunker' || warmedUp.has(user.pubkey)) return;
  e.log('Warming up signer permissions (encrypt, decrypt, upload auth, manifest)...');
  try {
    const s = user.signer;
    if (!s.nip44) throw new Error('Signer does not support NIP-44 encryption');
    const c = await s.nip44.encrypt(user.pubkey, 'sorvalines permission warm-up');
    await s.nip44.decrypt(user.pubkey, c);
    const now = Math.floor(Date.now() / 1000);
    await s.signEvent({
      kind: UPLOAD_AUTH_KIND,
      content: 'Sorvalines permission warm-up (never uploaded)',
      tags: [['t', 'upload'], ['expiration', String(now)]],
      created_at: now,
    });
    await s.signEvent({ kind: MANIFEST_KIND, content: '', tags: [['d', WARMUP_TAG]], created_at: now });
    warmedUp.add(user.pubkey);
    e.log('Signer permissions granted — autosave and restore will not prompt later');
  } catch (err) {
    e.log(`Signer permission warm-up incomplete: ${errorText(err)}`, true);
  }
}

/** On an empty device, loads the best checkpoint once the first check found a backup. */
async function autoRestoreIfEmpty(e: BackupEngine): Promise<void> {
  try {
    const feeds = idbGetSync(K.CUSTOM_FEEDS);
    const filters = idbGetSync(K.TAB_FILTERS);
    const empty =
      (feeds === null || feeds === '[]' || feeds === 'null') && (filters === null || filters === '{}' || filters === 'null');
    const cps = e.getCheckpoints();
    if (!empty || cps.length === 0 || e.getState().status !== 'found') return;
    const meaningful = cps.filter(
      (c) => (c.stats?.sorvalines ?? 0) > 0 || (c.stats?.savedForLater ?? 0) > 0 || (c.stats?.dismissed ?? 0) > 0,
    );
    const pick = pickRestoreCandidate(meaningful.length > 0 ? meaningful : cps);
    if (e.lastBackupTs() >= pick.timestamp) return;
    await e.loadCheckpoint(pick, 'merge', 'auto');
  } catch (err) {
    console.warn('[useAutoRestoreGuard] async check failed:', err);
  }
}

const BackupContext = createContext<{ engine: BackupEngine; signedIn: boolean } | null>(null);

export function BackupProvider({ children, notify }: { children: ReactNode; notify: Notify }) {
  const { user, pool } = useNostr();
  const e = useMemo(getBackupEngine, []);
  const notifyRef = useRef(notify);
  notifyRef.current = notify;
  pagePool = pool;
  currentUser = user;
  const pubkey = user?.pubkey ?? null;
  const previous = useRef<string | null>(null);

  useEffect(() => {
    if (previous.current !== pubkey) {
      if (previous.current !== null) e.accountChanged();
      previous.current = pubkey;
    }
    if (!pubkey || !user) return;
    let alive = true;
    const scheduler = new AutoSaveScheduler(e, (t, d, v) => notifyRef.current(t, d, v));
    const sync = new CloudSync(e);
    const stopListening = addStorageListener((key) => {
      if (isWatchedKey(key) && key !== K.FILE_LOGGING) scheduler.dirty(key);
    });
    const onVisible = () => {
      if (document.visibilityState === 'hidden') {
        scheduler.leaving('[AutoSave] forcing save on background (cross-device sync)');
      } else {
        if (e.hasUnsavedChanges()) {
          console.log('[AutoSave] visible — recovering unsaved changes');
          scheduler.schedule('visible', 500);
        }
        void sync.trigger('visible');
      }
    };
    const onLeave = () => scheduler.leaving('[AutoSave] forcing save on background (cross-device sync)');
    const onFocus = () => void sync.trigger('focus');
    const onOnline = () => void sync.trigger('online');
    const onActivity = () => {
      if (sync.idle) void sync.trigger('activity');
    };
    void (async () => {
      await warmUpSigner(e, user);
      if (!alive) return;
      await e.checkRemoteBackup(false);
      if (!alive) return;
      await autoRestoreIfEmpty(e);
      firstCheckOf(user.pubkey).settle();
      if (!alive) return;
      scheduler.start();
      sync.start();
      if (!hasMeaningfulData((k) => idbGetSync(k))) e.setIndicator('idle');
    })();
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('beforeunload', onLeave);
    window.addEventListener('pagehide', onLeave);
    window.addEventListener('focus', onFocus);
    window.addEventListener('online', onOnline);
    for (const ev of ['pointerdown', 'keydown', 'wheel'] as const) window.addEventListener(ev, onActivity, { passive: true });
    return () => {
      alive = false;
      scheduler.stop();
      sync.stop();
      stopListening();
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('beforeunload', onLeave);
      window.removeEventListener('pagehide', onLeave);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('online', onOnline);
      for (const ev of ['pointerdown', 'keydown', 'wheel'] as const) window.removeEventListener(ev, onActivity);
    };
  }, [pubkey, user, e]);

  const value = useMemo(() => ({ engine: e, signedIn: pubkey !== null }), [e, pubkey]);
  return <BackupContext.Provider value={value}>{children}</BackupContext.Provider>;
}

/** Whether the backup runs for a signed-in user (the backup button shows only then). */
export function useBackupActive(): boolean {
  return useContext(BackupContext)?.signedIn ?? false;
}

/** The backup engine and its state, for the screens. */
export function useBackup(): { engine: BackupEngine; state: BackupState } {
  const ctx = useContext(BackupContext);
  const e = ctx?.engine ?? getBackupEngine();
  const state = useSyncExternalStore(
    (fn) => e.subscribe(fn),
    () => e.getState(),
  );
  return { engine: e, state };
}
