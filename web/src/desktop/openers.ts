// Web links and lightning invoices handed to the desktop's own programs, or
// to the browser outside the desktop program.
import { decode as decodeBolt11 } from 'light-bolt11-decoder';
import { isVessa, vessaOpenExternal, vessaOpenLightning } from '../bridge';

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;

/** True for a text that starts with http:// or https:// (any case) and holds no control character. */
export function isHttpUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const t = value.trim();
  if (CONTROL.test(t)) return false;
  return /^https?:\/\//i.test(t);
}

/** Opens a web link outside the page; false (and a warning) for anything else. */
export function openExternal(url: unknown): boolean {
  if (!isHttpUrl(url)) {
    console.warn('[openExternal] refused non-http(s) URL:', url);
    return false;
  }
  const target = url.trim();
  if (isVessa) {
    void vessaOpenExternal(target).then((opened) => {
      if (!opened) console.warn('[openExternal] desktop host refused:', target);
    });
    return true;
  }
  window.open(target, '_blank', 'noopener,noreferrer');
  return true;
}

/**
 * In the desktop program, sends plain clicks on web links to the desktop's
 * browser instead of navigating the page. Answers the remover.
 */
export function captureExternalLinks(): () => void {
  if (!isVessa || typeof document === 'undefined') return () => undefined;
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const target = event.target;
    if (!(target instanceof Element)) return;
    const anchor = target.closest('a[href]');
    const href = anchor?.getAttribute('href');
    if (!isHttpUrl(href)) return;
    event.preventDefault();
    event.stopPropagation();
    openExternal(href);
  };
  document.addEventListener('click', onClick, true);
  return () => document.removeEventListener('click', onClick, true);
}

/**
 * "lightning:" and the lower-cased invoice when `text` (with or without the
 * "lightning:" prefix) is a BOLT-11 invoice with a valid checksum, else null.
 */
function lightningUri(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const invoice = text.trim().replace(/^lightning:/i, '');
  if (!/^ln/i.test(invoice) || CONTROL.test(invoice)) return null;
  try {
    decodeBolt11(invoice);
  } catch {
    return null;
  }
  return `lightning:${invoice.toLowerCase()}`;
}

/** Hands an invoice to the desktop's wallet; false (and a warning) for anything else. */
export function openLightningInvoice(text: unknown): boolean {
  const uri = lightningUri(text);
  if (!uri) {
    console.warn('[openLightningInvoice] refused non-invoice payload');
    return false;
  }
  if (isVessa) {
    void vessaOpenLightning(uri).then((opened) => {
      if (!opened) console.warn('[openLightningInvoice] desktop host could not open a wallet');
    });
    return true;
  }
  window.location.href = uri;
  return true;
}
