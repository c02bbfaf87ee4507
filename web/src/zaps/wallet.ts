// The connected wallet: its URI kept in the page key store, its relay
// connection, and the pay operation. One per page.
import { deleteKey, readKey, storeKey } from '../auth';
import { allowAuthRelay, openRelay, type RelayConnection } from '../relay';
import { idbGet, idbReady, idbSet, STORAGE_KEYS } from '../storage';
import { NWC_SCHEME, parseNwcUri, payInvoiceWith, type NwcConnection, type PayOptions } from './nwc';

/** The key-store entry of the wallet-connect URI. */
export const NWC_ENTRY = STORAGE_KEYS.NWC;

export interface WalletState {
  uri: string;
  conn: NwcConnection | null;
}

type Listener = (state: WalletState) => void;

let state: WalletState = { uri: '', conn: null };
let relay: RelayConnection | null = null;
const listeners = new Set<Listener>();
let loading: Promise<void> | null = null;

function emit(): void {
  for (const l of listeners) l(state);
}

function connect(conn: NwcConnection | null): void {
  if (relay && (!conn || relay.url !== conn.relay)) {
    void relay.close().catch(() => {});
    relay = null;
  }
  if (conn && !relay) {
    allowAuthRelay(conn.relay);
    // The page's own connection to the wallet relay, without reconnect back-off.
    relay = openRelay(conn.relay, { backoff: false });
  }
}

function apply(uri: string): void {
  let conn: NwcConnection | null = null;
  if (uri !== '') {
    try {
      conn = parseNwcUri(uri);
    } catch {
      conn = null;
    }
  }
  state = { uri: conn ? uri : '', conn };
  connect(conn);
  emit();
}

/**
 * Reads the stored wallet once: a URI still in page storage (older versions)
 * moves into the key store and the page value is emptied.
 */
export function loadWallet(): Promise<void> {
  loading ??= (async () => {
    await idbReady;
    const legacy = (await idbGet(NWC_ENTRY).catch(() => null)) ?? '';
    let uri = (await readKey(NWC_ENTRY)) ?? '';
    if (legacy !== '' && legacy !== '""') {
      let text = legacy;
      try {
        const parsed: unknown = JSON.parse(legacy);
        if (typeof parsed === 'string') text = parsed;
      } catch {
        // stored as plain text
      }
      if (text.startsWith(NWC_SCHEME) && uri === '' && (await storeKey(NWC_ENTRY, text))) uri = text;
      await idbSet(NWC_ENTRY, JSON.stringify(''));
    }
    apply(uri);
  })();
  return loading;
}

/** Sets the wallet: empty text disconnects; a wallet-connect URI is checked and kept; other text is ignored. */
export async function setNwcUri(uri: string): Promise<void> {
  const text = uri.trim();
  if (text === '') {
    await deleteKey(NWC_ENTRY);
    apply('');
    return;
  }
  if (!text.startsWith(NWC_SCHEME)) return;
  parseNwcUri(text); // throws the user's text
  if (!(await storeKey(NWC_ENTRY, text))) console.warn('[nwc] Wallet kept for this session only');
  apply(text);
}

export function walletState(): WalletState {
  return state;
}

export function subscribeWallet(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Pays through the connected wallet; answers the preimage. */
export function payWithWallet(invoice: string, options: PayOptions = {}): Promise<string> {
  return payInvoiceWith(state.conn, relay, invoice, options);
}

/** For tests: forget the wallet and close its relay. */
export function resetWallet(): void {
  connect(null);
  state = { uri: '', conn: null };
  loading = null;
  listeners.clear();
}
