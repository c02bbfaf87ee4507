// Watching for the receipt of a payment made by QR code: the first receipt
// that passes the shared check, pays the invoice shown and was asked for by
// this user (and, for a poll vote, the same option) completes the zap.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { checkZapReceipt } from './receipt';

export const RECEIPT_WATCH_MS = 300_000;

export interface ReceiptExpectation {
  /** The recipient's LNURL `nostrPubkey`. */
  nostrPubkey: string;
  /** The invoice shown to the user. */
  invoice: string;
  /** The user who signed the zap request. */
  sender: string;
  pollOption?: string;
}

/** True when a receipt completes the payment described. */
export function receiptCompletes(receipt: NostrEvent, expected: ReceiptExpectation): boolean {
  const verdict = checkZapReceipt(receipt, expected.nostrPubkey);
  if (!verdict.ok) return false;
  const bolt11 = receipt.tags.find((t) => t[0] === 'bolt11')?.[1] ?? '';
  if (bolt11.toLowerCase() !== expected.invoice.toLowerCase()) return false;
  if (verdict.sender !== expected.sender) return false;
  if (expected.pollOption !== undefined) {
    const option = verdict.request.tags.find((t) => t[0] === 'poll_option')?.[1];
    if (option !== expected.pollOption) return false;
  }
  return true;
}

export interface ReceiptSource {
  req(filters: NostrFilter[], options: { signal?: AbortSignal }): AsyncIterable<readonly unknown[]>;
}

/**
 * Resolves with the first completing receipt for the note, or null when the
 * time is up or the signal ends the watch.
 */
export async function watchForReceipt(
  source: ReceiptSource,
  noteId: string,
  expected: ReceiptExpectation,
  options: { signal?: AbortSignal; timeoutMs?: number; startedAt?: number } = {},
): Promise<NostrEvent | null> {
  const since = Math.floor((options.startedAt ?? Date.now()) / 1000) - 60;
  const limit = AbortSignal.timeout(options.timeoutMs ?? RECEIPT_WATCH_MS);
  const signal = options.signal ? AbortSignal.any([options.signal, limit]) : limit;
  try {
    for await (const msg of source.req([{ kinds: [9735], '#e': [noteId], since }], { signal })) {
      if (msg[0] !== 'EVENT') continue;
      const receipt = msg[2] as NostrEvent;
      if (receiptCompletes(receipt, expected)) {
        console.log('[zap] Receipt seen for the invoice shown');
        return receipt;
      }
    }
  } catch {
    // time up, closed, or the relays failed: no receipt
  }
  return null;
}
