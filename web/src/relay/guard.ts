// The proxy rule for the page's own network traffic. Inside the desktop
// program, while the web view is not routed through the required proxy,
// nothing the proxy rule covers may leave the page: no relay socket, no AUTH
// answer, no relay information fetch, no publish. Outside the desktop program
// the page has no proxy rule.
import { isVessa, vessaProxyWebviewUnprotected } from '../bridge';

/** The refusal of a relay connection while the web view is unprotected. */
export const CONNECTION_PUBLISH_REFUSAL =
  'Publishing is blocked: you require a proxy, but this window is not routed through one. Restart the app after fixing the proxy in Settings → Network Privacy & Proxies.';

/** Raised when the proxy rule refuses traffic; never a relay failure. */
export class ProxyRefusalError extends Error {
  constructor(message: string = CONNECTION_PUBLISH_REFUSAL) {
    super(message);
    this.name = 'ProxyRefusalError';
  }
}

export function isProxyRefusal(err: unknown): err is ProxyRefusalError {
  return err instanceof ProxyRefusalError;
}

/** True while traffic must be refused. A failed question counts as unprotected. */
export async function webviewUnprotected(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    return (await vessaProxyWebviewUnprotected()) !== false;
  } catch {
    return true;
  }
}

/** Throws `ProxyRefusalError` while unprotected; `what` names the refused traffic in the log. */
export async function assertTrafficAllowed(what: string, url: string): Promise<void> {
  if (await webviewUnprotected()) {
    console.warn(`[NostrProvider] ${what} to ${url} refused:`, CONNECTION_PUBLISH_REFUSAL);
    throw new ProxyRefusalError();
  }
}
