// Note classification, thread helpers and the feed-note conversion: pure
// functions over NIP-01 events (no storage, no network).
export {
  acceptAnyEvent,
  addressKey,
  embeddedEvent,
  isAddressableKind,
  isEventShape,
  isHexId,
  isRelayUrl,
  isReplaceableKind,
  parseEventText,
  repostStub,
  unwrapRepost,
  type NostrEvent,
} from './events';
export {
  buildCommentTags,
  buildReplyTags,
  classifyReply,
  reactionTargetId,
  referenceKey,
  replyTargetId,
  repostInnerId,
  repostTargetId,
  threadRefs,
  type HintLookup,
  type ReplyClass,
  type ThreadRefs,
} from './replies';
export { buildThreadTree, dedupeById, flattenThreadTree, type FlatThreadEntry, type ThreadNode } from './threadTree';
export {
  eventHashtags,
  hasHashtag,
  hashtagCounts,
  hashtagRelation,
  hashtagTags,
  type HashtagRelation,
} from './hashtags';
export {
  BASE_CATEGORIES,
  KIND_CATEGORIES,
  NOTE_CATEGORIES,
  categoryFilterMode,
  categoryStats,
  categoryVisible,
  feedWindowSeconds,
  isImageNote,
  isVideoNote,
  noteCategories,
  searchableText,
  type CategoryStats,
  type EventMap,
  type FilterMode,
  type NoteCategory,
} from './categories';
export { RSS_PUBKEY, feedNoteId, isFeedNote, rssItemsToEvents, type RssFeed, type RssItem } from './feedNotes';
