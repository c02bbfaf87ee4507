// Page storage: the key-value store and its keys, the stored-value hooks and
// the shared cache durations.
export * from './idb';
export * from './appConfig';
export * from './hooks';
export * from './cacheConfig';
export * from './caches';
export * from './keyStore';
