// Desktop: "nsec" logins whose key is not in the desktop secret store.
import { isVessa, vessaKeychainHas } from '../bridge';
import type { StoredLogin } from './types';

export interface MissingKeyCheck {
  missingKeyPubkeys: string[];
  checked: boolean;
}

export async function checkMissingKeys(logins: readonly StoredLogin[]): Promise<MissingKeyCheck> {
  if (!isVessa) return { missingKeyPubkeys: [], checked: true };
  const pubkeys = [...new Set(logins.filter((l) => l.type === 'nsec').map((l) => l.pubkey))];
  const answers = await Promise.all(pubkeys.map((p) => vessaKeychainHas(p)));
  return { missingKeyPubkeys: pubkeys.filter((_, i) => answers[i] === false), checked: true };
}

export const MISSING_KEY_TITLE = 'Signing key missing from your keychain';

export function missingKeyText(count: number): string {
  if (count === 1)
    return 'Sorvalines can’t find this account’s key in the OS keychain, so posting, reacting, zapping and backup will all fail. If your keyring is locked, unlock it and restart. Otherwise log out and log back in with your nsec to restore it.';
  return `${count} accounts have no key in the OS keychain. Posting, reacting, zapping and backup will fail for them. Unlock your keyring and restart, or log in again with each nsec.`;
}
