// The onboarding state of the signed-in user: target, flags, the
// established-user rule, completion, skip and reset.
import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from '../ui/notices';
import { useQuery } from '@tanstack/react-query';
import { useBackup } from '../backup/BackupProvider';
import { probeLatestList, useNostr } from '../relay';
import { useFollows } from '../social';
import { idbReady, STORAGE_KEYS, useStoredValue } from '../storage';
import { ONBOARDING_TARGET } from './constants';
import { isEstablished, isOnboardingActive, onboardedKey, resetTarget } from './onboarding';

const EMPTY: string[] = [];
const len = (v: unknown) => (Array.isArray(v) ? v.length : v && typeof v === 'object' ? Object.keys(v).length : 0);

function useIdbReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    void idbReady.then(() => live && setReady(true));
    return () => {
      live = false;
    };
  }, []);
  return ready;
}

export interface OnboardingState {
  active: boolean;
  target: number;
  /** The contacts, or empty once a confirmed read found no list; undefined while unknown. */
  contacts: string[] | undefined;
  /** Opens once when onboarding ends by reaching the target. */
  completed: boolean;
  dismissCompleted(): void;
  skip(): void;
  /** Whether the user is below the target, neither onboarded nor skipped, once everything is known. */
  shouldStart: boolean;
  /** The settings backup check has settled and no restore is running. */
  backupSettled: boolean;
}

export function useOnboarding(): OnboardingState {
  const { user, pool } = useNostr();
  const pubkey = user?.pubkey ?? null;
  const { contacts: loaded } = useFollows();
  // A new account has no contact list at all: the contacts read reports a
  // miss, and only a confirmed read tells that the user follows nobody yet.
  const probe = useQuery({
    queryKey: ['onboarding-contacts-probe', pubkey],
    enabled: !!pubkey && loaded === undefined,
    queryFn: () => probeLatestList(pool, 3, pubkey as string),
    retry: 2,
    staleTime: 60_000,
  });
  const contacts = loaded ?? (probe.data?.status === 'confirmed-empty' ? EMPTY : undefined);
  const ready = useIdbReady();
  const { engine, state: backup } = useBackup();
  const [target] = useStoredValue<number>(STORAGE_KEYS.ONBOARDING_FOLLOW_TARGET, ONBOARDING_TARGET);
  const [skipped, setSkipped] = useStoredValue<boolean>(STORAGE_KEYS.ONBOARDING_SKIPPED, false);
  const [onboarded, setOnboarded] = useStoredValue<string | null>(onboardedKey(pubkey ?? 'none'), null, {
    serialize: (v) => v,
    deserialize: (t) => t,
  });
  const [boards] = useStoredValue<unknown>(STORAGE_KEYS.CUSTOM_FEEDS, []);
  const [dismissed] = useStoredValue<unknown>(STORAGE_KEYS.DISMISSED_NOTES, []);
  const [pinned] = useStoredValue<unknown>(STORAGE_KEYS.PINNED_NOTE_IDS, []);
  const [bookmarks] = useStoredValue<unknown>(STORAGE_KEYS.BOOKMARK_IDS, []);
  const goal = typeof target === 'number' && target > 0 ? target : ONBOARDING_TARGET;
  const restored = backup.status === 'restored' ? (contacts?.length ?? null) : null;
  const established = isEstablished({
    restoredContacts: restored,
    target: goal,
    boards: len(boards),
    dismissed: len(dismissed),
    pinned: len(pinned),
    bookmarks: len(bookmarks),
  });
  const isDone = onboarded === 'true';
  const active = isOnboardingActive({
    flagRead: ready && !!pubkey,
    onboarded: isDone,
    contacts: contacts?.length,
    target: goal,
    skipped: skipped === true,
    established,
  });

  // Kept boards, notes or bookmarks mean a returning user: never onboarded again.
  useEffect(() => {
    if (ready && pubkey && established && !skipped && !isDone && (contacts?.length ?? 0) < goal) setSkipped(true);
  }, [ready, pubkey, established, skipped, isDone, contacts, goal, setSkipped]);

  // Reaching the target ends onboarding; the completion dialog opens when it ended that way.
  const wasActive = useRef(false);
  const [completed, setCompleted] = useState(false);
  useEffect(() => {
    if (active) wasActive.current = true;
  }, [active]);
  useEffect(() => {
    wasActive.current = false;
    setCompleted(false);
  }, [pubkey]);
  useEffect(() => {
    if (!ready || !pubkey || isDone || contacts === undefined || contacts.length < goal || skipped) return;
    setOnboarded('true');
    if (wasActive.current) setCompleted(true);
  }, [ready, pubkey, isDone, contacts, goal, skipped, setOnboarded]);

  const skip = useCallback(() => {
    setSkipped(true);
    setOnboarded('true');
    void engine
      .saveBackup()
      .catch(() => false)
      .then((ok) => {
        if (!ok) toast({ title: 'Backup not saved', description: 'Onboarding preference could not be saved to cloud. It will retry automatically.' });
      });
  }, [engine, setSkipped, setOnboarded]);

  return {
    active,
    target: goal,
    contacts,
    completed,
    dismissCompleted: useCallback(() => setCompleted(false), []),
    skip,
    shouldStart:
      ready && !!pubkey && contacts !== undefined && backup.checkSettled && backup.status !== 'restoring' && active,
    backupSettled: backup.checkSettled && backup.status !== 'restoring',
  };
}

/** Restarts onboarding: the target becomes the present contacts plus ten. */
export function useOnboardingReset(): () => void {
  const { user } = useNostr();
  const { contacts } = useFollows();
  const [, setTarget] = useStoredValue<number>(STORAGE_KEYS.ONBOARDING_FOLLOW_TARGET, ONBOARDING_TARGET);
  const [, setSkipped] = useStoredValue<boolean>(STORAGE_KEYS.ONBOARDING_SKIPPED, false);
  const [, setOnboarded] = useStoredValue<string | null>(onboardedKey(user?.pubkey ?? 'none'), null, {
    serialize: (v) => v,
    deserialize: (t) => t,
  });
  return useCallback(() => {
    setTarget(resetTarget(contacts?.length ?? 0));
    setSkipped(false);
    setOnboarded(null);
    try {
      sessionStorage.setItem(STORAGE_KEYS.ACTIVE_TAB, 'discover');
    } catch {
      // the session store may be unavailable
    }
    window.dispatchEvent(new CustomEvent('sorvaline:open-tab', { detail: { tab: 'discover' } }));
  }, [contacts, setTarget, setSkipped, setOnboarded]);
}
