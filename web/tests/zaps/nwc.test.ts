import { NSecSigner } from '@nostrify/nostrify';
import { generateSecretKey, getPublicKey, nip04, nip44, finalizeEvent } from 'nostr-tools';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetConnectionCache } from '../../src/relay/connection';
import {
  buildPayRequest,
  encryptionFromInfo,
  friendlyPaymentError,
  FRIENDLY,
  NWC_ERRORS,
  parseNwcUri,
  readPayResponse,
  resetNwcEncryptionMemory,
} from '../../src/zaps/nwc';
import { fetchZapInvoice } from '../../src/zaps/lnurl';
import { watchForReceipt } from '../../src/zaps/receiptWatch';
import { payWithWallet, resetWallet, setNwcUri, walletState } from '../../src/zaps/wallet';
import { startLnurlStub, startNwcWallet, type LnurlStub, type NwcWallet, type TestRelay } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';

const WALLET_RELAY = 'wss://wallet.zapstub.org';
const hex = (n: number) => n.toString(16).padStart(2, '0').repeat(32);

describe('wallet-connect URI', () => {
  const key = 'a'.repeat(64);
  it.each<[string, string]>([
    ['nostr+walletconnect://', NWC_ERRORS.format],
    [`nostr+walletconnect://${key}`, NWC_ERRORS.format],
    [`nostr+walletconnect://${key}?relay=wss%3A%2F%2Fr.example.com`, NWC_ERRORS.missing],
    [`nostr+walletconnect://${key}?secret=${hex(1)}`, NWC_ERRORS.missing],
    [`nostr+walletconnect://${key}?relay=ws%3A%2F%2Fr.example.com&secret=${hex(1)}`, NWC_ERRORS.scheme],
    [`nostr+walletconnect://${key}?relay=https%3A%2F%2Fr.example.com&secret=${hex(1)}`, NWC_ERRORS.scheme],
    [`nostr+walletconnect://nothex?relay=wss%3A%2F%2Fr.example.com&secret=${hex(1)}`, NWC_ERRORS.format],
  ])('%s → %s', (uri, message) => {
    expect(() => parseNwcUri(uri)).toThrow(message);
  });
  it('reads the wallet key, relay and client key', () => {
    const conn = parseNwcUri(`nostr+walletconnect://${key.toUpperCase()}?relay=wss%3A%2F%2Fr.example.com%2F&secret=${hex(7)}&lud16=x%40y.com`);
    expect(conn.walletPubkey).toBe(key);
    expect(conn.relay).toBe('wss://r.example.com/');
    expect(conn.clientPubkey).toBe(getPublicKey(conn.secret));
  });
});

describe('wallet info → encryption', () => {
  const info = (tags: string[][]) => finalizeEvent({ kind: 13194, created_at: 1, tags, content: '' }, generateSecretKey());
  it.each<[string, string[][] | null, string]>([
    ['encryption tag', [['encryption', 'nip04 nip44_v2']], 'nip44_v2'],
    ['v 1.0', [['v', '1.0']], 'nip44_v2'],
    ['neither', [['v', '0.9']], 'nip04'],
    ['no info', null, 'nip44_v2'],
  ])('%s', (_n, tags, enc) => {
    expect(encryptionFromInfo(tags ? info(tags) : null).encryption).toBe(enc);
  });
});

describe('pay request and response', () => {
  const walletSk = generateSecretKey();
  const conn = parseNwcUri(`nostr+walletconnect://${getPublicKey(walletSk)}?relay=wss%3A%2F%2Fr.example.com&secret=${hex(3)}`);
  it.each(['nip44_v2', 'nip04'] as const)('%s request decrypts for the wallet, with the amount for an open invoice', (enc) => {
    const req = buildPayRequest(conn, enc, 'lnbc1xyz', 21_000, 50);
    expect(req.kind).toBe(23194);
    expect(req.tags).toEqual(enc === 'nip44_v2' ? [['p', conn.walletPubkey], ['encryption', 'nip44_v2']] : [['p', conn.walletPubkey]]);
    const text = enc === 'nip44_v2'
      ? nip44.decrypt(req.content, nip44.getConversationKey(walletSk, conn.clientPubkey))
      : nip04.decrypt(walletSk, conn.clientPubkey, req.content);
    expect(JSON.parse(text)).toEqual({ method: 'pay_invoice', params: { invoice: 'lnbc1xyz', amount: 21_000 } });
  });
  it.each<[unknown, string | Error]>([
    [{ result: { preimage: 'ff' } }, 'ff'],
    [{ result: {} }, ''],
    [{ error: { code: 'INSUFFICIENT_BALANCE', message: 'not enough funds' } }, new Error('not enough funds')],
    [{ error: { code: 'OTHER' } }, new Error('Payment failed')],
  ])('response %j', (body, out) => {
    const content = nip44.encrypt(JSON.stringify(body), nip44.getConversationKey(walletSk, conn.clientPubkey));
    const ev = finalizeEvent({ kind: 23195, created_at: 1, tags: [], content }, walletSk);
    if (out instanceof Error) expect(() => readPayResponse(conn, ev)).toThrow(out.message);
    else expect(readPayResponse(conn, ev)).toBe(out);
  });
});

describe('friendly errors', () => {
  it.each<[string, string]>([
    ['No route found', FRIENDLY.route],
    ['Unable to find a path', FRIENDLY.route],
    ['path not found', FRIENDLY.route],
    ['path-not found', FRIENDLY.route],
    ['max fee exceeded', FRIENDLY.route],
    ['No channel available', FRIENDLY.route],
    ['Insufficient balance', FRIENDLY.balance],
    ['fee reserve too low', FRIENDLY.balance],
    ['NWC payment timed out after 60 seconds', FRIENDLY.timeout],
    ['wallet did not respond', FRIENDLY.timeout],
    ['Unauthorized', FRIENDLY.refused],
    ['No wallet connected', FRIENDLY.refused],
    ['Restricted app', FRIENDLY.refused],
    ['invoice expired', 'invoice expired'],
    ['', 'Payment failed'],
  ])('%s', (text, friendly) => {
    expect(friendlyPaymentError(new Error(text))).toBe(friendly);
  });
});

describe('paying through a wallet service on the test relay', () => {
  let relay: TestRelay;
  let wallet: NwcWallet;
  let lnurl: LnurlStub;
  beforeAll(async () => {
    relay = await relayAt('wallet.zapstub.org');
    installNet(null);
    lnurl = await startLnurlStub();
  });
  afterAll(async () => {
    await lnurl.close();
    await closeNet();
  });
  beforeEach(() => {
    resetNwcEncryptionMemory();
  });
  afterEach(() => {
    wallet?.close();
    resetWallet();
    resetConnectionCache();
    vi.useRealTimers();
  });

  it('no wallet → refused', async () => {
    await expect(payWithWallet('lnbc1')).rejects.toThrow(NWC_ERRORS.noWallet);
  });

  it.each([
    ['nip44', 'nip44_v2'],
    ['v1', 'nip44_v2'],
    ['nip04', 'nip04'],
    ['none', 'nip44_v2'],
  ] as const)('wallet info %s → %s requests', async (info, enc) => {
    wallet = await startNwcWallet(relay.url, info);
    await setNwcUri(wallet.uri(WALLET_RELAY));
    expect(walletState().conn?.relay).toBe(WALLET_RELAY);
    await expect(payWithWallet('lnbc10u1abc')).resolves.toBe('ab'.repeat(32));
    expect(wallet.calls).toEqual([{ invoice: 'lnbc10u1abc', amount: undefined, encryption: enc }]);
  });

  it('a wallet error is passed on', async () => {
    wallet = await startNwcWallet(relay.url);
    wallet.mode = 'error';
    await setNwcUri(wallet.uri(WALLET_RELAY));
    const err = await payWithWallet('lnbc10u1abc').catch((e: Error) => e);
    expect(err).toBeInstanceOf(Error);
    expect(friendlyPaymentError(err)).toBe(FRIENDLY.route);
  });

  it('a silent wallet times out after 60 s on a fake clock', async () => {
    wallet = await startNwcWallet(relay.url);
    wallet.mode = 'silent';
    await setNwcUri(wallet.uri(WALLET_RELAY));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    const paying = payWithWallet('lnbc10u1abc').catch((e: Error) => e);
    await vi.waitFor(() => expect(wallet.calls.length).toBe(1), { timeout: 5_000 });
    await vi.advanceTimersByTimeAsync(59_000);
    expect(await Promise.race([paying, Promise.resolve('pending')])).toBe('pending');
    await vi.advanceTimersByTimeAsync(1_500);
    expect(((await paying) as Error).message).toBe(NWC_ERRORS.timeout);
  });

  it('a zap paid end to end: invoice with zap request, wallet pays, receipt seen; a wrong signer does not count', async () => {
    wallet = await startNwcWallet(relay.url);
    await setNwcUri(wallet.uri(WALLET_RELAY));
    const userSk = generateSecretKey();
    const signer = new NSecSigner(userSk);
    const recipient = getPublicKey(generateSecretKey());
    const noteId = 'c'.repeat(64);
    const { invoice, zapRequest } = await fetchZapInvoice(
      `${lnurl.publicOrigin}/.well-known/lnurlp/bob`,
      21,
      'nice',
      (t) => signer.signEvent(t),
      { recipient, noteId, readRelays: [] },
      { fetch: lnurl.fetch },
    );
    expect(zapRequest).not.toBeNull();
    wallet.onPay = (call) => {
      // A forged receipt (another key) first, then the server's own.
      relay.seed(lnurl.receiptFor(call.invoice, generateSecretKey()));
      relay.seed(lnurl.receiptFor(call.invoice));
    };
    await payWithWallet(invoice);
    const { openRelay } = await import('../../src/relay');
    const reader = openRelay(WALLET_RELAY);
    const got = await watchForReceipt(reader, noteId, { nostrPubkey: lnurl.nostrPubkey, invoice: invoice.toUpperCase(), sender: getPublicKey(userSk) }, { timeoutMs: 5_000 });
    expect(got?.pubkey).toBe(lnurl.nostrPubkey);

    const forgedOnly = await watchForReceipt(reader, noteId, { nostrPubkey: getPublicKey(generateSecretKey()), invoice, sender: getPublicKey(userSk) }, { timeoutMs: 1_000 });
    expect(forgedOnly).toBeNull();
    await reader.close();
  });
});
