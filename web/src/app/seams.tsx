// Everything the application root takes from the other features, in one
// place. Each entry re-exports the feature's own name once it exists; until
// then it stands as the smallest stand-in that keeps the page working
// (a provider that passes its children through, a lookup that finds nothing).
import type { ReactNode } from 'react';
import type { Event as NostrEvent, Filter } from 'nostr-tools';


type Children = { children?: ReactNode };

// ---------------------------------------------------------------- storage

export { idbReady, runStorageUpkeep as runStartupUpkeep, STORAGE_KEYS, useStoredValue } from '../storage';

// ---------------------------------------------------------------- desktop integration

export { captureExternalLinks, initDesktopIntegrations, installConsoleMirror, UpdateBanner } from '../desktop';

// ---------------------------------------------------------------- relays, logins, wallet

export { setDesktopRelayRules } from '../relay';
import { forgetRelayLists } from '../relay';
import { registerHostActions } from '../ui/hostActions';
import { openThread } from '../threads';
import { forgetAnonIdentity } from '../compose';
import { backupAccountHooks, backupCloseFlush } from '../backup';
import { CLOSE_FLUSH_LIMIT_MS } from '../desktop';
import { applyRestoredTemplate } from '../settings';

/**
 * The actions a lower feature asks of a higher one that stay the same for the
 * page's life, in place before the first render. A card opens a thread.
 * Logging out (and the wipe) empties the in-memory caches: the relay lists
 * and the cards' page-life caches (heights, own reactions and reposts,
 * zapped totals); the login layer drops its user objects itself. Unless the
 * user keeps it, the anonymous posting identity is forgotten. The backup
 * stops and saves around a switch or logout and saves before the window
 * closes; a restored proxy template goes through the settings' own setter.
 */
export function installHostActions(): void {
  registerHostActions({
    openThread,
    clearMemoryCaches: () => {
      forgetRelayLists();
      clearCardCaches();
    },
    forgetAnonIdentity: () => forgetAnonIdentity(),
    applyProxyTemplate: applyRestoredTemplate,
    ...backupAccountHooks(),
    flushBeforeClose: backupCloseFlush(CLOSE_FLUSH_LIMIT_MS),
  });
}
installHostActions();
import { useNostr } from '../relay';

/** Moves keys of older versions into the page key store (browser). */
export async function runStartupKeyMigration(): Promise<void> {
  const { runStartupKeyMigration: migrate, defaultMigrationEnv } = await import('../auth/migration');
  const { keyStoreNames } = await import('../storage');
  await migrate(defaultMigrationEnv(keyStoreNames));
}

import { readConfiguredServers } from '../settings/blossom';

/** Start-up: uploads and the cards' mirrors read the user's media servers from here on. */
export function registerMediaServers(): void {
  registerHostActions({ mediaServers: readConfiguredServers });
}

export { LoginProvider, NostrProvider } from '../auth';
export { WalletProvider } from '../zaps';
export { ProfileSocialEvents } from '../social';

export type QueryFirstEvent = (filter: Filter, options: { signal: AbortSignal; timeoutMs: number }) => Promise<NostrEvent | null>;

/** A function that queries the page's relay pool and answers the first event found, or null. */
export function useQueryFirstEvent(): QueryFirstEvent {
  const { pool } = useNostr();
  return async (filter, { signal, timeoutMs }) => {
    const events = await pool.query([filter], { signal: AbortSignal.any([signal, AbortSignal.timeout(timeoutMs)]) });
    return (events[0] as NostrEvent | undefined) ?? null;
  };
}

// ---------------------------------------------------------------- emoji, settings, media

export { applyProxyTemplates, EmojiPackHandlers, currentTitleEndpoint, onTitleEndpointChange } from '../settings';

export { MediaModeProvider } from '../cards';
export { Lightbox as ImageLightbox } from '../cards';
export { SavedProvider as CollapsedNotesProvider } from '../saved';
export { ProfilePanel } from '../profile';
import { ProfileViewProvider as ProfileViewRoot, useProfileModal } from '../profile';
import { WritingWiring } from './WritingWiring';
import { useEffect } from 'react';
import { clearCardCaches } from '../cards';

/** Every avatar and name on a card opens the profile view. */
function CardProfileOpener() {
  const { openProfile } = useProfileModal();
  useEffect(() => registerHostActions({ openProfile }), [openProfile]);
  return null;
}

/** The profile view, with the social lists, the zap-poll receipt check and the per-account refresh of the writing features. */
export function ProfileViewProvider({ children }: Children) {
  return (
    <ProfileViewRoot>
      <WritingWiring />
      <CardProfileOpener />
      {children}
    </ProfileViewRoot>
  );
}

// ---------------------------------------------------------------- compose

export { ComposeButton, ComposeProvider } from '../compose';

// ---------------------------------------------------------------- notes and profiles

/** Fetches a note by id, with relay hints and author when known. */
export { useFetchNoteById } from '../threads/routeLookup';

export { NoteCard } from '../cards';
export { ThreadHost, ThreadLookupProvider, useReplyParents } from '../threads';
