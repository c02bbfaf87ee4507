// The one check a zap receipt (kind 9735) must pass before it counts
// anywhere: its signer is the recipient's Lightning server (the LNURL-pay
// `nostrPubkey`), its zap request is a signed kind-9734 event aimed at the
// same recipient, and the invoice it paid agrees with the amount asked for.
import { decode as decodeBolt11 } from 'light-bolt11-decoder';
import { verifyEvent, type NostrEvent } from 'nostr-tools';
import { receiptAmountSats } from './lightning';

/** How far the invoice may differ from the request's "amount" (millisats). */
export const ZAP_AMOUNT_TOLERANCE_MSAT = 1_000;

export type ReceiptVerdict =
  | { ok: true; amountSats: number; msats: number; sender: string; request: NostrEvent }
  | { ok: false; reason: string };

const HEX64 = /^[0-9a-f]{64}$/;

/** Verifies a fresh copy, so no remembered verdict of the library on the object is reused. */
function verified(e: NostrEvent): boolean {
  const { id, pubkey, created_at, kind, tags, content, sig } = e;
  return verifyEvent({ id, pubkey, created_at, kind, tags, content, sig });
}

function tagValue(event: Pick<NostrEvent, 'tags'>, name: string): string | undefined {
  const tag = event.tags.find((t) => t[0] === name && typeof t[1] === 'string');
  return tag?.[1];
}

/** The receipt's zap request: its "description" tag read as a kind-9734 event, else null. */
export function zapRequestOf(receipt: Pick<NostrEvent, 'tags'>): NostrEvent | null {
  const text = tagValue(receipt, 'description');
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const e = value as Partial<NostrEvent>;
  if (
    e.kind !== 9734 ||
    typeof e.content !== 'string' ||
    typeof e.id !== 'string' ||
    typeof e.pubkey !== 'string' ||
    typeof e.sig !== 'string' ||
    typeof e.created_at !== 'number' ||
    !Array.isArray(e.tags) ||
    !e.tags.every((t) => Array.isArray(t) && t.every((x) => typeof x === 'string'))
  ) {
    return null;
  }
  return e as NostrEvent;
}

/** The amount of a bolt11 invoice in millisats, or null when it has none or does not decode. */
export function bolt11Msats(invoice: string): number | null {
  try {
    const amount = decodeBolt11(invoice).sections.find((s) => s.name === 'amount');
    if (!amount || !('value' in amount)) return null;
    const msats = Number(amount.value);
    return Number.isSafeInteger(msats) && msats > 0 ? msats : null;
  } catch {
    return null;
  }
}

/**
 * Checks one receipt against the expected signer (the recipient's LNURL
 * `nostrPubkey`, lower-case hex). Signatures of the receipt and of the zap
 * request are both verified here, whatever road the events came by.
 */
export function checkZapReceipt(receipt: NostrEvent, expectedSigner: string): ReceiptVerdict {
  if (receipt.kind !== 9735) return { ok: false, reason: 'not a zap receipt' };
  const signer = expectedSigner.toLowerCase();
  if (!HEX64.test(signer)) return { ok: false, reason: 'no zap signer' };
  if (receipt.pubkey !== signer) return { ok: false, reason: 'signed by someone else' };
  if (!verified(receipt)) return { ok: false, reason: 'bad receipt signature' };

  const request = zapRequestOf(receipt);
  if (!request) return { ok: false, reason: 'no zap request' };
  if (!verified(request)) return { ok: false, reason: 'bad zap request signature' };

  const recipient = tagValue(receipt, 'p');
  if (!recipient || tagValue(request, 'p') !== recipient) return { ok: false, reason: 'recipient mismatch' };
  const noteId = tagValue(request, 'e');
  if (noteId !== undefined && tagValue(receipt, 'e') !== noteId) return { ok: false, reason: 'note mismatch' };

  const invoice = tagValue(receipt, 'bolt11');
  const msats = invoice ? bolt11Msats(invoice) : null;
  if (msats === null) return { ok: false, reason: 'no invoice amount' };
  const asked = tagValue(request, 'amount');
  if (asked !== undefined) {
    const askedMsats = Number(asked);
    if (!Number.isFinite(askedMsats) || Math.abs(askedMsats - msats) > ZAP_AMOUNT_TOLERANCE_MSAT) {
      return { ok: false, reason: 'amount mismatch' };
    }
  }
  return { ok: true, msats, amountSats: receiptAmountSats(receipt) ?? Math.round(msats / 1000), sender: request.pubkey, request };
}

/**
 * Who may be paid for zaps on `note`: its author and the keys of its "zap"
 * tags (a note may send its zaps to others). A receipt counts on the note
 * only when it names one of these.
 */
export function zapRecipientsOf(note: Pick<NostrEvent, 'pubkey' | 'tags'>): Set<string> {
  const out = new Set<string>();
  if (HEX64.test(note.pubkey)) out.add(note.pubkey);
  for (const t of note.tags) {
    const key = t[0] === 'zap' ? t[1]?.toLowerCase() : undefined;
    if (key && HEX64.test(key)) out.add(key);
  }
  return out;
}

/** What a receipt must be aimed at to count: a note's id and the keys that may be paid for it. */
export interface ZapTarget {
  id?: string;
  recipients: ReadonlySet<string>;
}

/**
 * The check of one receipt on a target: it must name one of the target's
 * recipients (in its own "p" and its request's "p", which the receipt check
 * compares), be aimed at the target's id when one is given, and be signed by
 * that recipient's zap signer. `undefined` while that signer is not known.
 */
export function checkZapOn(
  receipt: NostrEvent,
  target: ZapTarget,
  signerOf: (recipient: string) => string | null | undefined,
): ReceiptVerdict | undefined {
  const recipient = receiptRecipient(receipt);
  if (!recipient || !target.recipients.has(recipient)) return { ok: false, reason: 'not a recipient of the note' };
  if (target.id !== undefined && tagValue(receipt, 'e') !== target.id) return { ok: false, reason: 'note mismatch' };
  const signer = signerOf(recipient);
  if (signer === undefined) return undefined;
  if (signer === null) return { ok: false, reason: 'no zap signer' };
  return checkZapReceipt(receipt, signer);
}

/** The recipient a receipt names (its first "p" tag), or null. */
export function receiptRecipient(receipt: Pick<NostrEvent, 'tags'>): string | null {
  const p = tagValue(receipt, 'p');
  return p && HEX64.test(p) ? p : null;
}

/**
 * The total sats of the receipts that pass on `target`, given the signer
 * answer per recipient: `undefined` while a recipient's signer is still
 * unknown (its receipts are then left out and `pending` is true), null when
 * the recipient has no zap signer (its receipts never count).
 */
export function validZapTotal(
  receipts: readonly NostrEvent[],
  signerOf: (recipient: string) => string | null | undefined,
  target: ZapTarget,
): { sats: number; valid: Array<{ receipt: NostrEvent; sats: number; sender: string; request: NostrEvent }>; pending: boolean } {
  let sats = 0;
  let pending = false;
  const valid: Array<{ receipt: NostrEvent; sats: number; sender: string; request: NostrEvent }> = [];
  const seen = new Set<string>();
  for (const receipt of receipts) {
    if (seen.has(receipt.id)) continue;
    seen.add(receipt.id);
    const verdict = checkZapOn(receipt, target, signerOf);
    if (verdict === undefined) {
      pending = true;
      continue;
    }
    if (!verdict.ok) continue;
    sats += verdict.amountSats;
    valid.push({ receipt, sats: verdict.amountSats, sender: verdict.sender, request: verdict.request });
  }
  return { sats, valid, pending };
}
