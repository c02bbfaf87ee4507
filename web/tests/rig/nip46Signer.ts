// A NIP-46 remote signer for tests, talking over a relay of the rig with its
// own `ws` socket. Switches: answer with a wrong secret, answer as another
// account, stay silent.
import { WebSocket } from 'ws';
import { finalizeEvent, generateSecretKey, getPublicKey, nip44 } from 'nostr-tools';
import type { EventTemplate, NostrEvent } from 'nostr-tools';

export interface SignerSwitches {
  /** Answer connections with a wrong secret (and refuse "connect" secrets with "invalid secret"). */
  wrongSecret: boolean;
  /** Answer `get_public_key` with another account. */
  otherAccount: boolean;
  /** Read requests and answer none. */
  silent: boolean;
}

export interface TestRemoteSigner {
  /** The signer's own public key (the bunker key). */
  signerPubkey: string;
  /** The account it signs for. */
  userPubkey: string;
  otherPubkey: string;
  switches: SignerSwitches;
  /** Methods of the requests received, in order. */
  requests: string[];
  /** A "bunker://" link over `relayUrls`, with a secret. */
  bunkerLink(relayUrls: string[]): string;
  /** Answers a "nostrconnect://" link as a signer app does after the user scanned it. */
  answerLink(link: string): Promise<void>;
  close(): void;
}

export async function startRemoteSigner(relayUrl: string, options: { secret?: string } = {}): Promise<TestRemoteSigner> {
  const signerSk = generateSecretKey();
  const userSk = generateSecretKey();
  const otherSk = generateSecretKey();
  const signerPubkey = getPublicKey(signerSk);
  const connectSecret = options.secret ?? 'bunker-secret-1';
  const socket = new WebSocket(relayUrl);
  await new Promise<void>((resolve, reject) => {
    socket.once('open', () => resolve());
    socket.once('error', reject);
  });
  const switches: SignerSwitches = { wrongSecret: false, otherAccount: false, silent: false };
  const requests: string[] = [];

  const send = (to: string, body: object) => {
    const content = nip44.encrypt(JSON.stringify(body), nip44.getConversationKey(signerSk, to));
    const ev = finalizeEvent({ kind: 24133, created_at: Math.floor(Date.now() / 1000), tags: [['p', to]], content }, signerSk);
    socket.send(JSON.stringify(['EVENT', ev]));
  };

  const handle = (ev: NostrEvent) => {
    let req: { id: string; method: string; params: string[] };
    try {
      req = JSON.parse(nip44.decrypt(ev.content, nip44.getConversationKey(signerSk, ev.pubkey)));
    } catch {
      return;
    }
    requests.push(req.method);
    if (switches.silent) return;
    const reply = (result: string, error?: string) => send(ev.pubkey, error ? { id: req.id, result: '', error } : { id: req.id, result });
    switch (req.method) {
      case 'connect':
        if (switches.wrongSecret || (req.params[1] !== undefined && req.params[1] !== connectSecret)) return reply('', 'invalid secret');
        return reply(req.params[1] ?? 'ack');
      case 'get_public_key':
        return reply(getPublicKey(switches.otherAccount ? otherSk : userSk));
      case 'sign_event': {
        const t = JSON.parse(req.params[0] ?? '{}') as EventTemplate;
        return reply(JSON.stringify(finalizeEvent(t, switches.otherAccount ? otherSk : userSk)));
      }
      case 'ping':
        return reply('pong');
      default:
        return reply('', `unsupported method ${req.method}`);
    }
  };

  let subscribed: () => void = () => {};
  const ready = new Promise<void>((resolve) => {
    subscribed = resolve;
  });
  socket.on('message', (data) => {
    const msg = JSON.parse(String(data)) as unknown[];
    if (msg[0] === 'EVENT' && msg[1] === 'signer') handle(msg[2] as NostrEvent);
    if (msg[0] === 'EOSE' && msg[1] === 'signer') subscribed();
  });
  socket.send(JSON.stringify(['REQ', 'signer', { kinds: [24133], '#p': [signerPubkey], since: Math.floor(Date.now() / 1000) - 5 }]));
  // Requests sent before the relay holds the subscription would be lost.
  await ready;

  return {
    signerPubkey,
    userPubkey: getPublicKey(userSk),
    otherPubkey: getPublicKey(otherSk),
    switches,
    requests,
    bunkerLink: (relayUrls) =>
      `bunker://${signerPubkey}?${relayUrls.map((r) => `relay=${encodeURIComponent(r)}`).join('&')}&secret=${connectSecret}`,
    async answerLink(link) {
      const url = new URL(link);
      const client = url.hostname || url.pathname.replace(/^\/\//, '');
      const secret = url.searchParams.get('secret') ?? '';
      send(client, { id: Math.random().toString(36).slice(2), result: switches.wrongSecret ? 'not-the-secret' : secret });
    },
    close: () => socket.close(),
  };
}
