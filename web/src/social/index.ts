// Follows, contacts and mutes; the search query language.
export {
  useFollows,
  useMutes,
  useProfileSocialEvents,
  useFollowedPeople,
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
export { changeMute, mutedKeys, readPrivatePart, resetMuteState } from './muteChange';
export type { MuteDeps, MuteResult } from './muteChange';
export { fetchContacts, fetchMuteList, muteListKeys } from './contacts';
export type { FollowOp } from './followLists';
export {
  newSearchRecord,
  searchTabKey,
  searchTabLabel,
  searchQueryText,
  tokenize,
  parseSearch,
  parseSearchDate,
  containsNsec,
  NSEC_REFUSAL,
} from './searchQuery';
export type { SearchRecord, Branch, ParsedQuery, Token } from './searchQuery';
export {
  compileSearch,
  resolveAuthor,
  nip05Lookup,
  bestProfile,
  limitToFollows,
  textMatches,
  SEARCH_LIMIT,
  DEFAULT_SEARCH_KINDS,
} from './searchCompile';
export type { CompiledSearch, ResolveContext, ProfileCandidate } from './searchCompile';
export { mergeFollowedPeople, hasMoreFollowed, FOLLOWS_STEP } from './followedPeople';
export type { FollowedPerson } from './followedPeople';
export { runSearch, searchRelaysFrom, fetchSearchRelayList } from './searchRun';
export type { SearchRunDeps, SearchResults } from './searchRun';
export { useSearchResults, useSearchRelays } from './useSearch';
export { SearchPanel } from './SearchPanel';
export { searchStatusLine, SEARCH_HELP, SEARCH_PLACEHOLDER } from './searchStatus';
