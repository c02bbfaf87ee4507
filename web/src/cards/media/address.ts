// The media address rules shared by everything that shows a remote file:
// which addresses are refused, resizing, the image proxy, Blossom mirrors,
// the candidate list, the media key and imeta tags.
import { isBlockedAsWritten, isBlockedHost } from '../../relay';
import { linkKey } from '../content/links';
import { BUILT_IN_MEDIA_SERVERS, mediaServers, mirrorUrl } from './servers';
import { IMAGE_HOSTS, MEDIA_DOMAINS, RESIZE_HOSTS, VIDEO_HOSTS, hostInList, hostUnder } from './hosts';

const BLOCKED_ENDINGS = /\.(exe|dmg|app|deb|rpm|msi)$/i;
const VIDEO_ENDING = /\.(mp4|webm|mov|m4v|m3u8)(\?.*)?$/i;
const IMAGE_ENDING = /\.(jpe?g|png|gif|webp|svg|bmp|ico)(\?.*)?$/i;
const HLS_ENDING = /\.m3u8(\?.*)?$/i;

function parse(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

/**
 * True when the address must not be loaded: it does not parse, is not http(s)
 * (for avatars: not https), names a program file, has credentials, or its
 * host is local, private or reserved (in any spelling of an IPv4 address).
 */
export function isBlockedMedia(url: string, opts: { avatar?: boolean } = {}): boolean {
  if (typeof url !== 'string') return true;
  const u = parse(url.trim());
  if (!u) return true;
  if (u.protocol !== 'https:' && (opts.avatar || u.protocol !== 'http:')) return true;
  if (BLOCKED_ENDINGS.test(u.pathname)) return true;
  if (u.username !== '' || u.password !== '') return true;
  return isBlockedHost(u.hostname) || isBlockedAsWritten(url.trim());
}

export type ImageSize = 'small' | 'large';
const SIZE_PX: Record<ImageSize, number> = { small: 64, large: 400 };

/** On the resizing hosts, the address asking for the given size. */
export function resizedUrl(url: string, size: ImageSize): string {
  const u = parse(url);
  if (!u) return url;
  const host = u.hostname.toLowerCase();
  const entry = RESIZE_HOSTS.find(([h]) => hostUnder(host, h));
  if (!entry) return url;
  u.searchParams.set(entry[1], String(SIZE_PX[size]));
  return u.toString();
}

/** The address through the user's image proxy (a template holding "{url}"), else unchanged. */
export function applyImageProxy(url: string, template: string): string {
  if (!template || !template.includes('{url}')) return url;
  if (!/^https?:\/\//i.test(url)) return url;
  return template.replace('{url}', encodeURIComponent(url));
}

/** True when the address is loaded over https (an http source never loads directly). */
function loadable(url: string): boolean {
  return /^https:\/\//i.test(url);
}

/** The address an image is loaded from, or null when it must not load. */
export function displayImageUrl(url: string, template = '', size: ImageSize = 'large'): string | null {
  if (isBlockedMedia(url)) return null;
  const out = applyImageProxy(resizedUrl(url.trim(), size), template);
  return loadable(out) ? out : null;
}

/** The address an avatar is loaded from (https only, 64 px), or null. */
export function avatarUrl(url: string, template = ''): string | null {
  if (isBlockedMedia(url, { avatar: true })) return null;
  const out = applyImageProxy(resizedUrl(url.trim(), 'small'), template);
  return loadable(out) ? out : null;
}

/** A source address for the video element: not blocked, through the proxy, https. */
export function mediaSourceUrl(url: string, template = ''): string | null {
  if (isBlockedMedia(url)) return null;
  const out = applyImageProxy(url.trim(), template);
  return loadable(out) ? out : null;
}

export interface BlossomRef {
  hash: string;
  /** The extension without its dot, or "". */
  ext: string;
}

/** The content hash an https address carries in its last path segment. */
export function blossomHash(url: string): BlossomRef | null {
  const u = parse(url);
  if (!u || u.protocol !== 'https:') return null;
  const last = u.pathname.split('/').pop() ?? '';
  const m = /^([0-9a-fA-F]{64})(?:\.([A-Za-z0-9]+))?$/.exec(last);
  return m ? { hash: (m[1] as string).toLowerCase(), ext: m[2] ?? '' } : null;
}

/** The address's own file extension (letters and digits), or "". */
function extensionOf(url: string): string {
  const last = parse(url)?.pathname.split('/').pop() ?? '';
  const m = /\.([A-Za-z0-9]+)$/.exec(last);
  return m ? (m[1] as string) : '';
}

/**
 * Mirror addresses of a hash on the media servers (the user's, the built-in
 * ones when the user has none), less the URL's own host.
 */
export function blossomMirrors(hash: string, ext: string, servers: readonly string[] = mediaServers(), ownHost = ''): string[] {
  const list = servers.length ? servers : BUILT_IN_MEDIA_SERVERS;
  const out: string[] = [];
  for (const server of list) {
    const host = parse(server.replace(/\/+$/, ''))?.hostname.toLowerCase();
    if (!host || host === ownHost.toLowerCase()) continue;
    out.push(mirrorUrl(server, hash.toLowerCase(), ext ? `.${ext}` : ''));
  }
  return out;
}

export interface CandidateOptions {
  fallbacks?: readonly string[];
  sha256?: string;
  /** The media servers for mirrors (read from the start-up list when not given). */
  servers?: readonly string[];
  avatar?: boolean;
}

/** The URL, its fallbacks, then the mirrors of its hash; no repeats, nothing blocked. */
export function mediaCandidates(url: string, opts: CandidateOptions = {}): string[] {
  const carried = blossomHash(url);
  const hash = opts.sha256 && /^[0-9a-f]{64}$/i.test(opts.sha256) ? opts.sha256.toLowerCase() : carried?.hash;
  const ext = carried?.ext ?? extensionOf(url);
  const ownHost = parse(url)?.hostname ?? '';
  const all = [url, ...(opts.fallbacks ?? []), ...(hash ? blossomMirrors(hash, ext, opts.servers ?? mediaServers(), ownHost) : [])];
  const out: string[] = [];
  for (const c of all) {
    if (typeof c !== 'string' || out.includes(c) || isBlockedMedia(c, { avatar: opts.avatar })) continue;
    out.push(c);
  }
  return out;
}

/** The key under which repeats of one media item are dropped. */
export function mediaKey(url: string, sha256?: string): string {
  const hash = sha256 && /^[0-9a-f]{64}$/i.test(sha256) ? sha256.toLowerCase() : blossomHash(url)?.hash;
  return hash ? `sha256:${hash}` : linkKey(url);
}

export interface Imeta {
  url: string;
  sha256?: string;
  mime?: string;
  poster?: string;
  fallbacks: string[];
}

/** One "imeta" tag read; a tag without "url " gives null. */
export function parseImeta(tag: readonly string[]): Imeta | null {
  if (tag[0] !== 'imeta') return null;
  let url: string | undefined;
  const out: Omit<Imeta, 'url'> = { fallbacks: [] };
  for (const entry of tag.slice(1)) {
    if (typeof entry !== 'string') continue;
    const space = entry.indexOf(' ');
    if (space <= 0) continue;
    const key = entry.slice(0, space);
    const value = entry.slice(space + 1).trim();
    if (!value) continue;
    if (key === 'url' && url === undefined) url = value;
    else if (key === 'x' && out.sha256 === undefined && /^[0-9a-fA-F]{64}$/.test(value)) out.sha256 = value.toLowerCase();
    else if (key === 'm' && out.mime === undefined) out.mime = value;
    else if (key === 'image' && out.poster === undefined) out.poster = value;
    else if (key === 'fallback') out.fallbacks.push(value);
  }
  return url === undefined ? null : { url, ...out };
}

/** Every imeta of an event's tags, by URL (the first tag of a URL wins). */
export function imetaMap(tags: readonly (readonly string[])[]): Map<string, Imeta> {
  const map = new Map<string, Imeta>();
  for (const t of tags) {
    const m = parseImeta(t);
    if (m && !map.has(m.url)) map.set(m.url, m);
  }
  return map;
}

function hostOf(url: string): string {
  return parse(url)?.hostname.toLowerCase() ?? '';
}

/** A URL that shows as a video: a video ending or one of the video hosts. */
export function isVideoUrl(url: string): boolean {
  const u = parse(url);
  if (!u) return false;
  return VIDEO_ENDING.test(u.pathname) || hostInList(u.hostname, VIDEO_HOSTS);
}

/** A URL that shows as an image. */
export function isImageUrl(url: string): boolean {
  const u = parse(url);
  if (!u) return false;
  if (VIDEO_ENDING.test(u.pathname)) return false;
  if (IMAGE_ENDING.test(u.pathname)) return true;
  return hostInList(u.hostname, IMAGE_HOSTS) && !hostInList(u.hostname, VIDEO_HOSTS);
}

/** A host whose failed images may be videos. */
export function isMediaDomain(url: string): boolean {
  const host = hostOf(url);
  return host !== '' && hostInList(host, MEDIA_DOMAINS);
}

/** An HLS stream address. */
export function isHlsUrl(url: string): boolean {
  const u = parse(url);
  return !!u && HLS_ENDING.test(u.pathname);
}
