// Which relays get an answer to an authentication (NIP-42) challenge: only
// relays of the user's own relay set, signed by the first login's signer as
// that login's account.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import { signAsUser } from './publish';
import { peekWriteRelays } from './relayCache';
import { DEFAULT_RELAYS, INDEXER_RELAYS } from './relaySets';
import { relayKey } from './relayUrl';
import { readUserRelays } from './userRelays';

let authSigner: NostrSigner | null = null;
let authPubkey: string | null = null;
const extraAuthRelays = new Set<string>();

/** The signer that answers challenges (the first login's), or none. */
export function setAuthSigner(signer: NostrSigner | null, pubkey: string | null): void {
  authSigner = signer;
  authPubkey = signer ? pubkey : null;
}

/** Admits a relay to authentication (a remote signer's relays, the wallet relay). */
export function allowAuthRelay(url: string): void {
  extraAuthRelays.add(relayKey(url));
}

export function resetAuthPolicy(): void {
  authSigner = null;
  authPubkey = null;
  extraAuthRelays.clear();
}

function userRelaySet(): Set<string> {
  const set = new Set<string>(extraAuthRelays);
  const { read, write } = readUserRelays();
  const own = authPubkey ? peekWriteRelays(authPubkey) : [];
  for (const url of [...DEFAULT_RELAYS, ...INDEXER_RELAYS, ...read, ...write, ...own]) set.add(relayKey(url));
  return set;
}

/**
 * The signed kind 22242 answer for a relay of the user's set; rejects
 * otherwise, and when the signer signed it as another account than the
 * session's (the relay would take the page for that other account).
 */
export async function answerAuthChallenge(url: string, challenge: string): Promise<NostrEvent> {
  const signer = authSigner;
  const pubkey = authPubkey;
  if (!signer || !pubkey) throw new Error('No active signer for NIP-42 relay AUTH');
  if (!userRelaySet().has(relayKey(url))) {
    throw new Error(`NIP-42 AUTH declined for ${url} — not in the user's relay set`);
  }
  return signAsUser({ pubkey, signer }, {
    kind: 22242,
    created_at: Math.floor(Date.now() / 1000),
    tags: [
      ['relay', url],
      ['challenge', challenge],
    ],
    content: '',
  });
}
