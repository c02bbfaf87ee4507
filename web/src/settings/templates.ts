// The image-proxy template and the video-title lookup endpoint: validation,
// the stored values (localStorage and the page store) and the active values
// the media code reads for the life of the page.
import { applyImageProxy as proxied, lookupVideoTitle as fetchVideoTitle } from '../cards';
import { idbRemoveSync, idbSetSync, STORAGE_KEYS } from '../storage';

/** A video's title and author as the lookup answers them. */
export type VideoTitle = NonNullable<Awaited<ReturnType<typeof fetchVideoTitle>>>;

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

export function currentImageProxyTemplateForTests(): string {
  return imageTemplate ?? '';
}

/** The media address through the active image proxy; other addresses unchanged. */
export function applyImageProxy(url: string): string {
  return imageTemplate ? proxied(url, imageTemplate) : url;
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

/** The title of a video link through the active endpoint; any failure answers null. */
export async function lookupVideoTitle(link: string, fetcher?: typeof fetch): Promise<VideoTitle | null> {
  const endpoint = titleEndpoint;
  if (!endpoint) return null;
  return fetchVideoTitle(link, endpoint, fetcher);
}

/**
 * Applies a proxy template that arrives from a backup through its setter, so it
 * takes effect at once; false (and nothing stored) when its validator refuses it.
 */
export function applyRestoredTemplate(key: string, value: string | null): boolean {
  const text = (value ?? '').trim();
  if (key === IMAGE_PROXY_KEY) {
    if (validateImageProxyTemplate(text) !== null) return false;
    setImageProxyTemplate(text);
    return true;
  }
  if (key === TITLE_PROXY_KEY) {
    if (validateTitleEndpoint(text) !== null) return false;
    setTitleEndpoint(text);
    return true;
  }
  return false;
}
