// The media servers read by uploads and by the mirror addresses of the cards:
// the user's configured Blossom list, as the host's `mediaServers` answers
// it from start-up on, else five built-in servers.
import { hostActions } from '../../ui/hostActions';

/** The built-in Blossom servers: upload defaults and mirrors when the user has none. */
export const BUILT_IN_MEDIA_SERVERS: readonly string[] = [
  'https://blossom.primal.net/',
  'https://cdn.satellite.earth/',
  'https://blossom.band/',
  'https://nostr.download/',
  'https://blossom.nostr.build/',
];

/**
 * The user's media servers (https addresses only) as the host's provider
 * answers them; the built-in list when no provider is set or it fails. An
 * empty list stays empty: the readers decide what stands in for it.
 */
export function mediaServers(): string[] {
  const provider = hostActions().mediaServers;
  if (!provider) return [...BUILT_IN_MEDIA_SERVERS];
  try {
    const answer: unknown = provider();
    if (Array.isArray(answer)) return answer.filter((s): s is string => typeof s === 'string' && /^https:\/\//i.test(s));
  } catch {
    // the built-in list below
  }
  return [...BUILT_IN_MEDIA_SERVERS];
}

/** A mirror address: the server without trailing slashes, "/", the hash and the extension (with its dot, or ""). */
export function mirrorUrl(server: string, hash: string, ext: string): string {
  return `${server.replace(/\/+$/, '')}/${hash}${ext}`;
}
