// What the kind bodies take from the surrounding app: the poll card and the
// user's emoji packs (their own features draw and keep them).
import { createContext, useContext, type ReactNode } from 'react';
import type { NostrEvent } from 'nostr-tools';

export interface EmojiPackStore {
  /** True when the pack address "30030:<author>:<d>" is among the user's packs. */
  has(address: string): boolean;
  add(address: string): Promise<void>;
  /** The pack grid of the emoji collection. */
  renderPack?(event: NostrEvent): ReactNode;
}

export interface KindHandlers {
  renderPoll?: (event: NostrEvent, staticForm: boolean) => ReactNode;
  emojiPacks?: EmojiPackStore;
}

export const KindHandlersContext = createContext<KindHandlers>({});

export function useKindHandlers(): KindHandlers {
  return useContext(KindHandlersContext);
}

/** The outside viewer of long-form articles, and the two site gateways. */
export const ARTICLE_VIEWER = 'https://njump.me/';
export const SITE_GATEWAYS = ['nsite.lol', 'nsite.cloud'] as const;
