// The relay layer: the pool and provider, relay URL rules, built-in relay
// sets, relay lists, routing, publishing and the relay health check.
export * from './NostrProvider';
export * from './relayUrl';
export * from './relaySets';
export { RelayConnection, getCachedRelay, openRelay, NO_AUTH_OPTIONS, connectionCacheKey } from './connection';
export type { RelayConnectionOptions, RelayMessage } from './connection';
export { fetchRelayInfo, fetchRelayInfoNow, relayMaxLimit } from './nip11';
export { isRelayBackedOff, recentlyFailed, relayQuality } from './relayHealthState';
export { allowAuthRelay, answerAuthChallenge } from './authPolicy';
export { getWriteRelays, setWriteRelays, setReadRelays, loadRelayCache, peekReadRelays, peekWriteRelays, relayCacheLoaded, forgetRelayLists } from './relayCache';
export { fetchRelaysForPubkey, fetchRelaysForMultiple } from './relayLists';
export { readUserRelays, readRelayMetadata } from './userRelays';
export type { RelayListEntry, RelayMetadata } from './userRelays';
export {
  configureRouter,
  bulkReadRelays,
  readRelaysForFilter,
} from './router';
export type { RelayPool, RelayGroup, QueryOptions } from './pool';
export { publishAsUser, signAsUser, checkedSigner, SignerMismatchError, PUBLISH_PROXY_REFUSAL, SIGNER_MISMATCH } from './publish';
export type { EventTemplate, CurrentUser } from './publish';
export { CONNECTION_PUBLISH_REFUSAL, webviewUnprotected } from './guard';
export * from './relayListPublish';
export { parseRelayListEntries, relayListTags, mergeRelayList, newestEvent } from './relayListEntries';
export { useRelayHealth } from './useRelayHealth';
export type { RelayHealthRecord, RelayHealthStatus } from './relayHealth';
export { fetchAuthorProfile, noteBackupRelayAnswered, AUTHOR_QUERY_OPTIONS } from './profileLookup';
export type { AuthorProfile } from './profileLookup';
export { useAuthor } from './useAuthor';
export { fetchFollowsProfiles, refreshProfileSummaries, shortNpub, FOLLOWS_PAGE_SIZE } from './followsProfiles';
export type { FollowProfile } from './followsProfiles';
export { ProfileCacheStats, CLEAR_PROFILE_CACHE_TEXT } from './ProfileCacheStats';
export { cacheAge, cacheDate } from './profileCacheStats';
export { createLimiter } from './limiter';
