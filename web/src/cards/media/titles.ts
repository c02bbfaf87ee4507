// Video titles of the main video service through the user's title endpoint
// (a template with "{url}" is called with GET, a plain endpoint with POST).
import { useQuery } from '@tanstack/react-query';
import { STORAGE_KEYS, useStoredValue } from '../../storage';
import { plainText } from './settings';

export interface VideoTitle {
  title: string;
  authorName: string;
}

const TITLE_TIMEOUT_MS = 8_000;

function isMainServiceLink(link: string): boolean {
  try {
    const u = new URL(link);
    if (u.protocol !== 'http:' && u.protocol !== 'https:') return false;
    const h = u.hostname.toLowerCase();
    const under = (d: string) => h === d || h.endsWith(`.${d}`);
    return under('youtube.com') || under('youtube-nocookie.com') || h === 'youtu.be';
  } catch {
    return false;
  }
}

/** The title of a link of the main video service, or null (never throws). */
export async function lookupVideoTitle(link: string, endpoint: string, fetchImpl: typeof fetch = fetch): Promise<VideoTitle | null> {
  const ep = endpoint.trim();
  if (!ep || !/^https:\/\//i.test(ep) || !isMainServiceLink(link)) return null;
  const oembed = `https://www.youtube.com/oembed?url=${encodeURIComponent(link)}&format=json`;
  const ctrl = new AbortController();
  const timer = setTimeout(() => ctrl.abort(), TITLE_TIMEOUT_MS);
  try {
    const res = ep.includes('{url}')
      ? await fetchImpl(ep.replace('{url}', encodeURIComponent(oembed)), { signal: ctrl.signal })
      : await fetchImpl(ep, { method: 'POST', body: oembed, headers: { 'Content-Type': 'text/plain' }, signal: ctrl.signal });
    if (res.status < 200 || res.status > 299) return null;
    const body: unknown = await res.json();
    if (typeof body !== 'object' || body === null || Array.isArray(body)) return null;
    const { title, author_name: author } = body as Record<string, unknown>;
    if (typeof title !== 'string' || title === '') return null;
    return { title: title.slice(0, 300), authorName: typeof author === 'string' ? author.slice(0, 200) : '' };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * ["yt-oembed", url, endpoint]: never stale, kept a day, no retry; only with a
 * title endpoint set. A new endpoint looks every title up again.
 */
export function useVideoTitle(url: string | null) {
  const [endpoint] = useStoredValue(STORAGE_KEYS.TITLE_PROXY_TEMPLATE, '', plainText);
  return useQuery({
    queryKey: ['yt-oembed', url ?? '', endpoint.trim()],
    queryFn: () => lookupVideoTitle(url as string, endpoint),
    enabled: !!url && endpoint.trim() !== '',
    staleTime: Infinity,
    gcTime: 24 * 60 * 60 * 1000,
    retry: false,
  });
}
