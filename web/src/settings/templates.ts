// The image-proxy template and the video-title lookup endpoint: validation,
// the stored values (localStorage and the page store) and the active values
// the media code reads for the life of the page.
import { idbRemoveSync, idbSetSync, STORAGE_KEYS } from '../storage';

export const IMAGE_PROXY_KEY = STORAGE_KEYS.IMAGE_PROXY_TEMPLATE;
export const TITLE_PROXY_KEY = STORAGE_KEYS.TITLE_PROXY_TEMPLATE;

/** The product site, and its title proxy. */
export const SITE_ORIGIN = 'https://sorvalines.app';
export const SITE_LABEL = 'sorvalines.app';
export const SITE_TITLE_PROXY = `${SITE_ORIGIN}/youtube-proxy.php`;
/** The placeholder of the image-proxy field: a public image-resizing proxy. */
export const IMAGE_PROXY_EXAMPLE = 'https://wsrv.nl/?url={url}&w=800&output=webp';

const HTTPS = /^https:\/\//i;

export function validateImageProxyTemplate(t: string): string | null {
  const text = t.trim();
  if (text === '') return null;
  if (!text.includes('{url}')) return 'Template must include {url}';
  if (!HTTPS.test(text)) return 'Template must start with https://';
  return null;
}

export function validateTitleEndpoint(t: string): string | null {
  const text = t.trim();
  if (text === '') return null;
  if (!HTTPS.test(text)) return 'Endpoint must start with https://';
  if (!text.includes('{url}')) {
    try {
      new URL(text);
    } catch {
      return 'Enter a valid https:// URL (or a template with {url})';
    }
  }
  return null;
}

function storeBoth(key: string, text: string): void {
  try {
    if (text) localStorage.setItem(key, text);
    else localStorage.removeItem(key);
  } catch {
    // storage unavailable: the active value still applies for this page
  }
  try {
    if (text) idbSetSync(key, text);
    else idbRemoveSync(key);
  } catch {
    // as above
  }
}

// ---------------------------------------------------------------- image proxy

let imageTemplate: string | null = null;

export function setImageProxyTemplate(t: string): void {
  const text = t.trim();
  storeBoth(IMAGE_PROXY_KEY, text);
  imageTemplate = text && validateImageProxyTemplate(text) === null ? text : null;
}

export function currentImageProxyTemplate(): string {
  return imageTemplate ?? '';
}

/** The media address through the active image proxy; other addresses unchanged. */
export function applyImageProxy(url: string): string {
  if (!imageTemplate || !/^https?:\/\//i.test(url)) return url;
  const encoded = encodeURIComponent(url);
  // A function replacement, so "$" sequences in the address stay as they are.
  return imageTemplate.replace('{url}', () => encoded);
}

// ---------------------------------------------------------------- title lookup

let titleEndpoint: string | null = null;
const titleListeners = new Set<() => void>();

export function setTitleEndpoint(t: string): void {
  const text = t.trim();
  storeBoth(TITLE_PROXY_KEY, text);
  const next = text && validateTitleEndpoint(text) === null ? text : null;
  if (next === titleEndpoint) return;
  titleEndpoint = next;
  for (const listener of [...titleListeners]) {
    try {
      listener();
    } catch {
      // one listener's failure does not stop the others
    }
  }
}

export function currentTitleEndpoint(): string | null {
  return titleEndpoint;
}

export function onTitleEndpointChange(listener: () => void): () => void {
  titleListeners.add(listener);
  return () => {
    titleListeners.delete(listener);
  };
}

/** Start-up: the templates read from localStorage become the active ones when valid. */
export function applyProxyTemplates(image: string | null, title: string | null): void {
  const i = (image ?? '').trim();
  imageTemplate = i && validateImageProxyTemplate(i) === null ? i : null;
  const t = (title ?? '').trim();
  titleEndpoint = t && validateTitleEndpoint(t) === null ? t : null;
}

const VIDEO_DOMAIN = 'youtube.com';
const NOCOOKIE_DOMAIN = 'youtube-nocookie.com';
const SHORT_HOST = 'youtu.be';
const OEMBED = 'https://www.youtube.com/oembed';

function under(host: string, domain: string): boolean {
  return host === domain || host.endsWith(`.${domain}`);
}

/** Whether the title lookup serves this link. */
export function isVideoServiceLink(link: string): boolean {
  let u: URL;
  try {
    u = new URL(link);
  } catch {
    return false;
  }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') return false;
  const host = u.hostname.toLowerCase();
  return under(host, VIDEO_DOMAIN) || under(host, NOCOOKIE_DOMAIN) || host === SHORT_HOST;
}

export interface VideoTitle {
  title: string;
  authorName: string;
}

/** The title of a video link through the active endpoint; any failure answers null. */
export async function lookupVideoTitle(
  link: string,
  fetcher: typeof fetch = (input, init) => fetch(input, init),
): Promise<VideoTitle | null> {
  if (!isVideoServiceLink(link)) return null;
  const endpoint = titleEndpoint;
  if (!endpoint) return null;
  const oembed = `${OEMBED}?url=${encodeURIComponent(link)}&format=json`;
  try {
    const res = endpoint.includes('{url}')
      ? await fetcher(endpoint.replace('{url}', () => encodeURIComponent(oembed)), { method: 'GET' })
      : await fetcher(endpoint, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: oembed });
    if (res.status < 200 || res.status > 299) return null;
    const body: unknown = await res.json();
    if (typeof body !== 'object' || body === null || Array.isArray(body)) return null;
    const rec = body as Record<string, unknown>;
    if (typeof rec.title !== 'string' || rec.title === '') return null;
    return {
      title: rec.title.slice(0, 300),
      authorName: typeof rec.author_name === 'string' ? rec.author_name.slice(0, 200) : '',
    };
  } catch {
    return null;
  }
}
