// Paying through Nostr Wallet Connect (NIP-47): the connection URI, the
// wallet's encryption, the pay request and its answer.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { hexToBytes } from '@noble/hashes/utils.js';
import { finalizeEvent, getPublicKey, nip04, nip44, verifyEvent } from 'nostr-tools';

export const NWC_SCHEME = 'nostr+walletconnect://';
export const NWC_INFO_TIMEOUT_MS = 8_000;
export const NWC_SEND_TIMEOUT_MS = 15_000;
export const NWC_PAY_TIMEOUT_MS = 60_000;

export const NWC_ERRORS = {
  noWallet: 'No NWC wallet connected',
  format: 'Invalid NWC URI format',
  missing: 'Missing relay or secret in NWC URI',
  scheme: 'NWC relay must use wss:// scheme',
  timeout: 'NWC payment timed out after 60 seconds',
  /** The wallet relay did not confirm the request in time: it may still have reached the wallet. */
  sendTimeout: 'NWC request timed out before the wallet relay confirmed it',
  failed: 'Payment failed',
} as const;

export interface NwcConnection {
  walletPubkey: string;
  relay: string;
  secret: Uint8Array;
  clientPubkey: string;
}

const HEX64 = /^[0-9a-f]{64}$/i;

/** Reads a wallet-connect URI; throws the user's text. */
export function parseNwcUri(uri: string): NwcConnection {
  const text = uri.trim();
  if (!text.startsWith(NWC_SCHEME)) throw new Error(NWC_ERRORS.format);
  const rest = text.slice(NWC_SCHEME.length);
  const q = rest.indexOf('?');
  const walletPubkey = (q >= 0 ? rest.slice(0, q) : rest).replace(/\/$/, '').toLowerCase();
  const query = q >= 0 ? rest.slice(q + 1) : '';
  if (walletPubkey === '' || query === '') throw new Error(NWC_ERRORS.format);
  const params = new URLSearchParams(query);
  const relay = params.get('relay')?.trim() ?? '';
  const secret = params.get('secret')?.trim().toLowerCase() ?? '';
  if (relay === '' || secret === '') throw new Error(NWC_ERRORS.missing);
  if (!relay.startsWith('wss://')) throw new Error(NWC_ERRORS.scheme);
  if (!HEX64.test(walletPubkey) || !HEX64.test(secret)) throw new Error(NWC_ERRORS.format);
  const secretBytes = hexToBytes(secret);
  return { walletPubkey, relay, secret: secretBytes, clientPubkey: getPublicKey(secretBytes) };
}

export type NwcEncryption = 'nip44_v2' | 'nip04';

/** The relay the wallet speaks on, as the pay operation needs it. */
export interface WalletRelay {
  query(filters: NostrFilter[], options: { signal?: AbortSignal }): Promise<NostrEvent[]>;
  req(filters: NostrFilter[], options: { signal?: AbortSignal }): AsyncIterable<readonly unknown[]>;
  event(event: NostrEvent, options: { signal?: AbortSignal }): Promise<void>;
}

/** The encryption a wallet's info event (kind 13194) asks for. */
export function encryptionFromInfo(info: NostrEvent | null): { encryption: NwcEncryption; log: string } {
  if (!info) return { encryption: 'nip44_v2', log: '[nwc] No wallet info event — assuming NIP-44' };
  const tag = (name: string) => info.tags.find((t) => t[0] === name)?.[1] ?? '';
  if (tag('encryption').split(/\s+/).includes('nip44_v2')) return { encryption: 'nip44_v2', log: '[nwc] Wallet supports NIP-44' };
  if (tag('v').split(/\s+/).includes('1.0')) return { encryption: 'nip44_v2', log: '[nwc] Wallet supports NIP-44 (via v tag)' };
  return { encryption: 'nip04', log: '[nwc] Wallet does not advertise NIP-44 — falling back to NIP-04' };
}

// Per wallet key, for the page's life.
const encryptionByWallet = new Map<string, NwcEncryption>();

/** For tests: forget what wallets asked for. */
export function resetNwcEncryptionMemory(): void {
  encryptionByWallet.clear();
}

async function walletEncryption(conn: NwcConnection, relay: WalletRelay): Promise<NwcEncryption> {
  const known = encryptionByWallet.get(conn.walletPubkey);
  if (known) return known;
  let info: NostrEvent | null = null;
  try {
    const events = await relay.query([{ kinds: [13194], authors: [conn.walletPubkey], limit: 1 }], {
      signal: AbortSignal.timeout(NWC_INFO_TIMEOUT_MS),
    });
    info = events.find((e) => e.pubkey === conn.walletPubkey && verifyEvent(e)) ?? null;
  } catch {
    info = null;
  }
  const { encryption, log } = encryptionFromInfo(info);
  console.log(log);
  encryptionByWallet.set(conn.walletPubkey, encryption);
  return encryption;
}

function encryptFor(conn: NwcConnection, encryption: NwcEncryption, text: string): string {
  return encryption === 'nip44_v2'
    ? nip44.encrypt(text, nip44.getConversationKey(conn.secret, conn.walletPubkey))
    : nip04.encrypt(conn.secret, conn.walletPubkey, text);
}

function decryptFrom(conn: NwcConnection, payload: string): string {
  // A NIP-04 payload carries "?iv="; anything else is NIP-44.
  return payload.includes('?iv=')
    ? nip04.decrypt(conn.secret, conn.walletPubkey, payload)
    : nip44.decrypt(payload, nip44.getConversationKey(conn.secret, conn.walletPubkey));
}

/** The signed pay request (kind 23194). */
export function buildPayRequest(
  conn: NwcConnection,
  encryption: NwcEncryption,
  invoice: string,
  amountMillisats?: number,
  now = Math.floor(Date.now() / 1000),
): NostrEvent {
  const params: Record<string, unknown> = { invoice };
  if (amountMillisats !== undefined) params.amount = amountMillisats;
  const tags = [['p', conn.walletPubkey]];
  if (encryption === 'nip44_v2') tags.push(['encryption', 'nip44_v2']);
  return finalizeEvent(
    { kind: 23194, created_at: now, tags, content: encryptFor(conn, encryption, JSON.stringify({ method: 'pay_invoice', params })) },
    conn.secret,
  );
}

/** Reads a wallet answer: the preimage, or throws the wallet's error. */
export function readPayResponse(conn: NwcConnection, response: NostrEvent): string {
  const body: unknown = JSON.parse(decryptFrom(conn, response.content));
  const record = (typeof body === 'object' && body !== null ? body : {}) as {
    error?: { code?: unknown; message?: unknown } | null;
    result?: { preimage?: unknown } | null;
  };
  if (record.error) {
    const message = typeof record.error.message === 'string' && record.error.message !== '' ? record.error.message : NWC_ERRORS.failed;
    console.log('[nwc] Response: %s', 'ERROR');
    console.warn(`[nwc] payment failed (${String(record.error.code ?? '')}): ${message}`);
    throw new Error(message);
  }
  console.log('[nwc] Response: %s', 'OK');
  return typeof record.result?.preimage === 'string' ? record.result.preimage : '';
}

export interface PayOptions {
  /** Millisats for an invoice that sets no amount. */
  amountMillisats?: number;
  /** Overrides the 60 s answer limit (tests). */
  timeoutMs?: number;
}

/** Pays an invoice through the wallet; answers the preimage (empty when the wallet sent none). */
export async function payInvoiceWith(
  conn: NwcConnection | null,
  relay: WalletRelay | null,
  invoice: string,
  options: PayOptions = {},
): Promise<string> {
  if (!conn || !relay) throw new Error(NWC_ERRORS.noWallet);
  const encryption = await walletEncryption(conn, relay);
  const request = buildPayRequest(conn, encryption, invoice, options.amountMillisats);
  const controller = new AbortController();
  const limit = setTimeout(() => controller.abort(new Error(NWC_ERRORS.timeout)), options.timeoutMs ?? NWC_PAY_TIMEOUT_MS);
  try {
    const filter: NostrFilter = { kinds: [23195], authors: [conn.walletPubkey], '#p': [conn.clientPubkey], since: request.created_at - 10 };
    const answers = relay.req([filter], { signal: controller.signal })[Symbol.asyncIterator]();
    // The subscription is open before the request goes, so the answer cannot slip past it.
    const first = answers.next();
    const sendLimit = AbortSignal.timeout(NWC_SEND_TIMEOUT_MS);
    try {
      await relay.event(request, { signal: AbortSignal.any([controller.signal, sendLimit]) });
    } catch (err) {
      if (sendLimit.aborted && !controller.signal.aborted) throw new Error(NWC_ERRORS.sendTimeout);
      throw err;
    }
    console.log(`[nwc] Request sent (${encryption})`);
    let next = first;
    for (;;) {
      const msg = await Promise.race([
        next,
        new Promise<never>((_, reject) => {
          if (controller.signal.aborted) reject(new Error(NWC_ERRORS.timeout));
          controller.signal.addEventListener('abort', () => reject(new Error(NWC_ERRORS.timeout)), { once: true });
        }),
      ]);
      if (msg.done) throw new Error(NWC_ERRORS.timeout);
      const [type, , event] = msg.value as [string, string, NostrEvent];
      if (
        type === 'EVENT' &&
        event.kind === 23195 &&
        event.pubkey === conn.walletPubkey &&
        event.tags.some((t) => t[0] === 'e' && t[1] === request.id) &&
        verifyEvent(event)
      ) {
        return readPayResponse(conn, event);
      }
      next = answers.next();
    }
  } catch (err) {
    if (controller.signal.aborted) throw new Error(NWC_ERRORS.timeout);
    throw err;
  } finally {
    clearTimeout(limit);
    controller.abort();
  }
}

// ---------------------------------------------------------------- friendly errors

export const FRIENDLY = {
  route:
    'Your wallet found no Lightning route to this recipient within its maximum routing fee. Raise that fee in your wallet, or use a self-custodial wallet.',
  balance: 'Your wallet balance is too low for this payment, including the routing fee.',
  timeout:
    "Your wallet did not respond in time. The payment may still be in flight — check your wallet's history. A maximum routing fee that is too low can make some payments stall.",
  refused: 'Your wallet refused the request — reconnect it in Settings.',
} as const;

/** The text a person reads for a wallet or server error. */
export function friendlyPaymentError(err: unknown): string {
  const text = (err instanceof Error ? err.message : typeof err === 'string' ? err : '').trim();
  if (text === '') return NWC_ERRORS.failed;
  const lower = text.toLowerCase();
  // Balance first: "fee reserve" would otherwise read as a routing problem.
  if (/insufficient|not enough|balance|fee reserve/.test(lower)) return FRIENDLY.balance;
  if (/rout|no path|path.?not found|fee|unable to find|no channel/.test(lower)) return FRIENDLY.route;
  if (/timed out|timeout|did not respond/.test(lower)) return FRIENDLY.timeout;
  if (/unauthorized|not allowed|no wallet connected|restricted/.test(lower)) return FRIENDLY.refused;
  return text;
}
