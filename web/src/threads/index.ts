// Threads: thread gathering and the thread view, with the lookups and
// parent boxes they build on.
export * from '../lookups';
export * from './gather';
export { useThread, type ThreadState } from './useThread';
export { ParentBox, MissingParentBox, RelationLine, MoreFromAuthor } from '../cards';
export { ThreadView, ThreadDialog, ThreadHost, compactAge, indentPx, type ThreadActions } from './ThreadView';
export { openThread, closeThread, useOpenThread, OPEN_THREAD_KEY } from './host';
export { isNarrowScreen, useNarrowScreen } from './narrow';
export { ThreadLookupProvider } from './LookupProvider';
export { useKnownNotes } from './known';
