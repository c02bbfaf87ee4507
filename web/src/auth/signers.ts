// Turning a login into a user object: the signer kinds (in-memory key,
// native desktop signer, page key store, remote signer, browser extension)
// and the cache of built users.
import { NBrowserSigner, NConnectSigner, NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent, NostrFilter, NRelay } from '@nostrify/types';
import { nip19 } from 'nostr-tools';
import {
  isVessa,
  vessaNip04Decrypt,
  vessaNip04Encrypt,
  vessaNip44Decrypt,
  vessaNip44Encrypt,
  vessaSignEvent,
  errorText,
} from '../bridge';
import { CONNECTION_PUBLISH_REFUSAL, openRelay, webviewUnprotected } from '../relay';
import type { RelayConnection, RelayMessage } from '../relay';
import { CLIENT_BUNKER_PREFIX, readKey, readKeyFromMemory } from './keyStore';
import { BUNKER_CLIENT_KEY_UNAVAILABLE } from './nip46Texts';
import type { BunkerLoginData, Signer, StoredLogin, User } from './types';

export const NO_KEY_MATERIAL = 'No key material available for this account — please log in again.';
export const STORED_KEY_NOT_NSEC = 'Stored key material is not a valid nsec.';
export const NIP46_TIMEOUT_MS = 60_000;
export const USER_CACHE_LIMIT = 32;

type Template = Omit<NostrEvent, 'id' | 'pubkey' | 'sig'>;
type PartialTemplate = { kind: number; content?: string; tags?: string[][]; created_at?: number };

/** The secret key bytes of a bech32 "nsec"; throws "Invalid nsec" otherwise. */
export function secretKeyFromNsec(nsec: string): Uint8Array {
  try {
    const decoded = nip19.decode(nsec.trim());
    if (decoded.type === 'nsec') return decoded.data;
  } catch {
    // fall through
  }
  throw new Error('Invalid nsec');
}

export function nsecSigner(nsec: string): Signer {
  return new NSecSigner(secretKeyFromNsec(nsec));
}

/** Signs and encrypts through the desktop program; the key never enters the page. */
export function nativeSigner(pubkey: string): Signer {
  return {
    getPublicKey: () => Promise.resolve(pubkey),
    signEvent: (t: PartialTemplate) =>
      vessaSignEvent(pubkey, {
        kind: t.kind,
        content: t.content ?? '',
        tags: t.tags ?? [],
        created_at: t.created_at ?? Math.floor(Date.now() / 1000),
      }),
    nip44: {
      encrypt: (peer, text) => vessaNip44Encrypt(pubkey, peer, text),
      decrypt: (peer, payload) => vessaNip44Decrypt(pubkey, peer, payload),
    },
    nip04: {
      encrypt: (peer, text) => vessaNip04Encrypt(pubkey, peer, text),
      decrypt: (peer, payload) => vessaNip04Decrypt(pubkey, peer, payload),
    },
  };
}

/**
 * A signer whose inner signer is made on first use; a failed first use is
 * tried again on the next call. `getPublicKey` answers `pubkey`, or with
 * `askKey` asks the inner signer (a remote signer may have switched accounts).
 */
export function lazySigner(pubkey: string, make: () => Promise<Signer>, { askKey = false }: { askKey?: boolean } = {}): Signer {
  let pending: Promise<Signer> | null = null;
  const inner = (): Promise<Signer> => {
    if (!pending) {
      const p = make();
      pending = p;
      p.catch(() => {
        if (pending === p) pending = null;
      });
    }
    return pending;
  };
  const crypt = (scheme: 'nip44' | 'nip04', op: 'encrypt' | 'decrypt') => async (peer: string, text: string) => {
    const s = await inner();
    const impl = s[scheme];
    if (!impl) throw new Error(`${scheme} is not supported by this signer`);
    return impl[op](peer, text);
  };
  return {
    getPublicKey: askKey ? async () => (await inner()).getPublicKey() : () => Promise.resolve(pubkey),
    signEvent: async (t: Template) => (await inner()).signEvent(t),
    nip44: { encrypt: crypt('nip44', 'encrypt'), decrypt: crypt('nip44', 'decrypt') },
    nip04: { encrypt: crypt('nip04', 'encrypt'), decrypt: crypt('nip04', 'decrypt') },
  };
}

/** The browser key-store signer: the account key is read from the page key store on first use. */
export function keyStoreSigner(pubkey: string): Signer {
  return lazySigner(pubkey, async () => {
    const text = await readKey(pubkey);
    if (!text) throw new Error(NO_KEY_MATERIAL);
    if (!text.startsWith('nsec1')) throw new Error(STORED_KEY_NOT_NSEC);
    try {
      return nsecSigner(text);
    } catch {
      throw new Error(STORED_KEY_NOT_NSEC);
    }
  });
}

/**
 * The relays of a remote-signer connection, over the page's own sockets. A
 * request's answer may come back within a millisecond, so a subscription
 * must reach the relay before the request it waits for: every call passes
 * the proxy rule through one queue, in call order, and then writes its frame
 * at once.
 *
 * The library's client subscribes for an answer, then sends the request with
 * the same signal, and gives up on the answer when the sending fails. So a
 * subscription that fails while the request with its signal could not be
 * sent either ends quietly: its failure would reach nobody.
 */
export class SignerRelays {
  private readonly conns: RelayConnection[];
  private gate: Promise<unknown> = Promise.resolve();
  /** Signal of a request → whether that request was sent (settles when the sending ends). */
  private readonly sent = new WeakMap<AbortSignal, Promise<boolean>>();
  private readonly sentSettle = new WeakMap<AbortSignal, (ok: boolean) => void>();

  constructor(relays: readonly string[]) {
    this.conns = relays.map((url) => openRelay(url, { backoff: false }));
  }

  private pass(): Promise<void> {
    const next = this.gate.then(async () => {
      if (await webviewUnprotected()) throw new Error(CONNECTION_PUBLISH_REFUSAL);
    });
    this.gate = next.catch(() => {});
    return next;
  }

  /** The outcome of sending the request that goes with `signal`. */
  private sendingOf(signal: AbortSignal): Promise<boolean> {
    let p = this.sent.get(signal);
    if (!p) {
      p = new Promise<boolean>((resolve) => this.sentSettle.set(signal, resolve));
      this.sent.set(signal, p);
    }
    return p;
  }

  async *req(filters: NostrFilter[], opts: { signal?: AbortSignal } = {}): AsyncGenerator<RelayMessage> {
    const paired = opts.signal ? this.sendingOf(opts.signal) : null;
    // Ends the relays' subscriptions as soon as the reader stops.
    const stop = new AbortController();
    const signal = opts.signal ? AbortSignal.any([opts.signal, stop.signal]) : stop.signal;
    try {
      await this.pass();
      const iters = this.conns.map((c) => c.inner.req(filters, { signal })[Symbol.asyncIterator]());
      const step = (i: number) => {
        const it = iters[i]!;
        const p = it.next().then((r) => ({ i, r }));
        // A step still pending when the reader stops fails with the abort: nobody waits for it.
        p.catch(() => {});
        return p;
      };
      const pending = new Map(iters.map((_, i) => [i, step(i)] as const));
      try {
        while (pending.size) {
          const { i, r } = await Promise.race(pending.values());
          if (r.done) {
            pending.delete(i);
            continue;
          }
          pending.set(i, step(i));
          yield r.value;
        }
      } finally {
        stop.abort();
        for (const it of iters) it.return?.(undefined).catch(() => {});
      }
    } catch (err) {
      if (paired && !(await paired)) return;
      throw err;
    }
  }

  async event(event: NostrEvent, opts: { signal?: AbortSignal } = {}): Promise<void> {
    if (opts.signal) void this.sendingOf(opts.signal);
    const settle = opts.signal ? this.sentSettle.get(opts.signal) : undefined;
    try {
      await this.pass();
      await Promise.any(this.conns.map((c) => c.inner.event(event, opts)));
      settle?.(true);
    } catch (err) {
      settle?.(false);
      throw err;
    }
  }

  async query(): Promise<NostrEvent[]> {
    return [];
  }

  async close(): Promise<void> {
    await Promise.all(this.conns.map((c) => c.close().catch(() => {})));
  }
}

function remoteSigner(relay: SignerRelays, bunkerPubkey: string, clientNsec: string): NConnectSigner {
  return new NConnectSigner({
    relay: relay as unknown as NRelay,
    pubkey: bunkerPubkey,
    signer: nsecSigner(clientNsec),
    timeout: NIP46_TIMEOUT_MS,
  });
}

export function connectSigner(relays: readonly string[], bunkerPubkey: string, clientNsec: string): NConnectSigner {
  return remoteSigner(new SignerRelays(relays), bunkerPubkey, clientNsec);
}

/**
 * A remote signer for the questions of one login: its relay connections are
 * closed once `use` has settled, whatever the outcome (the session then signs
 * over connections of its own).
 */
export async function withConnectSigner<T>(
  relays: readonly string[],
  bunkerPubkey: string,
  clientNsec: string,
  use: (signer: NConnectSigner) => Promise<T>,
): Promise<T> {
  const relay = new SignerRelays(relays);
  try {
    return await use(remoteSigner(relay, bunkerPubkey, clientNsec));
  } finally {
    void relay.close();
  }
}

function isBunkerData(data: unknown): data is BunkerLoginData {
  if (!data || typeof data !== 'object') return false;
  const d = data as Record<string, unknown>;
  return typeof d.bunkerPubkey === 'string' && Array.isArray(d.relays);
}

/** The signer of a "bunker" login. */
export function bunkerSigner(login: StoredLogin): Signer {
  if (!isBunkerData(login.data)) throw new Error('Invalid bunker login');
  const { bunkerPubkey, relays } = login.data;
  const clientNsec = typeof login.data.clientNsec === 'string' ? login.data.clientNsec : '';
  if (clientNsec) return connectSigner(relays, bunkerPubkey, clientNsec);
  const name = CLIENT_BUNKER_PREFIX + login.pubkey;
  const held = readKeyFromMemory(name);
  if (held) return connectSigner(relays, bunkerPubkey, held);
  return lazySigner(
    login.pubkey,
    async () => {
      const key = await readKey(name);
      if (!key) throw new Error(BUNKER_CLIENT_KEY_UNAVAILABLE);
      return connectSigner(relays, bunkerPubkey, key);
    },
    { askKey: true },
  );
}

/** Builds the user object of a login (not cached). */
export function buildUser(login: StoredLogin): User {
  if (!/^[0-9a-f]{64}$/.test(login.pubkey)) throw new Error('Invalid pubkey');
  switch (login.type) {
    case 'nsec': {
      const data = login.data as { nsec?: unknown } | null;
      const inline = typeof data?.nsec === 'string' ? data.nsec : '';
      const held = inline || readKeyFromMemory(login.pubkey);
      if (held) return { method: 'nsec', pubkey: login.pubkey, signer: nsecSigner(held) };
      return { method: 'nsec', pubkey: login.pubkey, signer: isVessa ? nativeSigner(login.pubkey) : keyStoreSigner(login.pubkey) };
    }
    case 'bunker': {
      const relays = isBunkerData(login.data) ? login.data.relays : [];
      return { method: 'bunker', pubkey: login.pubkey, signer: bunkerSigner(login), authRelays: relays };
    }
    case 'extension':
      return { method: 'extension', pubkey: login.pubkey, signer: new NBrowserSigner() };
    default:
      throw new Error(`Unsupported login type: ${login.type}`);
  }
}

const userCache = new Map<string, User>();

function cacheKey(login: StoredLogin): string {
  return `${login.type}:${login.pubkey}:${login.id}`;
}

/** The cached user object of a login; at most 32 are kept, the oldest dropped first. */
export function userFor(login: StoredLogin): User {
  const key = cacheKey(login);
  const cached = userCache.get(key);
  if (cached) return cached;
  const user = buildUser(login);
  if (userCache.size >= USER_CACHE_LIMIT) {
    const oldest = userCache.keys().next().value;
    if (oldest !== undefined) userCache.delete(oldest);
  }
  userCache.set(key, user);
  return user;
}

/** The user objects of a login list, in order; logins that cannot be built are skipped. */
export function usersFor(logins: readonly StoredLogin[]): User[] {
  const out: User[] = [];
  for (const login of logins) {
    try {
      out.push(userFor(login));
    } catch (err) {
      console.warn('Skipped invalid login', login.id, errorText(err));
    }
  }
  return out;
}

export function clearUserCache(): void {
  userCache.clear();
}
