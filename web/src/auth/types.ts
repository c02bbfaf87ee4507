// The login record and the objects the rest of the page signs with.
import type { NostrSigner } from '@nostrify/types';

export type LoginType = 'nsec' | 'bunker' | 'extension';

export interface NsecLoginData {
  /** The bech32 secret key, or "" when the key is held elsewhere (key store, desktop secret store). */
  nsec: string;
}

export interface BunkerLoginData {
  /** The remote signer's own public key. */
  bunkerPubkey: string;
  /** The bech32 client key, or "" once it sits in the key store. */
  clientNsec: string;
  relays: string[];
}

/** One account: how it signs. `id` is the type, a colon and the public key. */
export type LoginRecord =
  | { id: string; type: 'nsec'; pubkey: string; createdAt: string; data: NsecLoginData }
  | { id: string; type: 'bunker'; pubkey: string; createdAt: string; data: BunkerLoginData }
  | { id: string; type: 'extension'; pubkey: string; createdAt: string; data: null };

/** A record as read from storage: its type may be one this version does not know. */
export interface StoredLogin {
  id: string;
  type: string;
  pubkey: string;
  createdAt: string;
  data: unknown;
}

/** The signer of a user, as every page feature takes it. */
export type Signer = NostrSigner;

/** A signed-in account as the page uses it. */
export interface User {
  method: string;
  pubkey: string;
  signer: Signer;
  /** A remote signer's relays (answered with AUTH while current). */
  authRelays?: readonly string[];
}

export interface LoginOptions {
  isNewUser?: boolean;
}

export interface RemoteLoginOptions {
  /** The account the signer must answer as (set while creating an account). */
  expectedPubkey?: string;
}

export const HEX64 = /^[0-9a-f]{64}$/;

export function loginId(type: string, pubkey: string): string {
  return `${type}:${pubkey}`;
}
