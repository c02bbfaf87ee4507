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
  ReactionChips,
  useDisplayName,
  useProfileEmoji,
  NameText,
} from './pieces';
export { EmojiPicker, ReactButton, useSendReaction, type EmojiPickerProps } from './react';
export { NoteCard, sameCardProps, opensThread, repostTarget, dismissedLabel, DELETED_NAME, type NoteCardProps, type Engagement } from './NoteCard';
export { DiscoverAuthorBlock, dateLine, websiteLabel, followAuthor } from './discover';
export { SaveEmojiPopover, savableEmoji, STANDARD_EMOJI_IMAGES, type SavableEmoji } from './saveEmoji';
export { ParentBox, MissingParentBox, RelationLine, MoreFromAuthor } from './boxes';
