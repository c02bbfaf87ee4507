// Card state that outlives one card: heights for placeholders, the user's
// own reactions, revealed content warnings, and the sats zapped from this
// page (kept by the zaps module, whose dialog adds to it). Each capped map
// lets its oldest entry go first.
import { useSyncExternalStore } from 'react';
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

/** Emptied on account switch and logout: heights, own reactions and the zapped totals. */
export function clearCardCaches(): void {
  cardHeights.clear();
  ownReactions.clear();
  clearZapSent();
}
