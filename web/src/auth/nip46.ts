// Remote signers (NIP-46): the client-initiated connection shown as a link,
// the phone-signer connection, "bunker://" links, the pre-warming of the
// signer relays, and securing a connection's client key.
import { BunkerURI } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { generateSecretKey, getPublicKey, nip19, nip44 } from 'nostr-tools';
import { bytesToHex } from '@noble/hashes/utils.js';
import { BUNKER_RELAY, CONNECT_RELAYS, openRelay } from '../relay';
import type { RelayConnection } from '../relay';
import { LOCAL_STORAGE_KEYS } from '../storage';
import { CLIENT_AMBER, CLIENT_BUNKER_PREFIX, readKey, storeKey } from './keyStore';
import { addAndSelectLogin, readLogins } from './loginList';
import {
  AMBER_NO_RESPONSE,
  NIP46_PERMISSIONS,
  NO_RELAY_PROVIDED,
  NO_SIGNER_RELAY,
  SIGNER_OTHER_ACCOUNT,
  amberIntentLink,
  nostrConnectLink,
} from './nip46Texts';
import { withConnectSigner } from './signers';
import type { LoginRecord, RemoteLoginOptions } from './types';
import { loginId } from './types';
import { keystoreWarning } from './warnings';
import { errorText } from '../bridge';

export const CONNECT_STALL_MS = 30_000;
export const AMBER_ANSWER_MS = 120_000;
export const PREWARM_MS = 2_000;
export const CLIENT_KEY_NOT_STORED =
  'Your signer connection could not be saved in this browser. It works until the page is reloaded; then connect your signer again.';

function abortError(): Error {
  const err = new Error('aborted');
  err.name = 'AbortError';
  return err;
}

/** 16 random bytes as 32 lower-case hexadecimal digits. */
export function newConnectSecret(): string {
  return bytesToHex(crypto.getRandomValues(new Uint8Array(16)));
}

export interface ConnectAnswer {
  signerPubkey: string;
  relay: string;
}

export interface WaitOptions {
  relays: readonly string[];
  clientSecret: Uint8Array;
  secret: string;
  signal?: AbortSignal;
  /** Called once the attempt is live (some relay sent EVENT or EOSE). */
  onLive?: () => void;
  /** Log lines of the client-initiated connection. */
  log?: (line: string) => void;
  stallMs?: number;
  /** Fail with this text when no matching answer came this long after the attempt went live. */
  answerTimeout?: { ms: number; text: string };
}

/**
 * Subscribes on every relay to kind-24133 events for the client key and
 * waits for the answer carrying the secret. Fails at once when every relay
 * ends its subscription before sending anything, and after `stallMs` when
 * none has sent anything. Every connection is closed when it ends.
 */
export function waitForConnectAnswer(o: WaitOptions): Promise<ConnectAnswer> {
  const log = o.log ?? (() => {});
  const stallMs = o.stallMs ?? CONNECT_STALL_MS;
  const clientPubkey = getPublicKey(o.clientSecret);
  const inner = new AbortController();
  const conns: RelayConnection[] = o.relays.map((url) => openRelay(url, { backoff: false, idleTimeout: false }));
  const timers: ReturnType<typeof setTimeout>[] = [];

  return new Promise<ConnectAnswer>((resolve, reject) => {
    let live = false;
    let settled = false;
    let ended = 0;
    const finish = (err: Error | null, answer?: ConnectAnswer) => {
      if (settled) return;
      settled = true;
      for (const t of timers) clearTimeout(t);
      o.signal?.removeEventListener('abort', onAbort);
      inner.abort();
      for (const c of conns) c.close().catch(() => {});
      if (err) reject(err);
      else if (answer) resolve(answer);
    };
    const onAbort = () => finish(abortError());
    if (o.signal?.aborted) {
      finish(abortError());
      return;
    }
    o.signal?.addEventListener('abort', onAbort);
    const goLive = () => {
      if (live) return;
      live = true;
      o.onLive?.();
      if (o.answerTimeout) {
        const { ms, text } = o.answerTimeout;
        timers.push(setTimeout(() => finish(new Error(text)), ms));
      }
    };
    const notLive = (why: 'dead' | 'stalled') => {
      if (live || settled) return;
      log(`[nip46] no relay accepted the subscription (${why})`);
      finish(new Error(NO_SIGNER_RELAY));
    };
    timers.push(setTimeout(() => notLive('stalled'), stallMs));

    const onEvent = async (relay: string, event: NostrEvent) => {
      log(`[nip46] EVENT kind=${event.kind} from ${event.pubkey.slice(0, 8)}`);
      let matched = false;
      try {
        const key = nip44.getConversationKey(o.clientSecret, event.pubkey);
        const body: unknown = JSON.parse(nip44.decrypt(event.content, key));
        matched = !!body && typeof body === 'object' && (body as { result?: unknown }).result === o.secret;
      } catch (err) {
        log(`[nip46] decrypt error: ${errorText(err)}`);
        return;
      }
      log(`[nip46] response received, secret matched=${matched}`);
      if (matched) finish(null, { signerPubkey: event.pubkey, relay });
    };

    conns.forEach((conn, i) => {
      const relay = o.relays[i] ?? conn.url;
      void (async () => {
        try {
          for await (const msg of conn.req([{ kinds: [24133], '#p': [clientPubkey] }], { signal: inner.signal })) {
            log(`[nip46] ${relay}: msg[0]=${msg[0]}`);
            if (msg[0] === 'EVENT' || msg[0] === 'EOSE') goLive();
            if (msg[0] === 'EVENT') void onEvent(relay, msg[2]);
            if (msg[0] === 'CLOSED') break;
          }
          log(`[nip46] ${relay}: subscription ended`);
        } catch (err) {
          if (!settled) log(`[nip46] ${relay}: subscription error: ${errorText(err)}`);
        }
        ended++;
        if (ended === conns.length && !live) notLive('dead');
      })();
    });
  });
}

/** Stores the client key of a new "bunker" login; on failure it lasts for this page only and the user is told. */
export async function secureClientKey(record: Extract<LoginRecord, { type: 'bunker' }>): Promise<LoginRecord> {
  const stored = await storeKey(CLIENT_BUNKER_PREFIX + record.pubkey, record.data.clientNsec);
  if (!stored) keystoreWarning(CLIENT_KEY_NOT_STORED);
  return { ...record, data: { ...record.data, clientNsec: '' } };
}

function checkExpected(pubkey: string, options: RemoteLoginOptions): void {
  if (options.expectedPubkey && options.expectedPubkey !== pubkey) throw new Error(SIGNER_OTHER_ACCOUNT);
}

/** Checks the account the signer answered and adds it as the current login, its client key secured. */
async function addBunkerLogin(
  pubkey: string,
  bunkerPubkey: string,
  clientNsec: string,
  relays: readonly string[],
  options: RemoteLoginOptions,
): Promise<LoginRecord> {
  checkExpected(pubkey, options);
  const record = await secureClientKey({
    id: loginId('bunker', pubkey),
    type: 'bunker',
    pubkey,
    createdAt: new Date().toISOString(),
    data: { bunkerPubkey, clientNsec, relays: [...relays] },
  });
  addAndSelectLogin(record);
  return record;
}

/** Asks the connected signer for the account, checks it and adds the login. */
async function finishConnection(
  answer: ConnectAnswer,
  clientSecret: Uint8Array,
  relays: readonly string[],
  options: RemoteLoginOptions,
): Promise<LoginRecord> {
  const clientNsec = nip19.nsecEncode(clientSecret);
  return withConnectSigner([answer.relay], answer.signerPubkey, clientNsec, async (remote) => {
    return addBunkerLogin(await remote.getPublicKey(), answer.signerPubkey, clientNsec, relays, options);
  });
}

/** The client-initiated connection: a link for the user's signer, then the wait for its answer. */
export async function nostrconnect(
  signal: AbortSignal | undefined,
  onLink: (link: string) => void,
  options: RemoteLoginOptions = {},
  relays: readonly string[] = CONNECT_RELAYS,
  stallMs?: number,
): Promise<LoginRecord> {
  const clientSecret = generateSecretKey();
  const secret = newConnectSecret();
  const link = nostrConnectLink({ clientPubkey: getPublicKey(clientSecret), relays, secret });
  console.log(`[nip46] nostrconnect URI generated, relays: ${relays.join(', ')}`);
  console.log(`[nip46] subscriptions opened on ${relays.length} relays, waiting for response...`);
  const answer = await waitForConnectAnswer({
    relays,
    clientSecret,
    secret,
    signal,
    stallMs,
    onLive: () => onLink(link),
    log: (line) => console.log(line),
  });
  return finishConnection(answer, clientSecret, relays, options);
}

function localGet(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The client key of a phone-signer connection, reused while no remote-signer login exists. */
async function amberClientKey(): Promise<Uint8Array> {
  const anyBunker = readLogins().some((l) => l.type === 'bunker');
  if (!anyBunker && localGet(LOCAL_STORAGE_KEYS.AMBER_PERMS_FINGERPRINT) === NIP46_PERMISSIONS) {
    const kept = await readKey(CLIENT_AMBER);
    if (kept) {
      try {
        const d = nip19.decode(kept);
        if (d.type === 'nsec') return d.data;
      } catch {
        // a new key below
      }
    }
  }
  if (!anyBunker) {
    const old = localGet(LOCAL_STORAGE_KEYS.AMBER_CLIENT_NSEC);
    if (old?.startsWith('nsec1')) {
      try {
        const d = nip19.decode(old);
        if (d.type === 'nsec') {
          if (await storeKey(CLIENT_AMBER, old)) localStorage.removeItem(LOCAL_STORAGE_KEYS.AMBER_CLIENT_NSEC);
          return d.data;
        }
      } catch {
        // a new key below
      }
    }
  }
  const fresh = generateSecretKey();
  if (!anyBunker) {
    await storeKey(CLIENT_AMBER, nip19.nsecEncode(fresh));
    try {
      localStorage.setItem(LOCAL_STORAGE_KEYS.AMBER_PERMS_FINGERPRINT, NIP46_PERMISSIONS);
    } catch {
      // the key is simply made anew next time
    }
  }
  return fresh;
}

/** Opens a link with a hidden anchor (or, on Android, the intent link). */
function openSignerApp(link: string, intent: string): void {
  if (navigator.userAgent.includes('Android')) {
    window.location.href = intent;
    return;
  }
  const a = document.createElement('a');
  a.href = link;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
}

/** The phone-signer connection (Amber on Android, Clave on the iPhone). */
export async function amberConnect(
  signal: AbortSignal | undefined,
  options: RemoteLoginOptions = {},
): Promise<LoginRecord> {
  const clientSecret = await amberClientKey();
  const relays = [BUNKER_RELAY, ...CONNECT_RELAYS];
  const secret = newConnectSecret();
  const params = { clientPubkey: getPublicKey(clientSecret), relays, secret, withUrl: true };
  const answer = await waitForConnectAnswer({
    relays,
    clientSecret,
    secret,
    signal,
    onLive: () => openSignerApp(nostrConnectLink(params), amberIntentLink(params)),
    answerTimeout: { ms: AMBER_ANSWER_MS, text: AMBER_NO_RESPONSE },
  });
  return finishConnection(answer, clientSecret, relays, options);
}

/** A "bunker://" link given by the signer. */
export async function bunkerLogin(url: string, options: RemoteLoginOptions = {}): Promise<LoginRecord> {
  const uri = new BunkerURI(url.trim());
  if (!uri.relays.length) throw new Error(NO_RELAY_PROVIDED);
  const clientSecret = generateSecretKey();
  const clientNsec = nip19.nsecEncode(clientSecret);
  return withConnectSigner(uri.relays, uri.pubkey, clientNsec, async (remote) => {
    await remote.connect(uri.secret);
    return addBunkerLogin(await remote.getPublicKey(), uri.pubkey, clientNsec, uri.relays, options);
  });
}

/** Opens the connection relays early so a link can be shown at once; every error is ignored. */
export function prewarmConnectRelays(relays: readonly string[] = CONNECT_RELAYS): void {
  for (const url of relays) {
    const conn = openRelay(url, { backoff: false, idleTimeout: false });
    const signal = AbortSignal.timeout(PREWARM_MS);
    void (async () => {
      try {
        for await (const _msg of conn.req([{ kinds: [24133], limit: 0 }], { signal })) break;
      } catch {
        // pre-warming only
      } finally {
        conn.close().catch(() => {});
      }
    })();
  }
}
