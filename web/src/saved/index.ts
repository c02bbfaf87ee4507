// Saved, pinned and dismissed notes: the lists, the provider, the bookmark,
// category and pin lists on relays, consolidation and the Saved tab.
export * from './lists';
export * from './dismissal';
export * from './consolidate';
export * from './bookmarks';
export * from './categories';
export * from './pins';
export * from './savedNotes';
export { parseListEvent, listParts, nextCreatedAt, EMPTY_LIST } from './listEvents';
export type { ParsedList } from './listEvents';
export { bookmarkIo, categoryIo, pinIo, writeRelaysOf, allRelaysOf } from './io';
export {
  SavedProvider,
  createSavedLists,
  useSavedLists,
  useOptionalSavedLists,
  useDismissalVersion,
  useNoteDismissState,
  useBookmarks,
  useCategories,
  usePins,
  useCategoriesEnabled,
  BOOKMARK_SYNC_EVENT,
  BOOKMARK_PUBLISH_ERROR_EVENT,
} from './SavedProvider';
export type { SavedContextValue, BookmarkSyncDetail } from './SavedProvider';
export * from './texts';
export { useBoardDismissals, useAutoConsolidate } from './boardHooks';
export type { BoardDismissals } from './boardHooks';
export { playConsolidationSound, previewConsolidationSound } from './sound';
export { PinToBoardDialog, CategorizeDialog, PrivacyDialog } from './SavedDialogs';
export { togglePinWithNotice, pinToBoard } from './pinActions';
export { restoreOwnDismissed } from './restore';
export { usePinnedNotes } from './usePinnedNotes';
export type { PinnedNotes } from './usePinnedNotes';
