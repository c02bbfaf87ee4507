// Card state that outlives one card: heights for placeholders, the user's
// own reactions, revealed content warnings, and the sats zapped from this
// page (kept by the zaps module, whose dialog adds to it). Each capped map
// lets its oldest entry go first.
import { useSyncExternalStore } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { clearZapSent, subscribeZapSent, zapSentTotal } from '../../zaps';
import { BoundedMap as CappedMap } from '../media/probe';

export const CARD_CACHE_LIMIT = 10_000;

export const cardHeights = new CappedMap<string, number>(CARD_CACHE_LIMIT);
export const ownReactions = new CappedMap<string, { emoji: string; url?: string }>(CARD_CACHE_LIMIT);
export const revealedWarnings = new Set<string>();

/** Sats zapped to a note from this page; follows the zap dialog as it pays. */
export function useZapSent(noteId: string): number {
  return useSyncExternalStore(subscribeZapSent, () => zapSentTotal(noteId), () => 0);
}

// The user's reposts sent from this page, per reposted note: the card counts
// them and marks its button before the relays hand them back.
const ownReposts = new CappedMap<string, NostrEvent>(CARD_CACHE_LIMIT);
const repostListeners = new Set<() => void>();

/** Remembers a repost the user just published (the reposted note's id and the signed repost). */
export function addOwnRepost(noteId: string, repost: NostrEvent): void {
  ownReposts.set(noteId, repost);
  for (const l of repostListeners) l();
}

function subscribeOwnReposts(listener: () => void): () => void {
  repostListeners.add(listener);
  return () => repostListeners.delete(listener);
}

/** The user's repost of a note sent from this page, if any. */
export function useOwnRepost(noteId: string): NostrEvent | null {
  return useSyncExternalStore(subscribeOwnReposts, () => ownReposts.get(noteId) ?? null, () => null);
}

/** Emptied on account switch and logout: heights, own reactions, own reposts and the zapped totals. */
export function clearCardCaches(): void {
  cardHeights.clear();
  ownReactions.clear();
  ownReposts.clear();
  for (const l of repostListeners) l();
  clearZapSent();
}
