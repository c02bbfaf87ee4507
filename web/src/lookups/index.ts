// Lookups: events by id or address across the page's relays, the found-event
// and parent caches, and parent notes with their background retries.
export * from './caches';
export * from './lookup';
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
