// Links of video, music and live-stream services turned into player
// addresses, and the two link previews.
import { safeDecode } from '../content/links';
import { FILM_HOST, FILM_SITE_NAME, RECIPE_HOST, RECIPE_SITE_NAME, hostUnder } from './hosts';

export type PlayerService =
  | 'youtube'
  | 'vimeo'
  | 'spotify'
  | 'soundcloud'
  | 'twitch'
  | 'rumble'
  | 'wavlake'
  | 'tidal'
  | 'apple'
  | 'zapstream'
  | 'fountain';

/** The name shown to the user for each service; an unknown one is "embed". */
export const SERVICE_LABELS: Readonly<Record<PlayerService, string>> = {
  youtube: 'YouTube',
  vimeo: 'Vimeo',
  spotify: 'Spotify',
  soundcloud: 'SoundCloud',
  twitch: 'Twitch',
  rumble: 'Rumble',
  wavlake: 'Wavlake',
  tidal: 'TIDAL',
  apple: 'Apple Music',
  zapstream: 'zap.stream',
  fountain: 'Fountain',
};

export function serviceLabel(service: string): string {
  return (SERVICE_LABELS as Record<string, string>)[service] ?? 'embed';
}

/** The main video service: its player refuses the desktop program's origin. */
export const MAIN_VIDEO_SERVICE: PlayerService = 'youtube';

export type PlayerAspect = 'video' | 'audio' | 'square';

export interface Player {
  service: PlayerService;
  /** The player's address (always https, under the page's frame origins). */
  embedUrl: string;
  aspect: PlayerAspect;
  /** A page address of a service whose embed address alone can play: shown as a notice, never framed. */
  pageOnly?: boolean;
}

const ID = /^[A-Za-z0-9_-]+$/;
const ID_DOT = /^[A-Za-z0-9_.-]+$/;

function parse(url: string): URL | null {
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u : null;
  } catch {
    return null;
  }
}

function segments(u: URL): string[] {
  return u.pathname.split('/').filter((s) => s !== '');
}

function youtube(u: URL, host: string): Player | null {
  const seg = segments(u);
  let id: string | null = null;
  let list: string | null = null;
  if (hostUnder(host, 'youtu.be')) id = seg[0] ?? null;
  else if (seg[0] === 'watch') id = u.searchParams.get('v');
  else if (seg[0] === 'shorts' || seg[0] === 'live' || seg[0] === 'embed' || seg[0] === 'v') id = seg[1] ?? null;
  else if (seg[0] === 'playlist') list = u.searchParams.get('list');
  if (id !== null && seg[0] === 'embed' && id === 'videoseries') {
    id = null;
    list = u.searchParams.get('list');
  }
  const base = 'https://www.youtube-nocookie.com/embed/';
  if (id !== null) return ID.test(id) ? { service: 'youtube', embedUrl: `${base}${id}`, aspect: 'video' } : null;
  if (list !== null && ID.test(list)) return { service: 'youtube', embedUrl: `${base}videoseries?list=${list}`, aspect: 'video' };
  return null;
}

function twitchParent(): string {
  return typeof location !== 'undefined' && location.hostname ? location.hostname : 'localhost';
}

function twitch(u: URL, host: string): Player | null {
  const seg = segments(u);
  const parent = encodeURIComponent(twitchParent());
  if (hostUnder(host, 'clips.twitch.tv')) {
    const clip = seg[0] === 'embed' ? u.searchParams.get('clip') : seg[0];
    return clip && ID.test(clip)
      ? { service: 'twitch', embedUrl: `https://clips.twitch.tv/embed?clip=${clip}&parent=${parent}`, aspect: 'video' }
      : null;
  }
  if (seg[1] === 'clip' && seg[2])
    return ID.test(seg[2])
      ? { service: 'twitch', embedUrl: `https://clips.twitch.tv/embed?clip=${seg[2]}&parent=${parent}`, aspect: 'video' }
      : null;
  if (seg[0] === 'videos' && seg[1])
    return /^\d+$/.test(seg[1])
      ? { service: 'twitch', embedUrl: `https://player.twitch.tv/?video=${seg[1]}&parent=${parent}`, aspect: 'video' }
      : null;
  if (seg.length === 1 && ID.test(seg[0] as string))
    return { service: 'twitch', embedUrl: `https://player.twitch.tv/?channel=${seg[0]}&parent=${parent}`, aspect: 'video' };
  return null;
}

/** The player for a link of a known service, or null (then the link stays a link). */
export function playerFor(url: string): Player | null {
  const u = parse(url);
  if (!u) return null;
  const host = u.hostname.toLowerCase();
  const seg = segments(u);
  if (hostUnder(host, 'youtube.com') || hostUnder(host, 'youtu.be') || hostUnder(host, 'youtube-nocookie.com')) return youtube(u, host);
  if (hostUnder(host, 'vimeo.com')) {
    const id = host === 'player.vimeo.com' && seg[0] === 'video' ? seg[1] : seg.find((s) => /^\d+$/.test(s));
    return id && /^\d+$/.test(id) ? { service: 'vimeo', embedUrl: `https://player.vimeo.com/video/${id}`, aspect: 'video' } : null;
  }
  if (hostUnder(host, 'open.spotify.com')) {
    const s = seg[0] === 'embed' ? seg.slice(1) : seg.filter((x) => !x.startsWith('intl-'));
    const [type, id] = s;
    if (!type || !id || !['track', 'album', 'playlist', 'artist', 'episode', 'show'].includes(type) || !ID.test(id)) return null;
    return { service: 'spotify', embedUrl: `https://open.spotify.com/embed/${type}/${id}`, aspect: 'audio' };
  }
  if (hostUnder(host, 'soundcloud.com')) {
    if (seg.length < 2 || !seg.every((s) => ID_DOT.test(s))) return null;
    const track = `https://soundcloud.com/${seg.join('/')}`;
    return { service: 'soundcloud', embedUrl: `https://w.soundcloud.com/player/?url=${encodeURIComponent(track)}`, aspect: 'audio' };
  }
  if (hostUnder(host, 'twitch.tv')) return twitch(u, host);
  if (hostUnder(host, 'rumble.com')) {
    if (seg[0] === 'embed' && seg[1]) {
      return ID_DOT.test(seg[1]) ? { service: 'rumble', embedUrl: `https://rumble.com/embed/${seg[1]}/`, aspect: 'video' } : null;
    }
    if (seg.length === 1 && /^v[A-Za-z0-9]+-.*\.html$/.test(seg[0] as string))
      return { service: 'rumble', embedUrl: `https://rumble.com/${seg[0]}`, aspect: 'video', pageOnly: true };
    return null;
  }
  if (hostUnder(host, 'wavlake.com')) {
    const [type, id] = seg;
    if (!type || !id || !['track', 'album', 'artist', 'playlist'].includes(type) || !ID.test(id)) return null;
    return { service: 'wavlake', embedUrl: `https://embed.wavlake.com/${type}/${id}`, aspect: 'audio' };
  }
  if (hostUnder(host, 'tidal.com')) {
    const s = seg[0] === 'browse' ? seg.slice(1) : seg;
    const [type, id] = s;
    if (!type || !id || !['track', 'album', 'playlist', 'video'].includes(type) || !ID.test(id)) return null;
    return { service: 'tidal', embedUrl: `https://embed.tidal.com/${type}s/${id}`, aspect: type === 'track' ? 'audio' : 'square' };
  }
  if (hostUnder(host, 'music.apple.com')) {
    const [country, type, ...rest] = seg;
    if (!country || !type || !['album', 'playlist', 'song', 'artist'].includes(type) || rest.length === 0) return null;
    if (!/^[a-z]{2}$/.test(country) || !ID_DOT.test(rest[rest.length - 1] as string)) return null;
    const song = u.searchParams.get('i');
    const query = song && /^\d+$/.test(song) ? `?i=${song}` : '';
    return {
      service: 'apple',
      embedUrl: `https://embed.music.apple.com/${country}/${type}/${rest.map((x) => encodeURIComponent(safeDecode(x))).join('/')}${query}`,
      aspect: type === 'song' || query ? 'audio' : 'square',
    };
  }
  if (hostUnder(host, 'zap.stream')) {
    const id = seg[0] === 'embed' ? seg[1] : seg[0];
    return id && /^naddr1[02-9ac-hj-np-z]+$/.test(id)
      ? { service: 'zapstream', embedUrl: `https://www.zap.stream/embed/${id}`, aspect: 'video' }
      : null;
  }
  if (hostUnder(host, 'fountain.fm')) {
    const [type, id] = seg;
    if (!type || !id || !['episode', 'show'].includes(type) || !ID.test(id)) return null;
    return { service: 'fountain', embedUrl: `https://www.fountain.fm/embed/${type}/${id}`, aspect: 'audio' };
  }
  return null;
}

export interface LinkPreview {
  kind: 'recipe' | 'film';
  title: string;
  description: string;
}

/** The small link card of the recipe site and the film database, or null. */
export function linkPreviewFor(url: string): LinkPreview | null {
  const u = parse(url);
  if (!u) return null;
  const host = u.hostname.toLowerCase();
  const seg = segments(u);
  if (hostUnder(host, RECIPE_HOST)) {
    const at = seg.indexOf('recipe');
    if (at < 0) return null;
    const name = seg.slice(at + 1).find((s) => !/^\d+$/.test(s)) ?? '';
    const description = safeDecode(name).replace(/[-_]+/g, ' ').trim().slice(0, 50);
    return { kind: 'recipe', title: `Recipe on ${RECIPE_SITE_NAME}`, description };
  }
  if (hostUnder(host, FILM_HOST)) {
    const id = seg[0] === 'title' ? seg[1] : undefined;
    return id && /^tt\d+$/.test(id) ? { kind: 'film', title: FILM_SITE_NAME, description: id } : null;
  }
  return null;
}
