// Page-life memory of the zap dialogs: sats sent per note, and the payment
// targets whose wallet answer timed out (the payment may still go through).
import { NWC_ERRORS } from './nwc';

/** At most this many notes keep their zapped total; the least recently zapped go first. */
export const ZAP_SENT_LIMIT = 10_000;

const sentByNote = new Map<string, number>();
const sentListeners = new Set<() => void>();
const timedOut = new Set<string>();

export const ZAP_SENT_EVENT = 'sorvaline:zap-sent';

export function addZapSent(noteId: string, sats: number): void {
  const total = (sentByNote.get(noteId) ?? 0) + sats;
  // Re-inserted so the map's order stays the order of the latest zaps.
  sentByNote.delete(noteId);
  sentByNote.set(noteId, total);
  while (sentByNote.size > ZAP_SENT_LIMIT) sentByNote.delete(sentByNote.keys().next().value as string);
  for (const l of sentListeners) l();
}

/** Forgets every zapped total (logout and account switch). */
export function clearZapSent(): void {
  if (sentByNote.size === 0) return;
  sentByNote.clear();
  for (const l of sentListeners) l();
}

export function zapSentTotal(noteId: string): number {
  return sentByNote.get(noteId) ?? 0;
}

export function subscribeZapSent(listener: () => void): () => void {
  sentListeners.add(listener);
  return () => sentListeners.delete(listener);
}

/** The key of a zap target (note and recipient) or of a scanned text. */
export const zapTarget = (noteId: string, recipient: string) => `zap:${noteId}:${recipient}`;
export const scanTarget = (text: string) => `scan:${text.trim().toLowerCase()}`;

export const MAY_STILL_PAY = "This payment may still go through — check your wallet's history before paying again.";
export const PAY_AGAIN_TITLE = 'Pay again?';
export const PAY_AGAIN_TEXT = 'Your last payment here timed out and may still be paid. Paying again could pay twice.';

/** Remembers a target when the wallet's answer, or the sending of the request, timed out. */
export function notePaymentError(target: string, err: unknown): void {
  if (err instanceof Error && (err.message === NWC_ERRORS.timeout || err.message === NWC_ERRORS.sendTimeout)) timedOut.add(target);
}

export function paymentTimedOut(target: string): boolean {
  return timedOut.has(target);
}

export function clearTimedOut(target: string): void {
  timedOut.delete(target);
}

/** For tests. */
export function resetZapState(): void {
  sentByNote.clear();
  timedOut.clear();
}
