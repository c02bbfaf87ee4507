// Who may sign a recipient's zap receipts: the `nostrPubkey` of the
// recipient's LNURL-pay server. An answer is remembered for the page's life;
// a lookup that failed (network, server error, proxy refusal) is no answer
// and is tried again after a growing pause. Requests are spaced out, go only
// to public https hosts without redirects, and none leaves while the proxy
// rule refuses traffic.
import { bech32 } from '@scure/base';
import { isBlockedHost } from '../relay/relayUrl';

export const SIGNER_FETCH_TIMEOUT_MS = 15_000;
/** At least this long between two LNURL requests. */
export const SIGNER_FETCH_SPACING_MS = 250;
export const SIGNER_CACHE_LIMIT = 2_000;
/** The pause after the first failed lookup of a recipient; it doubles with each failure. */
export const SIGNER_RETRY_MS = 30_000;
export const SIGNER_RETRY_MAX_MS = 600_000;

/** The pause before a recipient is asked again after its `failures`-th failed lookup. */
export function signerRetryDelay(failures: number): number {
  return Math.min(SIGNER_RETRY_MS * 2 ** Math.max(0, failures - 1), SIGNER_RETRY_MAX_MS);
}

const HEX64 = /^[0-9a-f]{64}$/;

/** A public https address, or null. */
function safeHttps(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
  if (isBlockedHost(url.hostname)) return null;
  return url.toString();
}

/** The LNURL-pay address of a lightning address ("name@domain"), or null. */
export function lightningAddressUrl(address: string): string | null {
  const at = address.lastIndexOf('@');
  if (at <= 0) return null;
  const name = address.slice(0, at);
  const domain = address.slice(at + 1).trim().toLowerCase();
  if (!domain.includes('.') || !/^[a-z0-9.-]+(?::\d{1,5})?$/.test(domain)) return null;
  return safeHttps(`https://${domain}/.well-known/lnurlp/${encodeURIComponent(name)}`);
}

/** The https address inside a bech32 LNURL, or null. */
export function decodeLnurl(text: string): string | null {
  const t = text.trim();
  if (t !== t.toLowerCase() && t !== t.toUpperCase()) return null;
  try {
    const { prefix, words } = bech32.decode(t.toLowerCase() as `${string}1${string}`, 2_000);
    if (prefix !== 'lnurl') return null;
    return safeHttps(new TextDecoder().decode(bech32.fromWords(words)));
  } catch {
    return null;
  }
}

/** The pay address of profile metadata: `lud16`, then `lud06`. */
export function profilePayUrl(metadata: { lud16?: unknown; lud06?: unknown } | null | undefined): string | null {
  for (const field of [metadata?.lud16, metadata?.lud06]) {
    if (typeof field !== 'string' || field.trim() === '') continue;
    const value = field.trim();
    const url = value.includes('@') ? lightningAddressUrl(value) : decodeLnurl(value);
    if (url) return url;
  }
  return null;
}

export interface SignerResolverDeps {
  /** The recipient's pay address (from the profile), or null when none. */
  payUrlOf(pubkey: string, signal: AbortSignal): Promise<string | null>;
  /** True while traffic must be refused. */
  unprotected(): Promise<boolean>;
  fetch?: typeof fetch;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  /** Runs `fn` after `ms` (the retry wake-up). */
  later?: (fn: () => void, ms: number) => void;
}

export interface SignerResolver {
  /**
   * The signer of `pubkey`'s receipts (null: none), asked once; rejects when
   * the lookup failed (and, until its retry time, without asking again).
   */
  signerOf(pubkey: string): Promise<string | null>;
  /** The answer if known: a key, null for none, undefined while unknown or failed. */
  peek(pubkey: string): string | null | undefined;
  /** True while the last lookup of `pubkey` failed and its retry time has not come. */
  failed(pubkey: string): boolean;
  /** Calls `listener` whenever an answer arrives or a failed lookup may be tried again. */
  subscribe(listener: () => void): () => void;
  reset(): void;
}

export function createSignerResolver(deps: SignerResolverDeps): SignerResolver {
  const doFetch = deps.fetch ?? ((input, init) => fetch(input, init));
  const now = deps.now ?? (() => Date.now());
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const later = deps.later ?? ((fn: () => void, ms: number) => void setTimeout(fn, ms));
  const answers = new Map<string, string | null>();
  const failures = new Map<string, { count: number; until: number }>();
  let generation = 0;
  const inFlight = new Map<string, Promise<string | null>>();
  const listeners = new Set<() => void>();
  let nextSlot = 0;

  // One request start per spacing interval, in call order.
  const takeSlot = async (): Promise<void> => {
    const at = Math.max(now(), nextSlot);
    nextSlot = at + SIGNER_FETCH_SPACING_MS;
    const wait = at - now();
    if (wait > 0) await sleep(wait);
  };

  const remember = (pubkey: string, value: string | null): void => {
    if (answers.size >= SIGNER_CACHE_LIMIT) {
      const oldest = answers.keys().next().value;
      if (oldest !== undefined) answers.delete(oldest);
    }
    answers.set(pubkey, value);
    failures.delete(pubkey);
    for (const l of listeners) l();
  };

  const notify = () => {
    for (const l of listeners) l();
  };

  const fail = (pubkey: string): void => {
    const count = (failures.get(pubkey)?.count ?? 0) + 1;
    if (failures.size >= SIGNER_CACHE_LIMIT && !failures.has(pubkey)) {
      const oldest = failures.keys().next().value;
      if (oldest !== undefined) failures.delete(oldest);
    }
    const delay = signerRetryDelay(count);
    failures.set(pubkey, { count, until: now() + delay });
    const gen = generation;
    // Once the pause is over the readers are told, and ask again.
    later(() => {
      if (gen === generation) notify();
    }, delay);
  };

  const resolve = async (pubkey: string): Promise<string | null> => {
    const signal = AbortSignal.timeout(SIGNER_FETCH_TIMEOUT_MS);
    const payUrl = await deps.payUrlOf(pubkey, signal);
    if (!payUrl || !safeHttps(payUrl)) return null;
    // A refusal is no answer: the receipts stay uncounted and the next ask tries again.
    if (await deps.unprotected()) throw new Error('proxy rule refuses traffic');
    await takeSlot();
    const res = await doFetch(payUrl, { redirect: 'error', signal, headers: { accept: 'application/json' } });
    if (!res.ok) throw new Error(`lightning server answered ${res.status}`);
    let body: unknown;
    try {
      body = await res.json();
    } catch {
      return null;
    }
    if (!body || typeof body !== 'object') return null;
    const { allowsNostr, nostrPubkey } = body as { allowsNostr?: unknown; nostrPubkey?: unknown };
    if (allowsNostr !== true || typeof nostrPubkey !== 'string') return null;
    const key = nostrPubkey.toLowerCase();
    return HEX64.test(key) ? key : null;
  };

  return {
    signerOf(pubkey) {
      if (answers.has(pubkey)) return Promise.resolve(answers.get(pubkey) ?? null);
      const failure = failures.get(pubkey);
      if (failure && now() < failure.until) return Promise.reject(new Error('zap signer lookup failed'));
      let running = inFlight.get(pubkey);
      if (!running) {
        running = resolve(pubkey)
          .then(
            (value) => {
              remember(pubkey, value);
              return value;
            },
            (err: unknown) => {
              // No answer: the receipts stay uncounted until a later lookup succeeds.
              fail(pubkey);
              throw err instanceof Error ? err : new Error('zap signer lookup failed');
            },
          )
          .finally(() => inFlight.delete(pubkey));
        inFlight.set(pubkey, running);
      }
      return running;
    },
    peek: (pubkey) => (answers.has(pubkey) ? (answers.get(pubkey) ?? null) : undefined),
    failed: (pubkey) => {
      const failure = failures.get(pubkey);
      return !!failure && now() < failure.until;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    reset() {
      answers.clear();
      failures.clear();
      inFlight.clear();
      generation += 1;
      nextSlot = 0;
    },
  };
}
