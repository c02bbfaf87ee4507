import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyImageProxy,
  avatarUrl,
  blossomHash,
  blossomMirrors,
  displayImageUrl,
  isBlockedMedia,
  isImageUrl,
  isMediaDomain,
  isVideoUrl,
  mediaCandidates,
  mediaKey,
  parseImeta,
} from './address';
import { formatBytes, gateReason, gateVerdict, imageCap, readMediaMode, readSizeChoice, type ProbeAnswer } from './mode';
import { linkPreviewFor, playerFor } from './players';
import { createLimiter } from '../../relay';
import { BoundedMap, MediaProber, type HeadFetch } from './probe';
import { BUILT_IN_MEDIA_SERVERS } from './servers';
import { registerHostActions } from '../../ui/hostActions';

const H = 'a'.repeat(64);
const HU = 'A'.repeat(64);

describe('isBlockedMedia', () => {
  it.each([
    ['https://cdn.example.com/a.png', false, false],
    ['http://cdn.example.com/a.png', false, true],
    ['https://cdn.example.com/setup.EXE', true, true],
    ['https://cdn.example.com/a.dmg?x=1', true, true],
    ['https://cdn.example.com/a.exe.png', false, false],
    ['https://user:pw@cdn.example.com/a.png', true, true],
    ['https://user@cdn.example.com/a.png', true, true],
    ['https://localhost/a.png', true, true],
    ['https://127.0.0.1/a.png', true, true],
    ['https://0x7f.0.0.1/a.png', true, true],
    ['https://0x7f000001/a.png', true, true],
    ['https://2130706433/a.png', true, true],
    ['https://0177.0.0.1/a.png', true, true],
    ['https://010.0.0.1/a.png', true, true],
    ['https://10.1.2.3/a.png', true, true],
    ['https://192.168.1.1/a.png', true, true],
    ['https://[::1]/a.png', true, true],
    ['https://[fd00::1]/a.png', true, true],
    ['https://printer.local/a.png', true, true],
    ['https://8.8.8.8/a.png', false, false],
    ['javascript:alert(1)', true, true],
    ['data:image/png;base64,AAAA', true, true],
    ['ftp://cdn.example.com/a.png', true, true],
    ['not a url', true, true],
  ])('%s → blocked %s (avatar %s)', (url, blocked, avatarBlocked) => {
    expect(isBlockedMedia(url)).toBe(blocked);
    expect(isBlockedMedia(url, { avatar: true })).toBe(avatarBlocked);
  });
});

describe('display addresses', () => {
  const T = 'https://proxy.example/img?u={url}&w={url}';
  it.each([
    ['https://e.com/a.png', '', 'https://e.com/a.png'],
    ['http://e.com/a.png', '', null],
    ['http://e.com/a.png', T, 'https://proxy.example/img?u=http%3A%2F%2Fe.com%2Fa.png&w={url}'],
    ['https://e.com/a.png', 'https://p.example/no-placeholder', 'https://e.com/a.png'],
    ['https://e.com/a.exe', T, null],
    ['https://primal.b-cdn.net/media/x.png', '', 'https://primal.b-cdn.net/media/x.png?size=400'],
    ['https://www.gravatar.com/avatar/abc', '', 'https://www.gravatar.com/avatar/abc?s=400'],
  ])('displayImageUrl(%s, %j)', (url, template, expected) => {
    expect(displayImageUrl(url, template)).toBe(expected);
  });

  it('avatars are https only and ask the resizing hosts for 64 px', () => {
    expect(avatarUrl('https://www.gravatar.com/avatar/abc')).toBe('https://www.gravatar.com/avatar/abc?s=64');
    expect(avatarUrl('http://e.com/a.png', 'https://proxy.example/{url}')).toBeNull();
    expect(avatarUrl('https://e.com/a.png', 'https://proxy.example/{url}')).toBe('https://proxy.example/https%3A%2F%2Fe.com%2Fa.png');
  });

  it('the proxy leaves other schemes alone', () => {
    expect(applyImageProxy('data:x', 'https://p/{url}')).toBe('data:x');
  });
});

describe('Blossom and candidates', () => {
  it.each([
    [`https://b.example/${H}.png`, { hash: H, ext: 'png' }],
    [`https://b.example/x/${HU}`, { hash: H, ext: '' }],
    [`http://b.example/${H}.png`, null],
    [`https://b.example/${H}.png.bak/`, null],
    [`https://b.example/${H.slice(1)}.png`, null],
    [`https://b.example/${H}.p-g`, null],
  ])('blossomHash(%s)', (url, expected) => {
    expect(blossomHash(url)).toEqual(expected);
  });

  it('mirrors go to every server but the URL’s own host, defaults when none are set', () => {
    expect(blossomMirrors(HU, 'jpg', ['https://one.example///', 'https://two.example/'], 'two.example')).toEqual([
      `https://one.example/${H}.jpg`,
    ]);
    expect(blossomMirrors(H, '', [])).toHaveLength(5);
  });

  it.each([
    ['the user’s servers', () => ['https://mine.example/', 'https://dead.example/'], [`https://mine.example/${H}.png`]],
    ['the built-in servers when the user has none', () => [], BUILT_IN_MEDIA_SERVERS.map((s) => `${s}${H}.png`)],
  ])('without a list given, mirrors come from the start-up media servers: %s', (_name, provider, mirrors) => {
    const undo = registerHostActions({ mediaServers: provider });
    try {
      expect(mediaCandidates(`https://dead.example/${H}.png`)).toEqual([`https://dead.example/${H}.png`, ...mirrors]);
    } finally {
      undo();
    }
  });

  it('candidates: the URL, fallbacks, then mirrors; no repeats, nothing blocked', () => {
    const url = `https://dead.example/${H}.png`;
    expect(
      mediaCandidates(url, {
        fallbacks: ['https://fb.example/x.png', url, 'https://127.0.0.1/x.png', 'javascript:alert(1)'],
        servers: ['https://m1.example', 'https://dead.example', 'https://10.0.0.1'],
      }),
    ).toEqual([url, 'https://fb.example/x.png', `https://m1.example/${H}.png`]);
    const other = 'b'.repeat(64);
    expect(mediaCandidates('https://e.com/pic.webp', { sha256: other, servers: ['https://m1.example'] })).toEqual([
      'https://e.com/pic.webp',
      `https://m1.example/${other}.webp`,
    ]);
    expect(mediaCandidates('http://e.com/x.png', { avatar: true })).toEqual([]);
  });

  it.each([
    [`https://x.example/${H}.png`, undefined, `sha256:${H}`],
    ['https://www.e.com/a.png/', 'B'.repeat(64), `sha256:${'b'.repeat(64)}`],
    ['https://www.e.com/a.png/', 'zz', 'e.com/a.png'],
    ['https://E.com/a.png?x=1', undefined, 'e.com/a.png?x=1'],
  ])('mediaKey(%s, %s)', (url, sha, key) => {
    expect(mediaKey(url, sha)).toBe(key);
  });

  it.each([
    [
      ['imeta', 'url https://e.com/a.mp4', 'x ' + HU, 'm video/mp4', 'image https://e.com/p.jpg', 'image https://e.com/q.jpg', 'fallback https://f1/a.mp4', 'fallback https://f2/a.mp4'],
      { url: 'https://e.com/a.mp4', sha256: H, mime: 'video/mp4', poster: 'https://e.com/p.jpg', fallbacks: ['https://f1/a.mp4', 'https://f2/a.mp4'] },
    ],
    [['imeta', 'url https://e.com/a.png', 'url https://e.com/b.png', 'x nothex'], { url: 'https://e.com/a.png', fallbacks: [] }],
    [['imeta', 'm image/png'], null],
    [['r', 'url https://e.com/a.png'], null],
  ])('parseImeta %#', (tag, expected) => {
    expect(parseImeta(tag)).toEqual(expected);
  });
});

describe('image and video rules', () => {
  it.each([
    ['https://e.com/a.png?x=1', true, false],
    ['https://e.com/a.SVG', true, false],
    ['https://e.com/a.mp4', false, true],
    ['https://e.com/a.m3u8?token=1', false, true],
    ['https://i.imgur.com/abc', true, false],
    ['https://v.nostr.build/abc', false, true],
    ['https://image.nostr.build/abc', true, false],
    ['https://e.com/page', false, false],
  ])('%s: image %s, video %s', (url, image, video) => {
    expect(isImageUrl(url)).toBe(image);
    expect(isVideoUrl(url)).toBe(video);
  });

  it('media domains', () => {
    expect(isMediaDomain('https://cdn.nostr.build/x')).toBe(true);
    expect(isMediaDomain('https://e.com/x')).toBe(false);
  });
});

describe('media mode and the size gate', () => {
  it('reads modes and size choices', () => {
    expect(['full', 'data-saver', 'text-only', 'x', undefined].map(readMediaMode)).toEqual(['full', 'data-saver', 'text-only', 'full', 'full']);
    expect(['small', 'none', 'huge'].map(readSizeChoice)).toEqual(['small', 'none', 'default']);
    expect(imageCap('full', 'small')).toBe(0);
    expect(imageCap('data-saver', 'large')).toBe(4.5 * 1024 * 1024);
    expect(imageCap('data-saver', 'none')).toBe(0);
  });

  const cap = 4.5 * 1024 * 1024;
  const big: ProbeAnswer = { size: 10 * 1024 * 1024, isVideo: false };
  it.each([
    ['no cap', 0, false, undefined, 'shown'],
    ['overridden', cap, true, big, 'shown'],
    ['not probed yet', cap, false, undefined, 'probe'],
    ['unknown host', cap, false, 'unknown', 'unknown'],
    ['too large', cap, false, big, 'blocked'],
    ['at the cap', cap, false, { size: cap, isVideo: false }, 'shown'],
    ['large video', cap, false, { size: 10 * 1024 * 1024, isVideo: true }, 'shown'],
    ['size not given', cap, false, { size: null, isVideo: false }, 'shown'],
  ] as const)('%s', (_n, c, over, probe, verdict) => {
    expect(gateVerdict(c, over, probe as ProbeAnswer | undefined)).toBe(verdict);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1024 * 1024 - 1, '1023 KB'],
    [1024 * 1024, '1.0 MB'],
    [10 * 1024 * 1024, '10.0 MB'],
  ])('formatBytes(%i) = %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it('reason texts', () => {
    expect(gateReason('blocked', 10 * 1024 * 1024)).toBe('Image too large (10.0 MB)');
    expect(gateReason('unknown', null)).toBe('Unknown size');
  });
});

describe('players and previews', () => {
  it.each([
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ'],
    ['https://youtu.be/dQw4w9WgXcQ?si=x', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ'],
    ['https://youtube.com/shorts/abc_DEF-1', 'https://www.youtube-nocookie.com/embed/abc_DEF-1'],
    ['https://www.youtube.com/live/abc', 'https://www.youtube-nocookie.com/embed/abc'],
    ['https://www.youtube.com/playlist?list=PL1', 'https://www.youtube-nocookie.com/embed/videoseries?list=PL1'],
    ['https://www.youtube.com/watch?v=a"onload=x', null],
    ['https://www.youtube.com/watch?v=a%22b', null],
    ['https://vimeo.com/12345', 'https://player.vimeo.com/video/12345'],
    ['https://open.spotify.com/intl-de/track/4uLU6hMCjMI75M1A2tKUQC', 'https://open.spotify.com/embed/track/4uLU6hMCjMI75M1A2tKUQC'],
    ['https://open.spotify.com/user/x', null],
    ['https://soundcloud.com/artist/track-1', 'https://w.soundcloud.com/player/?url=https%3A%2F%2Fsoundcloud.com%2Fartist%2Ftrack-1'],
    ['https://rumble.com/embed/v4abc/', 'https://rumble.com/embed/v4abc/'],
    ['https://wavlake.com/track/0a1b-2c', 'https://embed.wavlake.com/track/0a1b-2c'],
    ['https://tidal.com/browse/track/123', 'https://embed.tidal.com/tracks/123'],
    ['https://music.apple.com/us/album/some-name/1440857781?i=1440857786', 'https://embed.music.apple.com/us/album/some-name/1440857781?i=1440857786'],
    ['https://example.com/watch?v=abc', null],
  ])('playerFor(%s)', (url, embed) => {
    expect(playerFor(url)?.embedUrl ?? null).toBe(embed);
  });

  it('a page address of the embed-only service is refused, its embed address plays', () => {
    expect(playerFor('https://rumble.com/v4abc-some-title.html')).toMatchObject({ service: 'rumble', pageOnly: true });
    expect(playerFor('https://rumble.com/embed/v4abc/')?.pageOnly).toBeUndefined();
  });

  it('every player address is https under a framed origin', async () => {
    const { FRAME_ORIGINS, PAGE_EXTRA_FRAME_HOSTS } = await import('../../../page-policy');
    const origins = [...FRAME_ORIGINS, ...PAGE_EXTRA_FRAME_HOSTS];
    const urls = [
      'https://youtu.be/abc', 'https://vimeo.com/1', 'https://open.spotify.com/track/x', 'https://soundcloud.com/a/b',
      'https://www.twitch.tv/chan', 'https://clips.twitch.tv/Clip1', 'https://rumble.com/embed/v1/', 'https://wavlake.com/track/x',
      'https://tidal.com/album/1', 'https://music.apple.com/us/album/n/1', 'https://zap.stream/naddr1qqqsyqcyq5rqwzqf',
      'https://fountain.fm/episode/abc',
    ];
    for (const url of urls) {
      const p = playerFor(url);
      expect(p, url).not.toBeNull();
      const host = new URL(p!.embedUrl).origin;
      const ok = origins.some((o) => (o.includes('*.') ? host.endsWith(o.replace('https://*', '')) && host.startsWith('https://') : o === host));
      expect(ok, `${url} → ${host}`).toBe(true);
    }
  });

  it.each([
    ['https://www.allrecipes.com/recipe/12345/chicken-pot-pie/', { kind: 'recipe', title: 'Recipe on Allrecipes', description: 'chicken pot pie' }],
    ['https://www.allrecipes.com/recipe/1/%E0%A4%A-bad/', { kind: 'recipe', title: 'Recipe on Allrecipes', description: '%E0%A4%A bad' }],
    ['https://www.imdb.com/title/tt0111161/', { kind: 'film', title: 'IMDb', description: 'tt0111161' }],
    ['https://www.imdb.com/name/nm1/', null],
  ])('linkPreviewFor(%s)', (url, expected) => {
    expect(linkPreviewFor(url)).toEqual(expected);
  });
});

describe('probes', () => {
  afterEach(() => vi.useRealTimers());

  function prober(reply: (url: string) => Response | Promise<Response>, onFailure?: ProbeAnswer) {
    const calls: string[] = [];
    const fetchHead: HeadFetch = async (url, init) => {
      calls.push(`${init.method} ${url}`);
      return reply(url);
    };
    return { calls, p: new MediaProber(new Set(), createLimiter(6), () => fetchHead, onFailure) };
  }

  it('probes known hosts once per URL, learns hosts, and leaves unknown hosts unprobed', async () => {
    const { calls, p } = prober(() => new Response(null, { headers: { 'content-length': '2048', 'content-type': 'image/png' } }));
    const url = 'https://image.nostr.build/a.png';
    const [a, b] = await Promise.all([p.probe(url), p.probe(url)]);
    expect(a).toEqual({ size: 2048, isVideo: false });
    expect(b).toBe(a);
    expect(await p.probe('https://unknown.example/a.png')).toBe('unknown');
    expect(calls).toEqual([`HEAD ${url}`]);
  });

  it('a failed host counts as allowed for images and unknown for avatars', async () => {
    const img = prober(() => new Response(null, { status: 500 }));
    expect(await img.p.probe('https://void.cat/a.png')).toEqual({ size: null, isVideo: false });
    expect(img.p.cached('https://void.cat/b.png')).toEqual({ size: null, isVideo: false });
    const av = prober(() => Promise.reject(new Error('down')), 'unknown');
    expect(await av.p.probe('https://void.cat/a.png')).toBe('unknown');
    expect(av.calls).toHaveLength(1);
  });

  it('the limiter runs at most six at a time, first in first out', async () => {
    const run = createLimiter(6);
    let live = 0;
    let peak = 0;
    const order: number[] = [];
    await Promise.all(
      Array.from({ length: 20 }, (_, i) =>
        run(async () => {
          order.push(i);
          live++;
          peak = Math.max(peak, live);
          await new Promise((r) => setTimeout(r, 1));
          live--;
        }),
      ),
    );
    expect(peak).toBe(6);
    expect(order).toEqual([...Array(20).keys()]);
  });

  it('bounded caches drop the oldest first', () => {
    const m = new BoundedMap<number, number>(3);
    for (const i of [1, 2, 3, 4]) m.set(i, i);
    expect([m.has(1), m.has(2), m.has(4), m.size]).toEqual([false, true, true, 3]);
  });
});
