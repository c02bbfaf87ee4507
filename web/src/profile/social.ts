// What the profile view needs from the follows, mutes and boards: the lists
// as the social and board features keep them, read through the host's
// `profileSocialLists`; those features act on the window events the view raises.
import { useHostActions, type ProfileSocialLists } from '../ui/hostActions';

export type { BoardRef, ProfileSocialLists } from '../ui/hostActions';

export function useProfileSocialLists(): ProfileSocialLists {
  return useHostActions().profileSocialLists();
}

export type ProfileAction = 'new-sorvaline' | 'add-to-sorvaline' | 'follow' | 'unfollow' | 'mute' | 'unmute';

/** Raises "profile:<action>" with the key (and the board for "add-to-sorvaline"). */
export function raiseProfileAction(action: ProfileAction, pubkey: string, feedId?: string): void {
  const detail = action === 'add-to-sorvaline' ? { pubkey, feedId } : { pubkey };
  window.dispatchEvent(new CustomEvent(`profile:${action}`, { detail }));
}
