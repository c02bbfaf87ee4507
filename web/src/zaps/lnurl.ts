// The LNURL-pay exchange and the zap request (kind 9734).
import type { NostrEvent } from '@nostrify/types';
import { FALLBACK_RELAYS, PUBLISH_PROXY_REFUSAL, isBlockedHost, isValidRelayUrl, webviewUnprotected } from '../relay';
import { invoiceAmountMillisats } from './lightning';

export const LNURL_TIMEOUT_MS = 15_000;

export const LNURL_ERRORS = {
  refused: 'Refusing to contact that lightning address',
  redirect: 'Lightning server redirected to an unsafe host',
  invalidJson: 'Lightning server returned invalid JSON',
  serverError: 'Lightning server returned an error',
  noCallback: 'Lightning server sent no callback — this address may not accept payments',
  unsafeCallback: 'Lightning server returned an unsafe callback URL',
  noInvoice: 'No invoice returned',
  openInvoice: 'Lightning server returned an open invoice with no amount',
  pollNeedsZap: "This recipient's lightning address doesn't support zaps, so a vote cannot be counted.",
} as const;

export interface PayParams {
  callback: string;
  /** Millisats. */
  minSendable: number;
  maxSendable: number | undefined;
  commentAllowed: number;
  allowsNostr: boolean;
  /** The key that signs this server's zap receipts (64 hex), when it zaps. */
  nostrPubkey: string | undefined;
}

export interface LnurlOptions {
  fetch?: typeof fetch;
  signal?: AbortSignal;
}

const HEX64 = /^[0-9a-f]{64}$/;

/** True when the address is https on a public host (no credentials). */
export function isSafeLightningUrl(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === 'https:' && url.username === '' && url.password === '' && !isBlockedHost(url.hostname);
  } catch {
    return false;
  }
}

/** One GET within the time limit, redirects refused; answers the JSON body or throws the server's words. */
async function getJson(url: string, notOk: (status: number) => string, options: LnurlOptions): Promise<Record<string, unknown>> {
  const doFetch = options.fetch ?? fetch;
  const signal = options.signal
    ? AbortSignal.any([options.signal, AbortSignal.timeout(LNURL_TIMEOUT_MS)])
    : AbortSignal.timeout(LNURL_TIMEOUT_MS);
  const res = await doFetch(url, { redirect: 'manual', signal, headers: { Accept: 'application/json' } });
  // A browser hands back an opaque answer for a refused redirect; a server runtime the 3xx itself.
  if (res.type === 'opaqueredirect' || (res.status >= 300 && res.status < 400)) throw new Error(LNURL_ERRORS.redirect);
  if (!res.ok) throw new Error(notOk(res.status));
  let body: unknown;
  try {
    body = JSON.parse(await res.text());
  } catch {
    throw new Error(LNURL_ERRORS.invalidJson);
  }
  if (typeof body !== 'object' || body === null || Array.isArray(body)) throw new Error(LNURL_ERRORS.invalidJson);
  const record = body as Record<string, unknown>;
  if (typeof record.status === 'string' && record.status.toUpperCase() === 'ERROR') {
    throw new Error(typeof record.reason === 'string' && record.reason.trim() !== '' ? record.reason : LNURL_ERRORS.serverError);
  }
  return record;
}

function positive(value: unknown): number | undefined {
  const n = typeof value === 'string' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : undefined;
}

/** Reads the LNURL-pay parameters of a pay address. */
export async function fetchPayParams(payUrl: string, options: LnurlOptions = {}): Promise<PayParams> {
  if (!isSafeLightningUrl(payUrl)) throw new Error(LNURL_ERRORS.refused);
  const body = await getJson(payUrl, (s) => `Lightning server returned ${s}`, options);
  const callback = typeof body.callback === 'string' ? body.callback.trim() : '';
  if (callback === '') throw new Error(LNURL_ERRORS.noCallback);
  if (!isSafeLightningUrl(callback)) throw new Error(LNURL_ERRORS.unsafeCallback);
  const key = typeof body.nostrPubkey === 'string' ? body.nostrPubkey.toLowerCase() : '';
  return {
    callback,
    minSendable: positive(body.minSendable) ?? 1_000,
    maxSendable: positive(body.maxSendable),
    commentAllowed: Math.floor(positive(body.commentAllowed) ?? 0),
    allowsNostr: body.allowsNostr === true,
    nostrPubkey: HEX64.test(key) ? key : undefined,
  };
}

/** True when the server publishes zap receipts we can check. */
export function supportsZaps(params: PayParams): boolean {
  return params.allowsNostr && params.nostrPubkey !== undefined;
}

/** The amount check of a pay request, in millisats; throws the user's text. */
export function checkAmount(params: PayParams, millisats: number): void {
  if (millisats < params.minSendable) throw new Error(`Minimum is ${Math.ceil(params.minSendable / 1000)} sats`);
  if (params.maxSendable !== undefined && millisats > params.maxSendable) {
    throw new Error(`Maximum is ${Math.floor(params.maxSendable / 1000)} sats`);
  }
}

/** The invoice request address: amount, the comment when allowed and no zap request goes, then the extra parameters. */
export function callbackUrl(
  params: Pick<PayParams, 'callback' | 'commentAllowed'>,
  millisats: number,
  comment: string | undefined,
  extra: Record<string, string> = {},
): string {
  const hash = params.callback.indexOf('#');
  const base = hash >= 0 ? params.callback.slice(0, hash) : params.callback;
  const fragment = hash >= 0 ? params.callback.slice(hash) : '';
  let url = `${base}${base.includes('?') ? '&' : '?'}amount=${millisats}`;
  const text = comment?.trim() ?? '';
  if (text !== '' && params.commentAllowed > 0 && extra.nostr === undefined) {
    url += `&comment=${encodeURIComponent(text.slice(0, params.commentAllowed))}`;
  }
  for (const [name, value] of Object.entries(extra)) url += `&${encodeURIComponent(name)}=${encodeURIComponent(value)}`;
  return url + fragment;
}

/** The invoice must carry an amount within 1 sat of what the user approved. */
export function checkInvoiceAmount(invoice: string, approvedSats: number): void {
  const msat = invoiceAmountMillisats(invoice);
  if (msat === undefined) throw new Error(LNURL_ERRORS.openInvoice);
  if (Math.abs(msat - approvedSats * 1000) > 1000) {
    throw new Error(`Invoice is for ${Math.round(msat / 1000)} sats, not the ${approvedSats} sats you approved`);
  }
}

async function requestInvoice(url: string, approvedSats: number, options: LnurlOptions): Promise<string> {
  const body = await getJson(url, (s) => `Invoice request failed (${s})`, options);
  const invoice = typeof body.pr === 'string' ? body.pr.trim() : '';
  if (invoice === '') throw new Error(LNURL_ERRORS.noInvoice);
  checkInvoiceAmount(invoice, approvedSats);
  return invoice;
}

/** A plain LNURL invoice (no zap request); the message goes as the comment when the server takes one. */
export async function fetchInvoice(payUrl: string, sats: number, message = '', options: LnurlOptions = {}): Promise<string> {
  const params = await fetchPayParams(payUrl, options);
  checkAmount(params, sats * 1000);
  return requestInvoice(callbackUrl(params, sats * 1000, message), sats, options);
}

export interface ZapRequestInput {
  recipient: string;
  noteId?: string;
  millisats: number;
  message: string;
  /** The user's read relays. */
  readRelays: readonly string[];
  /** The recipient's first known write relay. */
  hint?: string;
  extraTags?: readonly string[][];
  now?: number;
}

/** The relays a receipt should go to: read relays and the fallback set, valid, unique, at most 8. */
export function zapRelays(readRelays: readonly string[]): string[] {
  const out: string[] = [];
  for (const url of [...readRelays, ...FALLBACK_RELAYS]) {
    if (out.length >= 8) break;
    if (isValidRelayUrl(url) && !out.includes(url)) out.push(url);
  }
  return out.length > 0 ? out : [...FALLBACK_RELAYS];
}

/** The unsigned zap request. */
export function buildZapRequest(input: ZapRequestInput): { kind: 9734; content: string; created_at: number; tags: string[][] } {
  const hint = input.hint !== undefined && isValidRelayUrl(input.hint) ? [input.hint] : [];
  const tags: string[][] = [['p', input.recipient, ...hint]];
  if (input.noteId) tags.push(['e', input.noteId, ...hint]);
  tags.push(['amount', String(input.millisats)]);
  tags.push(['relays', ...zapRelays(input.readRelays)]);
  for (const t of input.extraTags ?? []) tags.push([...t]);
  return { kind: 9734, content: input.message, created_at: input.now ?? Math.floor(Date.now() / 1000), tags };
}

export interface ZapInvoice {
  invoice: string;
  params: PayParams;
  /** The signed zap request; null when the server does not zap (a plain payment). */
  zapRequest: NostrEvent | null;
}

/**
 * An invoice bound to a signed zap request when the server zaps; otherwise a
 * plain invoice with the message as comment (the payment will not show on the
 * note). A poll vote (a request carrying "poll_option") is only ever a zap:
 * without zap support no invoice is made, since a plain payment is no vote.
 */
export async function fetchZapInvoice(
  payUrl: string,
  sats: number,
  message: string,
  signZapRequest: (template: ReturnType<typeof buildZapRequest>) => Promise<NostrEvent>,
  request: Omit<ZapRequestInput, 'millisats' | 'message'>,
  options: LnurlOptions = {},
): Promise<ZapInvoice> {
  const params = await fetchPayParams(payUrl, options);
  const millisats = sats * 1000;
  checkAmount(params, millisats);
  if (!supportsZaps(params)) {
    if (request.extraTags?.some((t) => t[0] === 'poll_option')) throw new Error(LNURL_ERRORS.pollNeedsZap);
    return { invoice: await requestInvoice(callbackUrl(params, millisats, message), sats, options), params, zapRequest: null };
  }
  // The signed request travels in the callback: under the proxy rule it is neither signed nor sent.
  if (await webviewUnprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
  const zapRequest = await signZapRequest(buildZapRequest({ ...request, millisats, message }));
  console.log('[zap] Signed zap request, fetching invoice...');
  const url = callbackUrl(params, millisats, undefined, { nostr: JSON.stringify(zapRequest) });
  return { invoice: await requestInvoice(url, sats, options), params, zapRequest };
}
