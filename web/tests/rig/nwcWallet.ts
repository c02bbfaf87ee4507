// A Nostr Wallet Connect service speaking on the test relay: it publishes its
// info event, answers pay_invoice requests (NIP-44 v2 or NIP-04, as the
// request came) and can fail or fall silent on demand.
import { bytesToHex } from '@noble/hashes/utils.js';
import { finalizeEvent, generateSecretKey, getPublicKey, nip04, nip44, verifyEvent, type NostrEvent } from 'nostr-tools';
import WebSocket from 'ws';

export type WalletInfo = 'nip44' | 'v1' | 'nip04' | 'none';
export type WalletMode = 'pay' | 'error' | 'silent';

export interface PayCall {
  invoice: string;
  amount: number | undefined;
  encryption: 'nip44_v2' | 'nip04';
}

export interface NwcWallet {
  walletPubkey: string;
  /** The connection URI a user would paste (the relay URL as given). */
  uri(publicRelayUrl: string): string;
  clientSecretHex: string;
  mode: WalletMode;
  /** The error the wallet answers in mode "error". */
  error: { code: string; message: string };
  calls: PayCall[];
  /** Runs before a successful answer (a test publishes the receipt here). */
  onPay: ((call: PayCall) => void | Promise<void>) | null;
  close(): void;
}

export async function startNwcWallet(relayUrl: string, info: WalletInfo = 'nip44', ca?: string | Buffer): Promise<NwcWallet> {
  const walletSecret = generateSecretKey();
  const walletPubkey = getPublicKey(walletSecret);
  const clientSecret = generateSecretKey();
  const clientPubkey = getPublicKey(clientSecret);
  const socket = new WebSocket(relayUrl, ca ? { ca } : {});
  await new Promise<void>((resolve, reject) => {
    socket.once('open', () => resolve());
    socket.once('error', reject);
  });
  const send = (frame: unknown[]) => socket.send(JSON.stringify(frame));

  if (info !== 'none') {
    const tags = info === 'nip44' ? [['encryption', 'nip44_v2 nip04']] : info === 'v1' ? [['v', '1.0']] : [];
    send(['EVENT', finalizeEvent({ kind: 13194, created_at: Math.floor(Date.now() / 1000), tags, content: 'pay_invoice' }, walletSecret)]);
  }
  send(['REQ', 'nwc', { kinds: [23194], '#p': [walletPubkey], since: Math.floor(Date.now() / 1000) - 10 }]);

  const wallet: NwcWallet = {
    walletPubkey,
    clientSecretHex: bytesToHex(clientSecret),
    uri: (url) => `nostr+walletconnect://${walletPubkey}?relay=${encodeURIComponent(url)}&secret=${bytesToHex(clientSecret)}`,
    mode: 'pay',
    error: { code: 'PAYMENT_FAILED', message: 'no route found' },
    calls: [],
    onPay: null,
    close: () => socket.close(),
  };

  socket.on('message', async (data) => {
    const frame = JSON.parse(String(data)) as unknown[];
    if (frame[0] !== 'EVENT' || frame[1] !== 'nwc') return;
    const request = frame[2] as NostrEvent;
    if (request.pubkey !== clientPubkey || !verifyEvent(request)) return;
    const nip04Used = request.content.includes('?iv=');
    const key = nip44.getConversationKey(walletSecret, clientPubkey);
    const body = JSON.parse(nip04Used ? nip04.decrypt(walletSecret, clientPubkey, request.content) : nip44.decrypt(request.content, key)) as {
      method: string;
      params: { invoice: string; amount?: number };
    };
    const call: PayCall = { invoice: body.params.invoice, amount: body.params.amount, encryption: nip04Used ? 'nip04' : 'nip44_v2' };
    wallet.calls.push(call);
    if (wallet.mode === 'silent') return;
    let answer: unknown;
    if (wallet.mode === 'error') {
      answer = { result_type: 'pay_invoice', error: wallet.error };
    } else {
      await wallet.onPay?.(call);
      answer = { result_type: 'pay_invoice', result: { preimage: 'ab'.repeat(32) } };
    }
    const text = JSON.stringify(answer);
    const content = nip04Used ? nip04.encrypt(walletSecret, clientPubkey, text) : nip44.encrypt(text, key);
    send([
      'EVENT',
      finalizeEvent(
        { kind: 23195, created_at: Math.floor(Date.now() / 1000), tags: [['p', clientPubkey], ['e', request.id]], content },
        walletSecret,
      ),
    ]);
  });
  return wallet;
}
