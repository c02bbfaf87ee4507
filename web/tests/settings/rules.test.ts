// The settings' pure rules as tables: validators, proxy application, the
// title lookup, kind labels, Blossom addresses and statuses, the cleared
// query keys, presets and levels.
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import {
  applyImageProxy,
  applyProxyTemplates,
  applyRestoredTemplate,
  currentImageProxyTemplateForTests,
  currentTitleEndpoint,
  lookupVideoTitle,
  onTitleEndpointChange,
  setTitleEndpoint,
  validateImageProxyTemplate,
  validateTitleEndpoint,
} from '../../src/settings/templates';
import { kindLabel } from '../../src/settings/kindLabels';
import { addBlossomServer, blossomStatusFor, composeServerList, normalizeBlossomInput, testBlossomServer } from '../../src/settings/blossom';
import { clearFetchedNotes, FETCHED_NOTE_QUERY_KEYS, restoreConfirmText, scheduledPreview } from '../../src/settings/dataActions';
import { buildLine, currentLevel, currentPreset, PRESETS, throughputLabel } from '../../src/settings/presets';
import { mediaServers, BUILT_IN_MEDIA_SERVERS } from '../../src/cards/media/servers';
import { registerHostActions } from '../../src/ui/hostActions';

describe('image proxy template', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['https://p.example/{url}', null],
    ['HTTPS://p.example/?u={url}', null],
    ['https://p.example/', 'Template must include {url}'],
    ['http://p.example/{url}', 'Template must start with https://'],
  ])('validate %j → %j', (t, want) => expect(validateImageProxyTemplate(t)).toBe(want));

  it('applies only to http(s) addresses, replacing the first {url}', () => {
    applyProxyTemplates('https://p.example/{url}/{url}', null);
    expect(applyImageProxy('https://a.example/x.png?a=1&b=$&')).toBe(`https://p.example/${encodeURIComponent('https://a.example/x.png?a=1&b=$&')}/{url}`);
    expect(applyImageProxy('data:image/png;base64,AA')).toBe('data:image/png;base64,AA');
    expect(applyImageProxy('blob:https://x/1')).toBe('blob:https://x/1');
    applyProxyTemplates('http://bad/{url}', null);
    expect(applyImageProxy('https://a.example/x.png')).toBe('https://a.example/x.png');
  });
});

describe('templates arriving from a backup', () => {
  const IMG = 'sorvaline:image-proxy-template';
  const TITLE = 'sorvaline:title-proxy-template';
  const OLD_IMG = 'https://old.example/{url}';
  const OLD_TITLE = 'https://old.example/t';
  it.each([
    ['a valid image template becomes active', IMG, 'https://p.example/{url}', true, 'https://p.example/{url}', OLD_TITLE],
    ['an image template without {url} is refused', IMG, 'https://p.example/', false, OLD_IMG, OLD_TITLE],
    ['an empty image template turns the proxy off', IMG, '', true, '', OLD_TITLE],
    ['a valid title endpoint becomes active', TITLE, ' https://t.example/yt ', true, OLD_IMG, 'https://t.example/yt'],
    ['an http title endpoint is refused', TITLE, 'http://t.example/yt', false, OLD_IMG, OLD_TITLE],
    ['another key is not a template', 'sorvaline:theme', 'https://x.example/{url}', false, OLD_IMG, OLD_TITLE],
  ])('%s', (_n, key, value, accepted, image, title) => {
    applyProxyTemplates(OLD_IMG, OLD_TITLE);
    expect(applyRestoredTemplate(key, value)).toBe(accepted);
    expect(currentImageProxyTemplateForTests()).toBe(image);
    expect(currentTitleEndpoint()).toBe(title);
  });
});

describe('title endpoint', () => {
  it.each([
    ['', null],
    ['https://t.example/yt.php', null],
    ['https://t.example/?u={url}', null],
    ['http://t.example/yt.php', 'Endpoint must start with https://'],
    ['https://exa mple', 'Enter a valid https:// URL (or a template with {url})'],
  ])('validate %j → %j', (t, want) => expect(validateTitleEndpoint(t)).toBe(want));

  it('tells listeners only when the active endpoint changes', () => {
    applyProxyTemplates(null, null);
    const heard = vi.fn();
    const stop = onTitleEndpointChange(heard);
    setTitleEndpoint(' https://t.example/a ');
    setTitleEndpoint('https://t.example/a');
    expect(currentTitleEndpoint()).toBe('https://t.example/a');
    setTitleEndpoint('http://nope/');
    expect(currentTitleEndpoint()).toBeNull();
    stop();
    setTitleEndpoint('https://t.example/b');
    expect(heard).toHaveBeenCalledTimes(2);
  });

  const ok = (body: unknown, status = 200) => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
  const LINK = 'https://www.youtube.com/watch?v=abc';
  const OEMBED = `https://www.youtube.com/oembed?url=${encodeURIComponent(LINK)}&format=json`;

  it.each([
    ['plain endpoint: POST with the oEmbed address as text', 'https://t.example/yt', LINK, ok({ title: 'T', author_name: 'A' }), { title: 'T', authorName: 'A' }],
    ['template: GET with the first {url} filled', 'https://t.example/?u={url}&v={url}', 'https://youtu.be/abc', ok({ title: 'T' }), { title: 'T', authorName: '' }],
    ['no-cookie subdomain', 'https://t.example/yt', 'https://www.youtube-nocookie.com/embed/abc', ok({ title: 'T', author_name: 5 }), { title: 'T', authorName: '' }],
    ['cuts title and author', 'https://t.example/yt', LINK, ok({ title: 'x'.repeat(400), author_name: 'y'.repeat(300) }), { title: 'x'.repeat(300), authorName: 'y'.repeat(200) }],
    ['bad JSON', 'https://t.example/yt', LINK, ok('not json'), null],
    ['not an object', 'https://t.example/yt', LINK, ok([1]), null],
    ['empty title', 'https://t.example/yt', LINK, ok({ title: '' }), null],
    ['status 500', 'https://t.example/yt', LINK, ok({ title: 'T' }, 500), null],
  ])('%s', async (_name, endpoint, link, response, want) => {
    applyProxyTemplates(null, endpoint);
    const fetcher = vi.fn(async () => response);
    expect(await lookupVideoTitle(link, fetcher as unknown as typeof fetch)).toEqual(want);
    expect(fetcher).toHaveBeenCalledTimes(1);
    const [url, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    if (endpoint.includes('{url}')) {
      expect(init.method ?? 'GET').toBe('GET');
      const oembed = `https://www.youtube.com/oembed?url=${encodeURIComponent(link)}&format=json`;
      expect(url).toBe(`https://t.example/?u=${encodeURIComponent(oembed)}&v={url}`);
    } else {
      expect(init.method).toBe('POST');
      expect(url).toBe(endpoint);
      if (link === LINK) expect(init.body).toBe(OEMBED);
    }
  });

  it.each([
    ['another video service', 'https://vimeo.com/1', 'https://t.example/yt'],
    ['a look-alike host', 'https://notyoutube.com/watch?v=1', 'https://t.example/yt'],
    ['a non-http link', 'ftp://youtube.com/x', 'https://t.example/yt'],
    ['no endpoint', LINK, null],
  ])('%s makes no request', async (_n, link, endpoint) => {
    applyProxyTemplates(null, endpoint);
    const fetcher = vi.fn();
    expect(await lookupVideoTitle(link, fetcher as unknown as typeof fetch)).toBeNull();
    expect(fetcher).not.toHaveBeenCalled();
  });

  it('a failed request answers nothing', async () => {
    applyProxyTemplates(null, 'https://t.example/yt');
    expect(await lookupVideoTitle(LINK, (async () => { throw new Error('down'); }) as unknown as typeof fetch)).toBeNull();
  });
});

describe('kind labels', () => {
  it.each([
    [4, 'Encrypted DM (legacy)'],
    [62, 'Request to vanish (delete account)'],
    [27235, 'HTTP auth (NIP-98 — file servers, media)'],
    [36669, 'Gratitude note'],
    [12345, 'Kind 12345 (custom)'],
    [2, 'Kind 2 (custom)'],
  ])('%d → %s', (k, label) => expect(kindLabel(k)).toBe(label));
});

describe('Blossom servers', () => {
  it.each([
    ['blossom.example.com', { ok: true, url: 'https://blossom.example.com/' }],
    ['  HTTPS://Blossom.Example.com/path  ', { ok: true, url: 'https://blossom.example.com/path/' }],
    ['blossom.example.com:8443', { ok: true, url: 'https://blossom.example.com:8443/' }],
    ['http://blossom.example.com', { ok: false, error: 'Invalid URL' }],
    ['ftp://blossom.example.com', { ok: false, error: 'Invalid URL' }],
    ['javascript:alert(1)', { ok: false, error: 'Invalid URL' }],
    ['https://', { ok: false, error: 'Invalid URL' }],
    ['', { ok: false, error: 'Invalid URL' }],
  ])('typed %j', (typed, want) => expect(normalizeBlossomInput(typed)).toEqual(want));

  it('refuses duplicates on the stored form, fallbacks included', () => {
    const fallbacks = ['https://fb.example/'];
    expect(addBlossomServer(['https://a.example/'], fallbacks, 'A.EXAMPLE')).toEqual({ ok: false, error: 'Server already in list' });
    expect(addBlossomServer([], fallbacks, 'fb.example')).toEqual({ ok: false, error: 'Server already in list' });
    expect(addBlossomServer(['https://a.example/'], fallbacks, 'b.example')).toEqual({ ok: true, servers: ['https://a.example/', 'https://b.example/'] });
  });

  it('writes your servers, then the fallbacks when included, without repeats', () => {
    const fb = ['https://fb.example/', 'https://fb2.example/'];
    expect(composeServerList(['https://a.example/', 'https://fb.example'], true, fb)).toEqual(['https://a.example/', 'https://fb.example', 'https://fb2.example/']);
    expect(composeServerList(['https://a.example/'], false, fb)).toEqual(['https://a.example/']);
  });

  it.each([
    [200, 'ok'],
    [401, 'ok'],
    [403, 'ok'],
    [405, 'ok'],
    [404, 'reachable'],
    [500, 'reachable'],
    [null, 'error'],
  ])('status %s → %s', (status, want) => expect(blossomStatusFor(status)).toBe(want));

  it('tests with HEAD on <server>/upload', async () => {
    const fetcher = vi.fn(async (_url: string, _init: RequestInit) => new Response(null, { status: 401 }));
    expect(await testBlossomServer('https://a.example///', fetcher as unknown as typeof fetch)).toBe('ok');
    expect(fetcher.mock.calls[0]?.[0]).toBe('https://a.example/upload');
    expect(fetcher.mock.calls[0]?.[1].method).toBe('HEAD');
    expect(await testBlossomServer('https://a.example/', (async () => { throw new Error('x'); }) as unknown as typeof fetch)).toBe('error');
  });
});

describe('data screen', () => {
  it('clears exactly the fetched-note queries, the note cache and every board cache', async () => {
    const qc = new QueryClient();
    const all = [...FETCHED_NOTE_QUERY_KEYS, 'custom-emoji-sets', 'author', 'nip05'];
    for (const k of all) qc.setQueryData([k, 'x'], 1);
    const clearNotes = vi.fn(async () => {});
    const clearBoard = vi.fn(async (id: string) => {
      if (id === 'b') throw new Error('locked');
    });
    const win = new EventTarget();
    const heard = vi.fn();
    win.addEventListener('sorvaline:discover-reset', heard);
    await clearFetchedNotes(qc, { clearNotes, boardIds: async () => ['a', 'b'], clearBoard, win: win as unknown as Window });
    expect(qc.getQueryCache().getAll().map((q) => q.queryKey[0]).sort()).toEqual(['author', 'custom-emoji-sets', 'nip05']);
    expect(FETCHED_NOTE_QUERY_KEYS).toHaveLength(17);
    expect(clearNotes).toHaveBeenCalledOnce();
    expect(clearBoard.mock.calls.map((c) => c[0])).toEqual(['a', 'b']);
    expect(heard).toHaveBeenCalledOnce();
  });

  it.each([
    [1, 'This will restore 1 dismissed note to your feed. They will reappear in their original positions.'],
    [3, 'This will restore 3 dismissed notes to your feed. They will reappear in their original positions.'],
  ])('restore text for %d', (n, text) => expect(restoreConfirmText(n)).toBe(text));

  it.each([
    ['  hello \n\n world  ', 'hello world'],
    ['', '(media)'],
    ['x'.repeat(100), 'x'.repeat(90)],
  ])('scheduled preview %j', (c, want) => expect(scheduledPreview(c)).toBe(want));
});

describe('presets and levels', () => {
  it.each([
    [{ mode: 'full', multiplier: 1, interval: 120, avatarCap: 'none', imageCap: 'large' }, 'full'],
    [{ mode: 'data-saver', multiplier: 2, interval: 120, avatarCap: 'default', imageCap: 'default' }, 'balanced'],
    [{ mode: 'text-only', multiplier: 1, interval: 180, avatarCap: 'small', imageCap: 'small' }, 'text-only'],
    [{ mode: 'full', multiplier: 1, interval: 120, avatarCap: 'none', imageCap: 'small' }, 'custom'],
  ] as const)('%j → %s', (values, want) => expect(currentPreset(values)).toBe(want));

  it('the balanced preset is data-saver, 2x, 120 s, default caps', () => {
    expect(PRESETS.find((p) => p.id === 'balanced')?.config).toEqual({ mode: 'data-saver', multiplier: 2, interval: 120, avatarCap: 'default', imageCap: 'default' });
  });

  it.each([
    [1, 180, 1, 'Throughput: 1x'],
    [2, 120, 2, 'Throughput: 2x'],
    [3, 60, 3, 'Throughput: 3x'],
    [2, 60, null, 'Throughput: Custom'],
  ])('multiplier %d, %d s → level %s', (m, i, level, label) => {
    expect(currentLevel(m, i)).toBe(level);
    expect(throughputLabel(m, i)).toBe(label);
  });

  it('writes the build line in UTC to the minute', () => {
    expect(buildLine(1795585294601)).toBe(`Build: 1795585294601 · ${new Date(1795585294601).toISOString().slice(0, 10)} ${new Date(1795585294601).toISOString().slice(11, 16)}Z`);
  });
});

describe('media servers', () => {
  it.each([
    ['no provider', null, BUILT_IN_MEDIA_SERVERS],
    ['a list', (): unknown => ['https://m.example/'], ['https://m.example/']],
    ['an empty list stays empty', (): unknown => [], []],
    ['only https addresses', (): unknown => ['http://plain.example/', 'https://m.example/', 7], ['https://m.example/']],
    ['not a list', (): unknown => 'x', BUILT_IN_MEDIA_SERVERS],
    ['a throw', (): unknown => { throw new Error('x'); }, BUILT_IN_MEDIA_SERVERS],
  ] as const)('%s', (_n, provider, want) => {
    // The provider is typed; a broken one answering anything at all still falls back.
    const undo = registerHostActions({ mediaServers: provider as (() => readonly string[]) | null });
    expect(mediaServers()).toEqual(want);
    undo();
  });
});

describe('built-in drawn emoji', () => {
  it('every drawn file is 72 × 72 PNG and its address is the SHA-256 of its bytes', async () => {
    const { BUILT_IN_EMOJI, CUSTOM_EMOJI, CUSTOM_EMOJI_HOST } = await import('../../src/social/emoji/builtIn');
    expect(BUILT_IN_EMOJI).toHaveLength(79);
    for (const code of CUSTOM_EMOJI) {
      const bytes = readFileSync(new URL(`../../emoji/${code}.png`, import.meta.url));
      expect(bytes.readUInt32BE(16)).toBe(72);
      expect(bytes.readUInt32BE(20)).toBe(72);
      const hash = createHash('sha256').update(bytes).digest('hex');
      expect(BUILT_IN_EMOJI.find((e) => e.shortcode === code)?.url).toBe(`${CUSTOM_EMOJI_HOST}${hash}.png`);
    }
    for (const e of BUILT_IN_EMOJI) expect(e.url).toMatch(/^https:\/\//);
  });
});
