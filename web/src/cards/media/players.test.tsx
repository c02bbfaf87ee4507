// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS, idbReady, idbSetSync, idbSettled } from '../../storage';
import { MediaEmbed } from './MediaEmbed';
import { resetOpened } from './settings';
import { lookupVideoTitle } from './titles';
import { lightbox, swipeStep } from './lightboxStore';
import { causeOf, explanationOf } from './video';

const desktop = vi.hoisted(() => ({ on: false }));
vi.mock('../../bridge', async (original) => {
  const actual = await original<typeof import('../../bridge')>();
  return {
    ...actual,
    get isVessa() {
      return desktop.on;
    },
  };
});

function draw(url: string) {
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter>
        <MediaEmbed url={url} />
      </MemoryRouter>
    </QueryClientProvider>,
  ).container;
}

async function setStored(values: Record<string, string>) {
  for (const [k, v] of Object.entries(values)) idbSetSync(k, v);
  await idbSettled();
}

beforeEach(async () => {
  await idbReady;
  resetOpened();
  desktop.on = false;
  await setStored({ [STORAGE_KEYS.ENHANCEMENTS_MODE]: 'full', [STORAGE_KEYS.SHOW_ALL_EMBEDS]: '0' });
});
afterEach(cleanup);

const YT = 'https://www.youtube.com/watch?v=dQw4w9WgXcQ';

describe('players', () => {
  it('wait behind a bar until clicked, then frame the player with its attributes', () => {
    const c = draw(YT);
    expect(c.querySelector('iframe')).toBeNull();
    fireEvent.click(screen.getByText('Click to load YouTube'));
    const f = c.querySelector('iframe') as HTMLIFrameElement;
    expect(f.getAttribute('src')).toBe('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ');
    expect(f.getAttribute('allow')).toBe('autoplay; encrypted-media; picture-in-picture; fullscreen');
    expect(f.getAttribute('sandbox')).toBe('allow-scripts allow-presentation allow-same-origin allow-popups allow-popups-to-escape-sandbox');
    expect(f.getAttribute('referrerpolicy')).toBe('strict-origin-when-cross-origin');
    expect(f.getAttribute('loading')).toBe('lazy');
  });

  it('load at once with "load every player", but not while media is withheld; text only gives a link', async () => {
    await setStored({ [STORAGE_KEYS.SHOW_ALL_EMBEDS]: '1' });
    expect(draw('https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC').querySelector('iframe')).not.toBeNull();
    cleanup();
    await setStored({ [STORAGE_KEYS.ENHANCEMENTS_MODE]: 'data-saver' });
    expect(draw('https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC').querySelector('iframe')).toBeNull();
    expect(screen.getByText('Click to load Spotify')).toBeTruthy();
    cleanup();
    await setStored({ [STORAGE_KEYS.ENHANCEMENTS_MODE]: 'text-only' });
    const c = draw(YT);
    expect(c.querySelector('iframe')).toBeNull();
    expect(c.querySelector('a')?.getAttribute('href')).toBe(YT);
  });

  it('the main video service is refused in the desktop program; an embed-only service’s page link everywhere', () => {
    desktop.on = true;
    const c = draw(YT);
    expect(c.querySelector('[data-player-refused="youtube"]')).not.toBeNull();
    expect(screen.getByText(/Open in browser/)).toBeTruthy();
    cleanup();
    desktop.on = false;
    const r = draw('https://rumble.com/v4abc-some-title.html');
    expect(r.querySelector('[data-player-refused="rumble"]')).not.toBeNull();
    expect(r.querySelector('iframe')).toBeNull();
  });

  it('a link whose identifier fails gets no player but a plain link; link previews show in full mode', () => {
    const c = draw('https://www.youtube.com/watch?v=bad%20id');
    expect(c.querySelector('iframe, [data-player-refused]')).toBeNull();
    expect(c.querySelector('a')?.getAttribute('href')).toBe('https://www.youtube.com/watch?v=bad%20id');
    cleanup();
    expect(draw('https://www.imdb.com/title/tt0111161/').textContent).toContain('tt0111161');
  });
});

describe('video titles', () => {
  const ok = () => new Response(JSON.stringify({ title: 'T'.repeat(400), author_name: 'A' }), { status: 200 });
  it.each([
    ['template: GET', 'https://t.example/p?u={url}', 'GET'],
    ['plain endpoint: POST', 'https://t.example/youtube-proxy.php', 'POST'],
  ])('%s', async (_n, endpoint, method) => {
    const calls: Array<[string, RequestInit | undefined]> = [];
    const f = (async (u: string, init?: RequestInit) => {
      calls.push([u, init]);
      return ok();
    }) as typeof fetch;
    const t = await lookupVideoTitle(YT, endpoint, f);
    expect(t).toEqual({ title: 'T'.repeat(300), authorName: 'A' });
    expect(calls[0]?.[1]?.method ?? 'GET').toBe(method);
  });

  it('no request without an endpoint or for another service; failures give nothing', async () => {
    const f = vi.fn(async () => ok()) as unknown as typeof fetch;
    expect(await lookupVideoTitle(YT, '', f)).toBeNull();
    expect(await lookupVideoTitle('https://vimeo.com/1', 'https://t.example/{url}', f)).toBeNull();
    expect(f).not.toHaveBeenCalled();
    const bad = (async () => new Response('nope', { status: 500 })) as typeof fetch;
    expect(await lookupVideoTitle(YT, 'https://t.example/{url}', bad)).toBeNull();
  });
});

describe('lightbox state and video causes', () => {
  it('opens clamped, wraps, and one image does not move', () => {
    const imgs = ['a', 'b', 'c'].map((s) => ({ src: `https://e.com/${s}.png`, display: `https://e.com/${s}.png` }));
    lightbox.open(imgs, 9);
    expect(lightbox.get()?.index).toBe(2);
    lightbox.move(1);
    expect(lightbox.get()?.index).toBe(0);
    lightbox.move(-1);
    expect(lightbox.get()?.index).toBe(2);
    lightbox.open(imgs.slice(0, 1), 0);
    lightbox.move(1);
    expect(lightbox.get()?.index).toBe(0);
    lightbox.close();
    expect(lightbox.get()).toBeNull();
  });

  it.each([
    [-80, 10, 1],
    [80, 10, -1],
    [50, 0, 0],
    [-60, 70, 0],
  ])('swipe %i,%i → %i', (dx, dy, step) => {
    expect(swipeStep(dx, dy)).toBe(step);
  });

  it('maps media error codes to causes and explanations', () => {
    expect([4, 3, 2, 1, 0, undefined].map(causeOf)).toEqual([
      'format not supported', 'decode failed', 'network error', 'load aborted', 'unknown error', 'unknown error',
    ]);
    expect(explanationOf('timed out')).toBe('The video could not be loaded. Retry, or open the original link in your browser.');
  });
});
