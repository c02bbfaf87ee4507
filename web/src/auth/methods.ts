// The login methods that make "nsec" and "extension" logins: a pasted key,
// e-mail and password, a seed phrase, this device's key store, a browser
// extension.
import { getPublicKey, nip19 } from 'nostr-tools';
import { isVessa, lastKeychainStoreError, vessaKeychainHas, vessaKeychainStore } from '../bridge';
import { BACKUP_CHECKED_PREFIX, idbSet } from '../storage';
import { deriveEmailKey, EMAIL_REQUIRED } from './emailKey';
import { deleteKey, holdKeyInMemory, storeKey } from './keyStore';
import { addAndSelectLogin } from './loginList';
import { keyFromPhrase } from './seed';
import { secretKeyFromNsec } from './signers';
import type { LoginOptions, LoginRecord } from './types';
import { HEX64, loginId } from './types';
import { keystoreWarning } from './warnings';

export const BROWSER_STORE_FAILED =
  'Could not secure this login in this browser (storage unavailable). Please try again, or use a signer login.';
export const KEYCHAIN_DESKTOP_ONLY = 'Local keystore login is only available in the desktop app.';
export const INVALID_PUBKEY = 'Invalid pubkey';
export const NO_KEYCHAIN_KEY =
  "No key for this account is stored in this device's keychain. Import it once to sign in this way.";
export const NO_EXTENSION = 'Nostr extension is not available';

export interface NsecResult {
  keychainSaved: boolean;
  pubkey: string;
}

/** The warning when the desktop secret store refused a key. */
export function keychainFailureWarning(storeError: string | null): string {
  return (
    'Your key could not be stored in the OS keychain' +
    (storeError ? ` (${storeError})` : '') +
    '. You are signed in for this session only — it will not persist on this device until the keyring is fixed.'
  );
}

function nsecRecord(pubkey: string): LoginRecord {
  return { id: loginId('nsec', pubkey), type: 'nsec', pubkey, createdAt: new Date().toISOString(), data: { nsec: '' } };
}

async function markNewAccount(pubkey: string): Promise<void> {
  try {
    await idbSet(`${BACKUP_CHECKED_PREFIX}${pubkey}`, 'true');
  } catch {
    // the backup check then looks for a backup that is not there
  }
}

/** Logs in with a bech32 secret key. */
export async function loginNsec(nsec: string, options: LoginOptions = {}): Promise<NsecResult> {
  const text = nsec.trim();
  const pubkey = getPublicKey(secretKeyFromNsec(text));
  if (options.isNewUser) await markNewAccount(pubkey);
  let keychainSaved = false;
  if (isVessa) {
    keychainSaved = await vessaKeychainStore(`nsec:${pubkey}`, text);
    if (!keychainSaved) {
      holdKeyInMemory(pubkey, text);
      keystoreWarning(keychainFailureWarning(lastKeychainStoreError()));
    }
  } else if (!(await storeKey(pubkey, text))) {
    await deleteKey(pubkey);
    throw new Error(BROWSER_STORE_FAILED);
  }
  addAndSelectLogin(nsecRecord(pubkey));
  return { keychainSaved, pubkey };
}

/** Logs in with a secret key given as bytes (derived keys). */
export function loginSecretKey(secret: Uint8Array, options: LoginOptions = {}): Promise<NsecResult> {
  return loginNsec(nip19.nsecEncode(secret), options);
}

/** E-mail and password; `derivedKey` is the key the screen already derived for these credentials. */
export async function loginEmailPassword(
  email: string,
  password: string,
  options: LoginOptions & { derivedKey?: Uint8Array } = {},
): Promise<NsecResult> {
  if (!email.trim() || !password) throw new Error(EMAIL_REQUIRED);
  const key = options.derivedKey ?? (await deriveEmailKey(email, password));
  const result = await loginSecretKey(key, { isNewUser: options.isNewUser });
  return { ...result, keychainSaved: isVessa ? result.keychainSaved : false };
}

/** A seed phrase (NIP-06). */
export function loginSeedPhrase(phrase: string, passphrase = ''): Promise<NsecResult> {
  return loginSecretKey(keyFromPhrase(phrase, passphrase), { isNewUser: false });
}

/** An account whose key the desktop secret store already holds. */
export async function loginKeychain(pubkey: string): Promise<void> {
  if (!isVessa) throw new Error(KEYCHAIN_DESKTOP_ONLY);
  if (!HEX64.test(pubkey)) throw new Error(INVALID_PUBKEY);
  if (!(await vessaKeychainHas(pubkey))) throw new Error(NO_KEYCHAIN_KEY);
  addAndSelectLogin(nsecRecord(pubkey));
}

interface WindowNostr {
  getPublicKey(): Promise<string>;
}

/** A NIP-07 browser extension. */
export async function loginExtension(): Promise<void> {
  const nostr = (globalThis as { nostr?: WindowNostr }).nostr;
  if (!nostr) throw new Error(NO_EXTENSION);
  const pubkey = await nostr.getPublicKey();
  if (typeof pubkey !== 'string' || !HEX64.test(pubkey)) throw new Error(INVALID_PUBKEY);
  addAndSelectLogin({ id: loginId('extension', pubkey), type: 'extension', pubkey, createdAt: new Date().toISOString(), data: null });
}
