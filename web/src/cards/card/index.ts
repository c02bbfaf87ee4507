// The card frame and its pieces.
export * from './labels';
export * from './caches';
export * from './emoji';
export {
  AuthorAvatar,
  AuthorName,
  CopyNoteIdButton,
  DeleteRequestButton,
  EngagementRow,
  GlyphView,
  NoteDetailsButton,
  ProfileButton,
  ProfileOpenerContext,
  ReactionChips,
  useDisplayName,
} from './pieces';
export { EmojiPicker, ReactButton, useSendReaction, type EmojiPickerProps } from './react';
export { NoteCard, sameCardProps, opensThread, repostTarget, type NoteCardProps, type Engagement } from './NoteCard';
