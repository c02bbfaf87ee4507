// The page's own content-security policy (the meta element of index.html)
// and the embed-player origins it shares with the desktop program's policy.
import players from './embed-players.json' with { type: 'json' };

export const SITE_DOMAIN = 'sorvalines.app';

/** The 13 media-player origins note cards may frame (shared with src/context). */
export const FRAME_ORIGINS: readonly string[] = players.frameOrigins;
/** Two music-player hosts the wildcards above already cover, named again for the page. */
export const PAGE_EXTRA_FRAME_HOSTS: readonly string[] = players.pageExtraFrameHosts;

/** Directives in the order they are written. */
export const PAGE_POLICY: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['default-src', ["'none'"]],
  ['script-src', ["'self'", "'wasm-unsafe-eval'"]],
  ['worker-src', ["'self'", 'blob:']],
  ['style-src', ["'self'", "'unsafe-inline'"]],
  ['frame-src', ["'self'", ...FRAME_ORIGINS, ...PAGE_EXTRA_FRAME_HOSTS]],
  ['font-src', ["'self'"]],
  ['base-uri', ["'self'"]],
  ['manifest-src', ["'self'"]],
  ['connect-src', ["'self'", 'blob:', 'https:', 'wss:']],
  ['img-src', ["'self'", 'data:', 'blob:', 'https:']],
  // blob: for media: the HLS player feeds the video element through a MediaSource
  // object URL, which a media-src without blob: refuses.
  ['media-src', ["'self'", 'https:', 'blob:']],
  ['object-src', ["'none'"]],
  ['form-action', ["'self'"]],
  ['upgrade-insecure-requests', []],
];

/** The policy text: each directive with its sources, joined by "; ". */
export function pagePolicyText(): string {
  return PAGE_POLICY.map(([name, sources]) => [name, ...sources].join(' ')).join('; ');
}

/**
 * The policy of the page as the development server (`npm run dev`) serves it:
 * the same without upgrade-insecure-requests, which would send the page's
 * requests to that plain-HTTP server over HTTPS (WebKit upgrades localhost too).
 */
export function devPagePolicyText(): string {
  return PAGE_POLICY.filter(([name]) => name !== 'upgrade-insecure-requests')
    .map(([name, sources]) => [name, ...sources].join(' '))
    .join('; ');
}
