// Posting with a throwaway key: signed locally, sent over fresh connections
// that never answer AUTH, to random public relays and the mentioned people's
// write relays.
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { deleteKey, readKey, storeKey } from '../auth';
import { ANON_RELAYS, NO_AUTH_OPTIONS, PUBLISH_PROXY_REFUSAL, isValidRelayUrl, openRelay, webviewUnprotected } from '../relay';
import { ANON_IDS_EVENT, ANON_IDS_KEY, ANON_SECRET_NAME, pageStore, recordAnonId, type SyncStore } from './store';
import type { EventTemplate } from './types';

export const ANON_SEND_TIMEOUT_MS = 10_000;
export const NO_RELAYS = 'No relays available to publish to.';

export type AnonMode = 'reuse' | 'per-post';

/** A uniform integer below n from the cryptographic source, else the ordinary one. */
function randomBelow(n: number): number {
  try {
    const buf = new Uint32Array(1);
    crypto.getRandomValues(buf);
    return buf[0]! % n;
  } catch {
    return Math.floor(Math.random() * n);
  }
}

/** Fisher–Yates shuffle. */
export function shuffle<T>(items: readonly T[], below: (n: number) => number = randomBelow): T[] {
  const a = [...items];
  for (let i = a.length - 1; i > 0; i--) {
    const j = below(i + 1);
    [a[i], a[j]] = [a[j]!, a[i]!];
  }
  return a;
}

/** The relays of an anonymous post: 5 random public ones, plus up to 2 wss:// write relays of the tagged people. */
export function anonRelays(
  tags: readonly string[][],
  writeRelaysOf: (pubkey: string) => readonly string[],
  below: (n: number) => number = randomBelow,
): string[] {
  const picked = shuffle(ANON_RELAYS, below).slice(0, 5);
  const people = [...new Set(tags.filter((t) => t[0] === 'p' && /^[0-9a-f]{64}$/.test(t[1] ?? '')).map((t) => t[1]!))];
  const theirs = [
    ...new Set(people.flatMap((p) => writeRelaysOf(p)).filter((r) => r.startsWith('wss://') && isValidRelayUrl(r))),
  ].filter((r) => !picked.includes(r));
  return [...picked, ...shuffle(theirs, below).slice(0, 2)];
}

/** The reusable throwaway key: from the key store, moved there once from the page store, else made. */
export async function reusableAnonKey(store: SyncStore = pageStore): Promise<Uint8Array> {
  let hex = await readKey(ANON_SECRET_NAME);
  if (!hex || !/^[0-9a-f]{64}$/.test(hex)) {
    const legacy = store.get(ANON_SECRET_NAME);
    if (legacy && /^[0-9a-f]{64}$/i.test(legacy.trim())) {
      hex = legacy.trim().toLowerCase();
      store.remove(ANON_SECRET_NAME);
    } else {
      hex = bytesToHex(generateSecretKey());
    }
    await storeKey(ANON_SECRET_NAME, hex);
  }
  return hexToBytes(hex);
}

/** Forgets the anonymous identity. */
export async function forgetAnonIdentity(store: SyncStore = pageStore): Promise<void> {
  store.remove(ANON_IDS_KEY);
  await deleteKey(ANON_SECRET_NAME);
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(ANON_IDS_EVENT, { detail: {} }));
}

export interface AnonDeps {
  writeRelaysOf: (pubkey: string) => readonly string[];
  /** Sends to one relay over a connection that never answers AUTH (tests hand in their own). */
  send?: (url: string, event: NostrEvent, signal: AbortSignal) => Promise<void>;
  store?: SyncStore;
  now?: () => number;
}

async function sendFresh(url: string, event: NostrEvent, signal: AbortSignal): Promise<void> {
  const relay = openRelay(url, NO_AUTH_OPTIONS);
  try {
    await relay.event(event, { signal });
  } finally {
    relay.close().catch(() => {});
  }
}

/** Signs the template with a throwaway key and sends it; answers the signed event. */
export async function publishAnonymously(
  { template, mode }: { template: EventTemplate; mode: AnonMode },
  deps: AnonDeps,
): Promise<NostrEvent> {
  if (await webviewUnprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
  const store = deps.store ?? pageStore;
  const tags = template.tags.filter((t) => t[0] !== 'client').map((t) => [...t]);
  const sk = mode === 'per-post' ? generateSecretKey() : await reusableAnonKey(store);
  const event = finalizeEvent(
    {
      kind: template.kind,
      content: template.content,
      tags,
      created_at: template.created_at ?? Math.floor((deps.now?.() ?? Date.now()) / 1000),
    },
    sk,
  );
  const relays = anonRelays(tags, deps.writeRelaysOf);
  if (relays.length === 0) throw new Error(NO_RELAYS);
  const signal = AbortSignal.timeout(ANON_SEND_TIMEOUT_MS);
  const send = deps.send ?? sendFresh;
  const results = await Promise.allSettled(relays.map((url) => send(url, event, signal)));
  const accepted = results.filter((r) => r.status === 'fulfilled').length;
  if (accepted === 0) {
    throw new Error(
      `Could not send to any relay (0 of ${relays.length} relays accepted it). Please check your connection and try again.`,
    );
  }
  recordAnonId(getPublicKey(sk), event.id, store);
  return event;
}
