// Deep links ("sorvalines://…", "nostr:…") turned into in-app routes.

const SCHEME = /^[a-z]+:\/\//i;
const NOSTR = /^nostr:/i;
const CODE = /^(npub1|nprofile1|note1|nevent1|naddr1)[a-z0-9]+$/i;

/** The NIP-19 code a deep link points at, or null. */
export function nip19FromDeepLink(url: string): string | null {
  if (typeof url !== 'string') return null;
  let s = url.replace(SCHEME, '').replace(NOSTR, '');
  // Cut the query and fragment and the trailing slashes before dropping the
  // host part, so "sorvalines://npub1…/" keeps its code.
  const cut = s.search(/[?#]/);
  if (cut >= 0) s = s.slice(0, cut);
  s = s.replace(/\/+$/, '');
  const slash = s.indexOf('/');
  if (slash >= 0) s = s.slice(slash + 1);
  s = s.slice(s.lastIndexOf('/') + 1);
  return CODE.test(s) ? s : null;
}

/** Shows the route of the link's code; the current route again does nothing. */
export function openDeepLink(url: string): void {
  const code = nip19FromDeepLink(url);
  if (!code) return;
  const path = `/${code}`;
  if (window.location.pathname === path) return;
  try {
    window.history.pushState(null, '', path);
    window.dispatchEvent(new PopStateEvent('popstate', { state: null }));
  } catch {
    window.location.assign(path);
  }
}
