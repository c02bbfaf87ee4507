// Operations on link addresses: what may become a link, tracker parameters,
// and the key that makes two spellings of one link equal.

const TRACKER_KEYS = new Set([
  'fbclid', 'gclid', 'gclsrc', 'dclid', 'gbraid', 'wbraid', 'gad_source', 'msclkid', 'twclid', 'ttclid',
  'igshid', 'igsh', 'yclid', 'ysclid', '_openstat', '__hssc', '__hstc', '__hsfp', 'hsctatracking', 'mkt_tok',
  's_cid', 'ml_subscriber', 'ml_subscriber_hash', 'ref_src', 'ref_url', '_ga', '_gl',
]);
const TRACKER_PREFIXES = ['utm_', 'fb_', 'ga_', '_hs', 'hsa_', 'mc_', 'oly_', 'vero_', 'pk_', 'mtm_', 'matomo_', 'piwik_'];

export function isTrackerKey(key: string): boolean {
  const k = key.toLowerCase();
  return TRACKER_KEYS.has(k) || TRACKER_PREFIXES.some((p) => k.startsWith(p));
}

function parseHttp(url: string): URL | null {
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u : null;
  } catch {
    return null;
  }
}

/** True for a value that may become a link: trimmed, no control characters, http(s). */
export function isLinkableUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const t = value.trim();
  if (/[\u0000-\u001f\u007f]/.test(t)) return false;
  return /^https?:\/\//i.test(t);
}

/** The distinct tracker keys of an http(s) URL, in order. */
export function trackerParams(url: string): string[] {
  const u = parseHttp(url);
  if (!u) return [];
  const out: string[] = [];
  for (const key of u.searchParams.keys()) if (isTrackerKey(key) && !out.includes(key)) out.push(key);
  return out;
}

/** The URL without its tracker parameters (and without a "?" left empty). */
export function stripTrackers(url: string): string {
  const u = parseHttp(url);
  if (!u) return url;
  const keys = trackerParams(url);
  if (keys.length === 0) return url;
  for (const k of keys) u.searchParams.delete(k);
  // An emptied query leaves no "?" behind.
  return u.toString();
}

const TRAILING = /[),.;:!]+$/;

/** Host without "www.", path without trailing slashes, then the query: equal for equal links. */
export function linkKey(url: string): string {
  const t = url.trim().replace(TRAILING, '');
  try {
    const u = new URL(t);
    const host = u.hostname.toLowerCase().replace(/^www\./, '');
    return `${host}${u.pathname.replace(/\/+$/, '')}${u.search}`;
  } catch {
    return t.toLowerCase();
  }
}

/** The host of a link without "www.", or the text itself when it does not parse. */
export function linkHost(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch {
    return url;
  }
}

/** decodeURIComponent that answers the text unchanged when it is not valid percent-encoding. */
export function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}
