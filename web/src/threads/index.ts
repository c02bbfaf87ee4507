// Threads: the reference lookups, parent notes with their background
// retries, thread gathering and the thread view.
export * from './caches';
export * from './lookup';
export * from './gather';
export { useThread, type ThreadState } from './useThread';
export { useParentNote, useParentNotes, useUnresolvedSweep, kickUnresolvedSweep, fetchParentBatch, type ParentRequest } from './parents';
