// Note classification and thread helpers, and the feed-note conversion: pure
// functions over NIP-01 events (no storage, no network). This file is the
// root of its own script; the page's feed fetch (feedClient.ts) stays in the entry.
// The helpers live in the sibling files named below, one subject each.
import type { NostrEvent } from 'nostr-tools';

export type { NostrEvent };

export * from './events';
export * from './replies';
export * from './threadTree';
export * from './hashtags';
export * from './categories';
export * from './feedNotes';
