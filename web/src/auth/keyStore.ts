// The page key store: secret keys the page itself must keep, each encrypted
// with AES-GCM-256 under its own non-extractable key and a fresh 12-byte IV
// per write, in IndexedDB "sorvaline-keys"; a memory map in front of it holds
// every key written or read in this page's life.
import { keyStoreClear, keyStoreDelete, keyStoreGet, keyStorePut, closeKeyStore } from '../storage';

/** The value stored under each name. */
export interface EncryptedEntry {
  key: CryptoKey;
  iv: Uint8Array<ArrayBuffer>;
  ciphertext: ArrayBuffer;
}

export const CLIENT_BUNKER_PREFIX = 'client:bunker:';
export const CLIENT_AMBER = 'client:amber';

const memory = new Map<string, string>();

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error('Web Crypto unavailable');
  return s;
}

function isEntry(value: unknown): value is EncryptedEntry {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return typeof v.key === 'object' && v.key !== null && ArrayBuffer.isView(v.iv) && v.ciphertext !== undefined;
}

export async function encryptKeyText(text: string): Promise<EncryptedEntry> {
  const key = await subtle().generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const ciphertext = await subtle().encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text));
  return { key, iv, ciphertext };
}

export async function decryptKeyText(entry: EncryptedEntry): Promise<string> {
  const plain = await subtle().decrypt({ name: 'AES-GCM', iv: entry.iv }, entry.key, entry.ciphertext);
  return new TextDecoder().decode(plain);
}

/** Stores a key text; false (with the memory copy kept) when it could not be written. */
export async function storeKey(name: string, text: string): Promise<boolean> {
  memory.set(name, text);
  try {
    await keyStorePut(name, await encryptKeyText(text));
    return true;
  } catch (err) {
    console.error('[keystore] Failed to store encrypted nsec:', errorOnly(err));
    return false;
  }
}

/** Puts a key text into page memory only (lasts until the page is reloaded). */
export function holdKeyInMemory(name: string, text: string): void {
  memory.set(name, text);
}

export function readKeyFromMemory(name: string): string | null {
  return memory.get(name) ?? null;
}

/** The key text of `name`: memory first, else the store; null when absent or unreadable. */
export async function readKey(name: string): Promise<string | null> {
  const held = memory.get(name);
  if (held !== undefined) return held;
  let value: unknown;
  try {
    value = await keyStoreGet(name);
  } catch (err) {
    console.error(`[keystore] Failed to decrypt nsec for ${name.slice(0, 8)}… — account will require re-login:`, errorOnly(err));
    return null;
  }
  if (value === undefined || value === null) return null;
  try {
    if (!isEntry(value)) throw new Error('malformed entry');
    const text = await decryptKeyText(value);
    memory.set(name, text);
    return text;
  } catch (err) {
    console.error(`[keystore] Failed to decrypt nsec for ${name.slice(0, 8)}… — account will require re-login:`, errorOnly(err));
    return null;
  }
}

export async function deleteKey(name: string): Promise<void> {
  memory.delete(name);
  try {
    await keyStoreDelete(name);
  } catch {
    // nothing to delete, or no store
  }
}

/** Empties the memory map and the store, then closes the connection; throws when the store could not be emptied. */
export async function clearKeys(): Promise<void> {
  memory.clear();
  try {
    await keyStoreClear();
  } finally {
    closeKeyStore();
  }
}

/** An error's name and message only: never an object that might carry a key. */
function errorOnly(err: unknown): string {
  return err instanceof Error ? `${err.name}: ${err.message}` : String(err);
}

/** For tests: forget the memory map. */
export function resetKeyMemory(): void {
  memory.clear();
}
