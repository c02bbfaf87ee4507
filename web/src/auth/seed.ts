// Seed-phrase logins (NIP-06): the phrase is normalised, checked as BIP-39
// and derived along m/44'/1237'/0'/0/0.
import { validateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { privateKeyFromSeedWords } from 'nostr-tools/nip06';

export const SEED_REQUIRED = 'Please enter your seed phrase';
export const SEED_INVALID = 'Invalid seed phrase — check the words and try again';

export function normalisePhrase(phrase: string): string {
  return phrase.trim().toLowerCase().split(/\s+/).filter(Boolean).join(' ');
}

/** A valid 12- or 24-word English BIP-39 phrase after normalising. */
export function isValidPhrase(phrase: string): boolean {
  const norm = normalisePhrase(phrase);
  const words = norm.split(' ').length;
  return (words === 12 || words === 24) && validateMnemonic(norm, wordlist);
}

/** The secret key of a phrase and optional passphrase. */
export function keyFromPhrase(phrase: string, passphrase = ''): Uint8Array {
  if (!phrase.trim()) throw new Error(SEED_REQUIRED);
  if (!isValidPhrase(phrase)) throw new Error(SEED_INVALID);
  return privateKeyFromSeedWords(normalisePhrase(phrase), passphrase || undefined, 0);
}
