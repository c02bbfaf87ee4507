// Command wrappers. Outside the desktop program each answers its neutral value
// (or throws where the caller must know); on a failure most answer the
// neutral value and warn.
import type { NostrEvent } from 'nostr-tools';
import { pushDesktopDiag } from './diagnostics';
import { NOT_IN_DESKTOP, errorText, isVessa, shellInvoke, warnFailed } from './shell';

export async function vessaGetContentProtected(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<boolean>('get_content_protected')) ?? true;
  } catch {
    return true;
  }
}

export async function vessaSetContentProtected(enabled: boolean): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('set_content_protected', { enabled });
    return true;
  } catch (err) {
    warnFailed('set_content_protected', err);
    return false;
  }
}

let keychainStoreError: string | null = null;

/** The message of the last failed `keychain_store`, cleared by a successful one. */
export function lastKeychainStoreError(): string | null {
  return keychainStoreError;
}

export async function vessaKeychainStore(key: string, value: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('keychain_store', { key, value });
    keychainStoreError = null;
    return true;
  } catch (err) {
    warnFailed('keychain_store', err);
    const text = errorText(err);
    keychainStoreError = text === '' || text === 'null' || text === 'undefined' ? null : text;
    return false;
  }
}

/**
 * Whether the secret store holds the key of `pubkey`. Any doubt answers true:
 * callers then try the store and see its own error rather than dropping the login.
 */
export async function vessaKeychainHas(pubkey: string): Promise<boolean> {
  if (!isVessa) return true;
  try {
    return (await shellInvoke<boolean>('keychain_has', { key: `nsec:${pubkey}` })) ?? true;
  } catch (err) {
    warnFailed('keychain_has', err);
    pushDesktopDiag('keychain:has-error', { err: errorText(err) });
    return true;
  }
}

export async function vessaKeychainListAccounts(): Promise<string[]> {
  if (!isVessa) return [];
  try {
    return (await shellInvoke<string[]>('keychain_list_accounts')) ?? [];
  } catch (err) {
    warnFailed('keychain_list_accounts', err);
    return [];
  }
}

export async function vessaKeychainDelete(key: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('keychain_delete', { key });
    return true;
  } catch (err) {
    warnFailed('keychain_delete', err);
    return false;
  }
}

export async function vessaKeychainExportNsec(pubkey: string): Promise<string> {
  if (!isVessa) throw new Error(NOT_IN_DESKTOP);
  const answer = await shellInvoke<string>('keychain_export_nsec', { pubkey });
  if (answer === null || answer === undefined) throw new Error('No key in the OS keychain for this account');
  return answer;
}

export async function vessaSignEvent(pubkey: string, unsigned: unknown): Promise<NostrEvent> {
  const refusal = 'vessaSignEvent: not running in Vessa';
  if (!isVessa) throw new Error(refusal);
  const answer = await shellInvoke<NostrEvent>('sign_event', { pubkey, unsigned });
  if (!answer) throw new Error(refusal);
  return answer;
}

async function cipherCommand(
  wrapper: string,
  cmd: string,
  args: Record<string, unknown>,
): Promise<string> {
  const refusal = `${wrapper}: not running in Vessa`;
  if (!isVessa) throw new Error(refusal);
  const answer = await shellInvoke<string>(cmd, args);
  if (answer === null || answer === undefined) throw new Error(refusal);
  return answer;
}

export function vessaNip44Encrypt(pubkey: string, peerPubkey: string, plaintext: string): Promise<string> {
  return cipherCommand('vessaNip44Encrypt', 'nip44_encrypt', { pubkey, peerPubkey, plaintext });
}

export function vessaNip44Decrypt(pubkey: string, peerPubkey: string, ciphertext: string): Promise<string> {
  return cipherCommand('vessaNip44Decrypt', 'nip44_decrypt', { pubkey, peerPubkey, ciphertext });
}

export function vessaNip04Encrypt(pubkey: string, peerPubkey: string, plaintext: string): Promise<string> {
  return cipherCommand('vessaNip04Encrypt', 'nip04_encrypt', { pubkey, peerPubkey, plaintext });
}

export function vessaNip04Decrypt(pubkey: string, peerPubkey: string, ciphertext: string): Promise<string> {
  return cipherCommand('vessaNip04Decrypt', 'nip04_decrypt', { pubkey, peerPubkey, ciphertext });
}

export async function vessaSignerApprovals(): Promise<number[]> {
  if (!isVessa) return [];
  try {
    return (await shellInvoke<number[]>('signer_approvals')) ?? [];
  } catch (err) {
    warnFailed('signer_approvals', err);
    return [];
  }
}

export async function vessaSignerClearApprovals(): Promise<void> {
  if (!isVessa) return;
  try {
    await shellInvoke('signer_clear_approvals');
  } catch (err) {
    warnFailed('signer_clear_approvals', err);
  }
}

/** One entry of the recent-signing log. */
export type SignedEntry = Record<string, unknown>;

export async function vessaSignerRecentSigned(): Promise<SignedEntry[]> {
  if (!isVessa) return [];
  try {
    return (await shellInvoke<SignedEntry[]>('signer_recent_signed')) ?? [];
  } catch (err) {
    warnFailed('signer_recent_signed', err);
    return [];
  }
}

export async function vessaOpenExternal(url: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('open_external', { url });
    return true;
  } catch (err) {
    warnFailed('open_external', err);
    return false;
  }
}

export async function vessaOpenLightning(uri: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('open_lightning', { uri });
    return true;
  } catch (err) {
    warnFailed('open_lightning', err);
    return false;
  }
}

/** The saved file's path, null when the user cancelled, false when saving failed. */
export async function vessaSaveImage(base64: string, suggestedName: string): Promise<string | null | false> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<string>('save_image', { base64, suggestedName })) ?? null;
  } catch (err) {
    warnFailed('save_image', err);
    return false;
  }
}

export async function vessaCopyImage(base64: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('copy_image', { base64 });
    return true;
  } catch (err) {
    warnFailed('copy_image', err);
    return false;
  }
}

export async function vessaGetProxy(): Promise<string | null> {
  if (!isVessa) return null;
  try {
    return (await shellInvoke<string>('get_proxy')) ?? null;
  } catch (err) {
    warnFailed('get_proxy', err);
    return null;
  }
}

export async function vessaSetProxy(url: string | null | undefined): Promise<void> {
  if (!isVessa) return;
  const trimmed = typeof url === 'string' ? url.trim() : '';
  await shellInvoke('set_proxy', { url: trimmed === '' ? null : trimmed });
}

export async function vessaGetProxyRequired(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<boolean>('get_proxy_required')) ?? false;
  } catch (err) {
    warnFailed('get_proxy_required', err);
    return false;
  }
}

export async function vessaSetProxyRequired(required: boolean): Promise<void> {
  if (!isVessa) return;
  await shellInvoke('set_proxy_required', { required });
}

/** Whether the saved proxy configuration failed to load; a failure to ask counts as failed. */
export async function vessaProxyLoadFailed(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<boolean>('proxy_load_failed')) ?? false;
  } catch {
    return true;
  }
}

let lastWebviewProtection: boolean | null = null;

/**
 * Whether the page's own connections go out without the required proxy. It
 * gates publishing, so it fails closed in the desktop program: only a plain
 * false from the program counts as protected; an error or a missing answer is
 * unprotected, and an earlier answer never stands in for a failed one. The web
 * site has no native proxy: false there.
 */
export async function vessaProxyWebviewUnprotected(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    const answer = await shellInvoke<boolean>('proxy_webview_unprotected');
    lastWebviewProtection = answer !== false;
  } catch {
    lastWebviewProtection = null;
    return true;
  }
  return lastWebviewProtection;
}
