// What the surrounding view lets the content do: hashtag clicks (a board may
// take them), emoji clicks (the save-emoji popover), note lookups.
import { createContext, useContext } from 'react';
import type { NostrEvent } from 'nostr-tools';

export interface AddressRef {
  kind: number;
  pubkey: string;
  identifier: string;
}

/** The reference lookups a found embedded note comes from. */
export interface NoteLookup {
  /** By id, with relay hints (already checked) and the author when known. */
  byId(id: string, hints: string[], author: string | undefined, signal: AbortSignal): Promise<NostrEvent | null>;
  byAddress(ref: AddressRef, hints: string[], signal: AbortSignal): Promise<NostrEvent | null>;
  /** An id being looked for (the unresolved sweep retries it); `resolved` takes it out. */
  unresolved?(id: string): void;
  resolved?(id: string): void;
}

export interface ContentHandlers {
  onHashtagClick?: (tag: string) => void;
  onEmojiClick?: (shortcode: string, url: string) => void;
  lookup?: NoteLookup;
}

export const ContentHandlersContext = createContext<ContentHandlers>({});

export function useContentHandlers(): ContentHandlers {
  return useContext(ContentHandlersContext);
}
