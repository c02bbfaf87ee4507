// What the profile view needs from the follows, mutes and boards: the lists
// as the social and board features keep them. Those features fill this store
// (`setProfileSocialLists`) and act on the window events the view raises.
import { useSyncExternalStore } from 'react';

export interface BoardRef {
  id: string;
  title: string;
}

export interface ProfileSocialLists {
  contacts: readonly string[];
  mutes: readonly string[];
  boards: readonly BoardRef[];
}

let lists: ProfileSocialLists = { contacts: [], mutes: [], boards: [] };
const listeners = new Set<() => void>();

export function setProfileSocialLists(next: Partial<ProfileSocialLists>): void {
  lists = { ...lists, ...next };
  for (const l of listeners) l();
}

export function useProfileSocialLists(): ProfileSocialLists {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => lists,
  );
}

export type ProfileAction = 'new-sorvaline' | 'add-to-sorvaline' | 'follow' | 'unfollow' | 'mute' | 'unmute';

/** Raises "profile:<action>" with the key (and the board for "add-to-sorvaline"). */
export function raiseProfileAction(action: ProfileAction, pubkey: string, feedId?: string): void {
  const detail = action === 'add-to-sorvaline' ? { pubkey, feedId } : { pubkey };
  window.dispatchEvent(new CustomEvent(`profile:${action}`, { detail }));
}
