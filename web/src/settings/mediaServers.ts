// The media servers used for uploads and mirror addresses: the configured
// Blossom list handed in at start-up, else five built-in servers.
export const BUILT_IN_MEDIA_SERVERS: readonly string[] = [
  'https://blossom.primal.net/',
  'https://cdn.satellite.earth/',
  'https://blossom.band/',
  'https://nostr.download/',
  'https://blossom.nostr.build/',
];

let provider: (() => unknown) | null = null;

export function setMediaServerProvider(fn: (() => unknown) | null): void {
  provider = fn;
}

export function mediaServers(): string[] {
  if (!provider) return [...BUILT_IN_MEDIA_SERVERS];
  try {
    const answer = provider();
    if (Array.isArray(answer)) return answer.filter((s): s is string => typeof s === 'string');
  } catch {
    // the built-in list below
  }
  return [...BUILT_IN_MEDIA_SERVERS];
}

/** A mirror address: the server without trailing slashes, "/", the hash and the extension. */
export function mirrorUrl(server: string, hash: string, ext: string): string {
  return `${server.replace(/\/+$/, '')}/${hash}${ext}`;
}
