// Test invoices: well-formed BOLT-11 texts (valid bech32, amount, payment
// hash, description hash) with a placeholder signature. Nothing here pays.
import { bech32 } from '@scure/base';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, randomBytes } from '@noble/hashes/utils.js';

function intWords(value: number, count: number): number[] {
  const out: number[] = [];
  for (let i = count - 1; i >= 0; i--) out.push(Math.floor(value / 2 ** (5 * i)) % 32);
  return out;
}

function tagged(code: number, bytes: Uint8Array): number[] {
  const words = bech32.toWords(bytes);
  return [code, ...intWords(words.length, 2), ...words];
}

/** The human-readable amount of a millisat value, in the shortest exact unit. */
function amountPart(msats: number): string {
  if (msats % 100_000_000_000 === 0) return String(msats / 100_000_000_000);
  if (msats % 100_000_000 === 0) return `${msats / 100_000_000}m`;
  if (msats % 100_000 === 0) return `${msats / 100_000}u`;
  if (msats % 100 === 0) return `${msats / 100}n`;
  return `${msats * 10}p`;
}

export interface TestInvoice {
  invoice: string;
  paymentHash: string;
  preimage: string;
}

/** A mainnet invoice for `msats` (none: an open invoice) committing to `description`. */
export function makeInvoice(msats: number | undefined, description = ''): TestInvoice {
  const preimage = randomBytes(32);
  const hash = sha256(preimage);
  const words = [
    ...intWords(Math.floor(Date.now() / 1000), 7),
    ...tagged(1, hash),
    ...tagged(23, sha256(new TextEncoder().encode(description))),
    ...intWords(0, 104),
  ];
  const hrp = `lnbc${msats === undefined ? '' : amountPart(msats)}`;
  return { invoice: bech32.encode(hrp, words, false), paymentHash: bytesToHex(hash), preimage: bytesToHex(preimage) };
}
