// Compose and publishing: the compose dialog, event building, uploads,
// drafts, scheduled posts, anonymous posts, and polls.
export * from './types';
export { buildComposeEvent, buildRepost, replaceMentionTokens, validEmojiTags, imetaTags, authorHint, EMPTY_CONTENT } from './build';
export type { BuildResult, ComposeInput, RelayHints } from './build';
export { MENTION_TRIGGER, mentionQuery, matchCandidates, mentionCode, applyMention, directMention } from './mentions';
export { uploadMedia, uploadServers, serversOfList, mediaOfTags } from './blossom';
export { publishAnonymously, forgetAnonIdentity, anonRelays } from './anon';
export * from './store';
export { useUndoableText } from './useUndoableText';
export { openingGeometry, clampRect, moveRect, resizeRect } from './geometry';
export * from './polls/poll';
export { ComposeProvider, ComposeButton, openCompose, OPEN_COMPOSE_EVENT } from './ComposeHost';
export type { OpenComposeDetail } from './ComposeHost';
export { PollCard, renderPoll, ZAP_POLL_EVENT, POLL_VOTED_EVENT } from './polls/PollCard';
export { usePollVotes, fetchPollVotes, pollZapCheck } from './polls/usePollVotes';
export { ResizableDialog } from './ResizableDialog';
export { ComposeEmojiContext } from './emoji';
export type { ComposeEmojiSource, EmojiPick } from './emoji';
export { useMentions } from './useMentions';
export { InlineReplyBox } from './InlineReplyBox';
