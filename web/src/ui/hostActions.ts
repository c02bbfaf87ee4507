// The page's host actions: what a feature low in the page asks of a feature
// above it (a card opens a thread or a profile; logging out stops the backup
// and empties caches kept by the cards and the composer; the close of the
// window saves the backup), and the read-only providers it reads from above
// (the media servers, the profile view's follows, mutes and boards). A feature
// never imports the feature it asks; only the composition root (`app`) fills
// this registry.
//
// One pattern for registering:
// - What is fixed for the page's life is registered once, when the
//   composition root loads, before the page first renders.
// - What follows live React state (the pool, the follows list, the open
//   profile view) is registered by a component of the composition root from
//   an effect whose dependencies are that state:
//     useEffect(() => registerHostActions({ … }), [state])
//   `registerHostActions` answers its undo, which puts the defaults back when
//   the component unmounts. A render that shows what a provider answers reads
//   it through `useHostActions()`, so it follows each new registration; code
//   that runs later (a click, a logout) reads `hostActions()` at call time.
//
// Until something is registered each entry keeps its default, which behaves
// as the page does without the feature above: actions do nothing, providers
// answer empty lists, and an entry that is null lets the asking feature fall
// back to its own way (the built-in media servers, its own template check).
import { useSyncExternalStore } from 'react';

/** What saving the backup before a logout came to. */
export type BackupSaveResult =
  | { status: 'saved' }
  | { status: 'nothing' }
  | { status: 'no-blossom' | 'no-manifest-relay' | 'guard' | 'error'; lastSavedAt: number | null };

/** A board as the profile view offers it ("add to …"). */
export interface BoardRef {
  id: string;
  title: string;
}

/** The follows, mutes and boards the profile view shows. */
export interface ProfileSocialLists {
  contacts: readonly string[];
  mutes: readonly string[];
  boards: readonly BoardRef[];
}

/**
 * The page's zap-signer lookup, as polls use it: the recipient's zap signer
 * (the LNURL `nostrPubkey`; null when it has none), rejecting when the
 * lookup failed.
 */
export interface PollZapCheck {
  resolveSigner(recipient: string): Promise<string | null>;
}

export interface HostActions {
  /** Opens the thread of a note (a 64-hex event id). */
  openThread(id: string): void;
  /** Opens the profile view of a key (an avatar or a name on a card). */
  openProfile(pubkey: string): void;

  /** Aborts backup work and resolves when no save or restore runs (or after `maxMs`). */
  stopBackupWork(maxMs: number): Promise<void>;
  /** Empties the in-memory caches (relay lists, dismissed and collapsed state, bookmarks, card caches). */
  clearMemoryCaches(): void;
  /** Forgets the anonymous posting identity (its key and its record of posts). */
  forgetAnonIdentity(): Promise<void> | void;
  /** Whether the current account has settings not yet in its backup. */
  hasUnsavedSettings(): boolean;
  /** Saves the backup now. */
  saveBackup(): Promise<BackupSaveResult>;
  /** Saves what must be saved before the window closes; null: nothing to save. */
  flushBeforeClose: (() => Promise<unknown> | unknown) | null;
  /**
   * Applies an image or title proxy template from a restored backup through
   * the settings' own setter; false when the value is refused. Null: the
   * backup checks and stores it itself.
   */
  applyProxyTemplate: ((key: string, value: string | null) => boolean) | null;

  /** The user's media servers; null: not known, the built-in servers stand in. */
  mediaServers: (() => readonly string[]) | null;
  /** The follows, mutes and boards, as the social and board features keep them. */
  profileSocialLists(): ProfileSocialLists;
  /** The zap-signer lookup zap polls count receipts with; null: zap polls show no results. */
  pollZapCheck: PollZapCheck | null;
}

const NO_LISTS: ProfileSocialLists = { contacts: [], mutes: [], boards: [] };

const NO_ACTIONS: HostActions = {
  openThread: () => {},
  openProfile: () => {},
  stopBackupWork: () => Promise.resolve(),
  clearMemoryCaches: () => {},
  forgetAnonIdentity: () => {},
  hasUnsavedSettings: () => false,
  saveBackup: () => Promise.resolve({ status: 'nothing' }),
  flushBeforeClose: null,
  applyProxyTemplate: null,
  mediaServers: null,
  profileSocialLists: () => NO_LISTS,
  pollZapCheck: null,
};

let actions: HostActions = NO_ACTIONS;
const listeners = new Set<() => void>();

function publish(next: HostActions): void {
  actions = next;
  for (const l of listeners) l();
}

/**
 * Registers the given entries (the others keep theirs). Answers the undo:
 * each of these entries that is still the one registered here goes back to
 * its default.
 */
export function registerHostActions(next: Partial<HostActions>): () => void {
  publish({ ...actions, ...next });
  return () => {
    const restored: Partial<Record<keyof HostActions, unknown>> = {};
    let changed = false;
    for (const key of Object.keys(next) as (keyof HostActions)[]) {
      if (actions[key] !== next[key]) continue;
      restored[key] = NO_ACTIONS[key];
      changed = true;
    }
    if (changed) publish({ ...actions, ...(restored as Partial<HostActions>) });
  };
}

/** The registered actions (read at call time, so a late registration still counts). */
export function hostActions(): HostActions {
  return actions;
}

/** The registered actions for a render: it renders again on each registration. */
export function useHostActions(): HostActions {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => actions,
  );
}
