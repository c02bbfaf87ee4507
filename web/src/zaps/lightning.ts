// Reading payment text: Lightning invoices, LNURLs and lightning addresses,
// their labels and QR addresses, and the amounts of zap receipts.
import { bech32 } from '@scure/base';
import type { NostrEvent } from '@nostrify/types';
import { isBlockedHost } from '../relay';

export type ParsedLightning =
  | { type: 'invoice'; invoice: string; amountSats: number | undefined }
  | { type: 'lnurl'; lnurl: string; url: string }
  | { type: 'address'; address: string; url: string };

const MAX_TEXT = 4_096;
const CONTROL = /[\u0000-\u001f\u007f]/;
const BECH32_CHARS = /^[qpzry9x8gf2tvdw0s3jn54khce6mua7l]+$/;
const INVOICE_HRP = /^ln(bcrt|bc|tb|sb)(\d*)([munp]?)$/;

/** The human-readable part and data of a bech32-looking text (separator = the last "1"), lower-cased. */
function splitBech32(text: string): { hrp: string; data: string } | null {
  const lower = text.toLowerCase();
  const sep = lower.lastIndexOf('1');
  if (sep < 1) return null;
  return { hrp: lower.slice(0, sep), data: lower.slice(sep + 1) };
}

function invoiceParts(text: string): { digits: string; unit: string } | null {
  const parts = splitBech32(text);
  if (!parts || parts.data.length < 20 || !BECH32_CHARS.test(parts.data)) return null;
  const m = INVOICE_HRP.exec(parts.hrp);
  return m ? { digits: m[2] ?? '', unit: m[3] ?? '' } : null;
}

const DIVISOR: Record<string, bigint> = { '': 1n, m: 1_000n, u: 1_000_000n, n: 1_000_000_000n, p: 1_000_000_000_000n };

/** Whole sats of an invoice's amount (rounded), or undefined when it sets none. */
export function invoiceAmountSats(invoice: string): number | undefined {
  const parts = invoiceParts(invoice.trim());
  if (!parts || parts.digits === '') return undefined;
  const divisor = DIVISOR[parts.unit] ?? 1n;
  // sats = amount × 10^8 / divisor, rounded half up, in integers.
  const scaled = BigInt(parts.digits) * 100_000_000n;
  return Number((scaled * 2n + divisor) / (2n * divisor));
}

/** An invoice's amount in millisats (rounded), or undefined when it sets none. */
export function invoiceAmountMillisats(invoice: string): number | undefined {
  const parts = invoiceParts(invoice.trim());
  if (!parts || parts.digits === '') return undefined;
  const divisor = DIVISOR[parts.unit] ?? 1n;
  const scaled = BigInt(parts.digits) * 100_000_000_000n;
  return Number((scaled * 2n + divisor) / (2n * divisor));
}

/** The LNURL-pay address of a lightning address, or null when it is not one we may contact. */
export function lightningAddressUrl(address: string): string | null {
  const at = address.lastIndexOf('@');
  if (at < 0) return null;
  const name = address.slice(0, at);
  const domain = address.slice(at + 1).trim().toLowerCase();
  if (name === '' || !domain.includes('.') || !/^[a-z0-9.-]+(:\d{1,5})?$/.test(domain)) return null;
  let url: URL;
  try {
    url = new URL(`https://${domain}/.well-known/lnurlp/${encodeURIComponent(name)}`);
  } catch {
    return null;
  }
  if (url.username !== '' || url.password !== '' || isBlockedHost(url.hostname)) return null;
  const host = domain.replace(/:\d+$/, '');
  if (isBlockedHost(host)) return null;
  return url.toString();
}

/** The https address inside an LNURL, or null. */
export function decodeLnurl(lnurl: string): string | null {
  const text = lnurl.trim();
  if (text !== text.toLowerCase() && text !== text.toUpperCase()) return null;
  const parts = splitBech32(text);
  if (!parts || parts.hrp !== 'lnurl' || parts.data.length < 6 || !BECH32_CHARS.test(parts.data)) return null;
  let url: URL;
  try {
    const { prefix, words } = bech32.decode(text.toLowerCase() as `${string}1${string}`, false);
    // Whole bytes only: at most 4 zero bits may be left over.
    if (prefix !== 'lnurl' || (words.length * 5) % 8 >= 5) return null;
    const bytes = bech32.fromWords(words);
    const decoded = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    if (CONTROL.test(decoded)) return null;
    url = new URL(decoded);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '' || isBlockedHost(url.hostname)) return null;
  return url.toString();
}

/** The value of a "bitcoin:" URI's "lightning" parameter (any case, non-blank), or null. */
function bitcoinLightningParam(text: string): string | null {
  if (!/^bitcoin:/i.test(text)) return null;
  const q = text.indexOf('?');
  if (q < 0) return null;
  for (const pair of text.slice(q + 1).split('&')) {
    const eq = pair.indexOf('=');
    if (eq < 0 || pair.slice(0, eq).toLowerCase() !== 'lightning') continue;
    let value: string;
    try {
      value = decodeURIComponent(pair.slice(eq + 1).replace(/\+/g, ' '));
    } catch {
      continue;
    }
    if (value.trim() !== '') return value.trim();
  }
  return null;
}

/** Reads scanned or pasted payment text. */
export function parseLightning(input: unknown): ParsedLightning | null {
  if (typeof input !== 'string' || CONTROL.test(input)) return null;
  let text = input.trim();
  const fromBitcoin = bitcoinLightningParam(text);
  if (fromBitcoin !== null) {
    text = fromBitcoin;
  } else {
    text = text.replace(/^lightning:(\/\/)?/i, '');
    const q = text.indexOf('?');
    if (q > 0) text = text.slice(0, q);
  }
  text = text.trim();
  if (text === '' || text.length > MAX_TEXT) return null;
  const lower = text.toLowerCase();
  if (invoiceParts(text)) return { type: 'invoice', invoice: lower, amountSats: invoiceAmountSats(lower) };
  if (/^lnurl1[qpzry9x8gf2tvdw0s3jn54khce6mua7l]{6,}$/.test(lower)) {
    const url = decodeLnurl(text);
    return url ? { type: 'lnurl', lnurl: lower, url } : null;
  }
  if (text.includes('@')) {
    const url = lightningAddressUrl(lower);
    return url ? { type: 'address', address: lower, url } : null;
  }
  return null;
}

/** What a parsed payment text is, for people. */
export function lightningLabel(parsed: ParsedLightning): string {
  if (parsed.type === 'address') return parsed.address;
  if (parsed.type === 'lnurl') {
    try {
      return new URL(parsed.url).host || 'LNURL';
    } catch {
      return 'LNURL';
    }
  }
  return parsed.amountSats === undefined
    ? 'Invoice (amount not set)'
    : `Invoice for ${parsed.amountSats.toLocaleString()} sats`;
}

/** "lightning:" + the invoice (upper-cased whole for QR codes); null for anything but an invoice. */
export function invoiceUri(invoice: string, upperCase = false): string | null {
  const parsed = parseLightning(invoice);
  if (!parsed || parsed.type !== 'invoice') return null;
  const uri = `lightning:${parsed.invoice}`;
  return upperCase ? uri.toUpperCase() : uri;
}

export interface ProfilePayFields {
  lud16?: unknown;
  lud06?: unknown;
}

/** The pay address of a profile: lud16, then lud06; an "@" text as an address, else as an LNURL. */
export function profilePayUrl(metadata: ProfilePayFields | undefined | null): string | null {
  for (const field of [metadata?.lud16, metadata?.lud06]) {
    if (typeof field !== 'string') continue;
    const text = field.trim();
    if (text === '') continue;
    const url = text.includes('@') ? lightningAddressUrl(text) : decodeLnurl(text);
    if (url) return url;
  }
  return null;
}

// ---------------------------------------------------------------- receipts

/** The zap request (kind 9734) carried in a receipt's "description" tag, or null. */
export function zapRequestOf(receipt: Pick<NostrEvent, 'tags'>): NostrEvent | null {
  const description = receipt.tags.find((t) => t[0] === 'description')?.[1];
  if (typeof description !== 'string') return null;
  try {
    const request: unknown = JSON.parse(description);
    if (typeof request !== 'object' || request === null) return null;
    const r = request as Partial<NostrEvent>;
    if (r.kind !== 9734 || typeof r.content !== 'string' || !Array.isArray(r.tags)) return null;
    return r as NostrEvent;
  } catch {
    return null;
  }
}

/** The trimmed message of a receipt's zap request, if any. */
export function zapCommentOf(receipt: Pick<NostrEvent, 'tags'>): string | undefined {
  const text = zapRequestOf(receipt)?.content.trim();
  return text ? text : undefined;
}

function millisatsTag(tags: string[][] | undefined): number | undefined {
  const raw = tags?.find((t) => t[0] === 'amount')?.[1];
  if (raw === undefined || !/^\d+$/.test(raw)) return undefined;
  const sats = Math.floor(Number(raw) / 1000);
  return Number(raw) > 0 ? sats : undefined;
}

/** A receipt's amount in sats: its invoice, else its "amount" tag, else its request's "amount" tag. */
export function receiptAmountSats(receipt: Pick<NostrEvent, 'tags'>): number | undefined {
  const bolt11 = receipt.tags.find((t) => t[0] === 'bolt11')?.[1];
  const fromInvoice = bolt11 ? invoiceAmountSats(bolt11) : undefined;
  if (fromInvoice !== undefined) return fromInvoice;
  return millisatsTag(receipt.tags) ?? millisatsTag(zapRequestOf(receipt)?.tags);
}
