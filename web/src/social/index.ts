// Follows, contacts and mutes; the search query language.
export {
  useFollows,
  useMutes,
  useProfileSocialEvents,
  ProfileSocialEvents,
  followCall,
  muteCall,
  follow,
  unfollow,
  mute,
  unmute,
  contactsKey,
  muteListKey,
} from './useFollows';
export type { FollowsState, MutesState } from './useFollows';
export { changeFollow, resetFollowState } from './followChange';
export type { FollowDeps, FollowOutcome } from './followChange';
export { changeMute, mutedKeys, readPrivatePart } from './muteChange';
export type { MuteDeps, MuteResult } from './muteChange';
export { fetchContacts, fetchMuteList, muteListKeys } from './contacts';
export type { FollowOp } from './followLists';
