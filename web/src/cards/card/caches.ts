// Card state that outlives one card: heights for placeholders, the user's
// own reactions and zaps sent from this page, revealed content warnings.
// Each capped map lets its oldest entry go first.
import { BoundedMap as CappedMap } from '../media/probe';

export const CARD_CACHE_LIMIT = 10_000;

export const cardHeights = new CappedMap<string, number>(CARD_CACHE_LIMIT);
export const ownReactions = new CappedMap<string, { emoji: string; url?: string }>(CARD_CACHE_LIMIT);
export const zapSent = new CappedMap<string, number>(CARD_CACHE_LIMIT);
export const revealedWarnings = new Set<string>();

/** Adds sats zapped from this page to a note's total. */
export function addZapSent(noteId: string, sats: number): void {
  zapSent.set(noteId, (zapSent.get(noteId) ?? 0) + sats);
}

/** Emptied on account switch and logout. */
export function clearCardCaches(): void {
  cardHeights.clear();
  ownReactions.clear();
  zapSent.clear();
}
