// The key of an e-mail and password login: scrypt over the password, salted
// with the normalised e-mail. The derivation is fixed for good: the same
// credentials must give the same account on every device, forever.
import { scryptAsync } from '@noble/hashes/scrypt.js';
import { bytesToHex } from '@noble/hashes/utils.js';

export const EMAIL_KEY_SALT_PREFIX = 'sorvalines:email-login:v1:';
export const EMAIL_KEY_PARAMS = { N: 65_536, r: 8, p: 1, dkLen: 32 } as const;
/** Room for N = 65,536 and r = 8 (128 · N · r = 64 MiB) with headroom. */
const SCRYPT_MAXMEM = 256 * 1024 * 1024;

export const EMAIL_REQUIRED = 'Email and password are required.';
export const INVALID_DERIVED_KEY = 'These credentials cannot make a valid key — choose another password.';
export const NEW_PASSWORD_TOO_SHORT = 'Use at least 12 characters — this password can never be changed.';
export const NEW_PASSWORD_MIN = 12;

/** The secp256k1 group order. */
const CURVE_ORDER = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;

export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

export function emailKeySalt(email: string): string {
  return EMAIL_KEY_SALT_PREFIX + normaliseEmail(email);
}

/** True when 32 bytes are a usable secret key (not zero, below the group order). */
export function isValidSecretKey(key: Uint8Array): boolean {
  if (key.length !== 32) return false;
  const n = BigInt('0x' + bytesToHex(key));
  return n > 0n && n < CURVE_ORDER;
}

/** Checks what both login and account creation require. */
export function checkEmailCredentials(email: string, password: string, creating: boolean): void {
  if (!email.trim() || !password) throw new Error(EMAIL_REQUIRED);
  if (creating && [...password].length < NEW_PASSWORD_MIN) throw new Error(NEW_PASSWORD_TOO_SHORT);
}

/**
 * Derives the secret key of an e-mail and password: the password as typed
 * (UTF-8), salt "sorvalines:email-login:v1:" + the e-mail trimmed and
 * lower-cased. `onProgress` receives 0..1.
 */
export async function deriveEmailKey(
  email: string,
  password: string,
  onProgress?: (fraction: number) => void,
): Promise<Uint8Array> {
  if (!email.trim() || !password) throw new Error(EMAIL_REQUIRED);
  const key = await scryptAsync(new TextEncoder().encode(password), new TextEncoder().encode(emailKeySalt(email)), {
    ...EMAIL_KEY_PARAMS,
    maxmem: SCRYPT_MAXMEM,
    onProgress,
  });
  if (!isValidSecretKey(key)) throw new Error(INVALID_DERIVED_KEY);
  return key;
}
