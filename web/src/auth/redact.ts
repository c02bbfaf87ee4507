// Error texts shown on the login screen never carry a key.
const BECH32_KEY = /(?:nsec1|ncryptsec1)[023456789acdefghjklmnpqrstuvwxyz]*/gi;
const LONG_HEX = /[0-9a-f]{64,}/gi;

/** Replaces keys in an error text; an empty result gives `fallback`. */
export function redactKeys(text: string, fallback: string): string {
  const out = text.replace(BECH32_KEY, '[redacted key]').replace(LONG_HEX, '[redacted]').trim();
  return out || fallback;
}

/** The message of an error, redacted, or `fallback`. */
export function shownError(err: unknown, fallback: string): string {
  const text = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  return redactKeys(text, fallback);
}
