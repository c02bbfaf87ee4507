// The note and profile caches ("sorvaline-notes", "sorvaline-cache" and their
// key-value families).
export * from './notesCache';
export * from './profileCache';
export * from './profileSummaries';
export * from './customFeedCache';
export * from './feedCoverage';
export * from './feedHash';
