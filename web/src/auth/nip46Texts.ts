// The fixed parts of a remote-signer connection: the permission list, the
// connection link and the error texts of a failed attempt.

export const NIP46_PERMISSIONS =
  'connect,get_public_key,sign_event,sign_event:0,sign_event:1,sign_event:3,sign_event:5,sign_event:6,sign_event:7,sign_event:8,sign_event:16,sign_event:62,sign_event:1111,sign_event:9734,sign_event:10000,sign_event:10001,sign_event:10002,sign_event:10003,sign_event:10030,sign_event:22242,sign_event:23194,sign_event:24133,sign_event:24242,sign_event:30008,sign_event:30009,sign_event:30023,sign_event:30030,sign_event:30078,sign_event:30402,sign_event:35571,sign_event:35572,nip04_encrypt,nip04_decrypt,nip44_encrypt,nip44_decrypt,decrypt_zap_event';

/** The product's web host name and address, as a signer app shows them. */
export const APP_HOST_NAME = 'sorvalines.app';
export const APP_SITE_URL = 'https://sorvalines.app';
export const AMBER_PACKAGE = 'com.greenart7c3.nostrsigner';
export const AMBER_STORE_URL = 'https://play.google.com/store/apps/details?id=com.greenart7c3.nostrsigner';

export const NO_SIGNER_RELAY = 'Could not reach any signer relay. Check your connection and try again.';
export const SIGNER_OTHER_ACCOUNT =
  "Your signer is a different account. Import the key shown during sign-up into your signer, then connect again.";
export const AMBER_NO_RESPONSE = 'No response from Amber — switch back to Amber, approve the connection, and try again.';
export const BUNKER_CLIENT_KEY_UNAVAILABLE = 'Bunker client key unavailable — please reconnect your remote signer';
export const BUNKER_URL_REQUIRED = 'Please enter a bunker or nostrconnect URL';
export const BUNKER_URL_SCHEME = 'URL must start with bunker:// or nostrconnect://';
export const NO_RELAY_PROVIDED = 'No relay provided';

export interface ConnectLinkParams {
  clientPubkey: string;
  relays: readonly string[];
  secret: string;
  /** The phone-signer connection also sends the site address. */
  withUrl?: boolean;
}

/** The query of a connection link: relays, secret, name, (url,) perms, in this order. */
export function connectQuery({ relays, secret, withUrl }: Omit<ConnectLinkParams, 'clientPubkey'>): string {
  const q = new URLSearchParams();
  for (const relay of relays) q.append('relay', relay);
  q.append('secret', secret);
  q.append('name', APP_HOST_NAME);
  if (withUrl) q.append('url', APP_SITE_URL);
  q.append('perms', NIP46_PERMISSIONS);
  return q.toString();
}

export function nostrConnectLink(p: ConnectLinkParams): string {
  return `nostrconnect://${p.clientPubkey}?${connectQuery(p)}`;
}

/** The Android intent that opens Amber with a connection link, or its store page. */
export function amberIntentLink(p: ConnectLinkParams): string {
  return (
    `intent://${p.clientPubkey}?${connectQuery(p)}` +
    `#Intent;scheme=nostrconnect;package=${AMBER_PACKAGE};S.browser_fallback_url=${encodeURIComponent(AMBER_STORE_URL)};end`
  );
}

/** Checks a pasted link before anything connects; throws the text to show. */
export function checkSignerUrl(text: string): string {
  const url = text.trim();
  if (!url) throw new Error(BUNKER_URL_REQUIRED);
  if (!url.startsWith('bunker://') && !url.startsWith('nostrconnect://')) throw new Error(BUNKER_URL_SCHEME);
  return url;
}

/** The text the login screen shows for a failed "bunker://" attempt. */
export function bunkerErrorText(err: unknown): string {
  const text = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  const lower = text.toLowerCase();
  if (lower.includes('already connected')) return 'Already connected. Try clearing browser data and re-pasting your bunker URL.';
  if (lower.includes('invalid secret') || lower.includes('invalid token'))
    return 'This link has expired. Get a fresh bunker URL from your signer and try again.';
  if (lower.includes('timeout') || lower.includes('timed out')) return 'Connection timed out. Check your internet and try again.';
  return text || 'Bunker login failed';
}
