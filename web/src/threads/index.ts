// Threads: the reference lookups, parent notes with their background
// retries, thread gathering and the thread view.
export * from './caches';
export * from './lookup';
export * from './gather';
export { useThread, type ThreadState } from './useThread';
export {
  useParentNote,
  useParentNotes,
  useReplyParents,
  useUnresolvedSweep,
  kickUnresolvedSweep,
  fetchParentBatch,
  missingParentRef,
  parentRequestOf,
  type ParentRequest,
} from './parents';
export { ParentBox, MissingParentBox, RelationLine, MoreFromAuthor } from './boxes';
export { ThreadView, ThreadDialog, ThreadHost, compactAge, indentPx, type ThreadActions } from './ThreadView';
export { openThread, closeThread, useOpenThread, OPEN_THREAD_KEY } from './host';
export { isNarrowScreen, useNarrowScreen } from './narrow';
export { ThreadLookupProvider } from './LookupProvider';
