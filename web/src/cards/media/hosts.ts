// Host lists of the media rules. Every player address built from them lies
// under one of the frame origins in embed-players.json.

/** True when `host` is `domain` or one of its subdomains (both lower case). */
export function hostUnder(host: string, domain: string): boolean {
  return host === domain || host.endsWith(`.${domain}`);
}

export function hostInList(host: string, list: readonly string[]): boolean {
  const h = host.toLowerCase().replace(/\.+$/, '');
  return list.some((d) => hostUnder(h, d));
}

/** Media and Blossom hosts whose files can be sized with a HEAD request. */
export const KNOWN_MEDIA_HOSTS: readonly string[] = [
  'nostr.build',
  'void.cat',
  'nostrcheck.me',
  'nostr.download',
  'blossom.band',
  'blossom.primal.net',
  'primal.b-cdn.net',
  'cdn.satellite.earth',
  'files.sovbit.host',
  'nostrmedia.com',
  'blossom.oxtr.dev',
  'azzamo.media',
  'files.v0l.io',
  'tenor.com',
  'imgur.com',
  'pomf2.lain.la',
  'nostpic.com',
  'blossom.yakihonne.com',
];

/** Hosts that serve images (subdomains too), less the two video hosts below. */
export const IMAGE_HOSTS: readonly string[] = [
  'imgur.com',
  'nostr.build',
  'void.cat',
  'nostrcheck.me',
  'tenor.com',
  'giphy.com',
  'ibb.co',
  'twimg.com',
  'primal.b-cdn.net',
  'nostpic.com',
  'postimg.cc',
  'redd.it',
  'cdn.satellite.earth',
  'blossom.primal.net',
];

/** Hosts that serve videos at addresses without a file ending. */
export const VIDEO_HOSTS: readonly string[] = ['v.nostr.build', 'video.nostr.build'];

/** Media domains: a file here that fails as an image may be a video. */
export const MEDIA_DOMAINS: readonly string[] = [
  'nostr.build',
  'void.cat',
  'nostrcheck.me',
  'nostr.download',
  'blossom.band',
  'blossom.primal.net',
  'cdn.satellite.earth',
  'files.sovbit.host',
  'primal.b-cdn.net',
  'azzamo.media',
  'blossom.oxtr.dev',
];

/** Hosts that accept a size query parameter, with the parameter's name. */
export const RESIZE_HOSTS: ReadonlyArray<readonly [string, string]> = [
  ['primal.b-cdn.net', 'size'],
  ['gravatar.com', 's'],
];


/** Video, music and live-stream services whose links become players. */
export const PLAYER_HOSTS: readonly string[] = [
  'youtube.com',
  'youtu.be',
  'youtube-nocookie.com',
  'vimeo.com',
  'open.spotify.com',
  'soundcloud.com',
  'twitch.tv',
  'rumble.com',
  'wavlake.com',
  'tidal.com',
  'music.apple.com',
  'zap.stream',
  'fountain.fm',
];

/** The two link-preview hosts: a recipe site and a film database. */
export const RECIPE_HOST = 'allrecipes.com';
export const RECIPE_SITE_NAME = 'Allrecipes';
export const FILM_HOST = 'imdb.com';
export const FILM_SITE_NAME = 'IMDb';

/** Every host whose links the content renderer hands to the media embed. */
export const MEDIA_AND_EMBED_HOSTS: readonly string[] = [
  ...new Set([...KNOWN_MEDIA_HOSTS, ...IMAGE_HOSTS, ...MEDIA_DOMAINS, ...PLAYER_HOSTS, RECIPE_HOST, FILM_HOST]),
];
