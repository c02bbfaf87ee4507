// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { STORAGE_KEYS, idbReady, idbSetSync, idbSettled } from '../../storage';
import { KindBody } from '../kinds/KindBody';
import { MediaEmbed } from './MediaEmbed';
import { resetProbes, setHeadFetch } from './probe';
import { resetOpened } from './settings';

const MIB = 1024 * 1024;
let heads: string[] = [];

function wrap(children: ReactNode) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return (
    <QueryClientProvider client={qc}>
      <MemoryRouter>{children}</MemoryRouter>
    </QueryClientProvider>
  );
}

async function setMode(mode: string, imageLimit = 'large') {
  idbSetSync(STORAGE_KEYS.ENHANCEMENTS_MODE, mode);
  idbSetSync(STORAGE_KEYS.IMAGE_SIZE_LIMIT, imageLimit);
  await idbSettled();
}

beforeEach(async () => {
  await idbReady;
  resetProbes();
  resetOpened();
  heads = [];
  setHeadFetch(async (url) => {
    heads.push(url);
    const size = url.includes('big') ? 10 * MIB : 1000;
    return new Response(null, { headers: { 'content-length': String(size), 'content-type': url.includes('.webm') ? 'video/webm' : 'image/png' } });
  });
});
afterEach(() => {
  cleanup();
  setHeadFetch(null);
});

const BIG = 'https://image.nostr.build/big.png';
const imgs = (c: HTMLElement) => [...c.querySelectorAll('img')].map((i) => i.getAttribute('src'));

describe('size gate per media mode', () => {
  it('full mode: a 10 MiB image on a known host loads without any HEAD request', async () => {
    await setMode('full');
    const { container } = render(wrap(<MediaEmbed url={BIG} />));
    expect(imgs(container)).toEqual([BIG]);
    expect(heads).toEqual([]);
  });

  it('Balanced: nothing until the click, then the size notice, then "Load anyway"', async () => {
    await setMode('data-saver');
    const { container } = render(wrap(<MediaEmbed url={BIG} />));
    expect(screen.getByText('Click to load image')).toBeTruthy();
    expect(heads).toEqual([]);
    expect(imgs(container)).toEqual([]);
    fireEvent.click(screen.getByText('Click to load image'));
    await screen.findByText('Image too large (10.0 MB)');
    expect(heads).toEqual([BIG]);
    expect(imgs(container)).toEqual([]);
    fireEvent.click(screen.getByText('Load anyway'));
    expect(imgs(container)).toEqual([BIG]);
  });

  it('Balanced with no cap or a small image: shown after the click; an unknown host shows "Unknown size" unprobed', async () => {
    await setMode('data-saver', 'none');
    const a = render(wrap(<MediaEmbed url={BIG} />));
    fireEvent.click(screen.getByText('Click to load image'));
    expect(imgs(a.container)).toEqual([BIG]);
    a.unmount();
    await setMode('data-saver');
    const b = render(wrap(<MediaEmbed url="https://image.nostr.build/small.png" />));
    fireEvent.click(screen.getByText('Click to load image'));
    await waitFor(() => expect(imgs(b.container)).toEqual(['https://image.nostr.build/small.png']));
    b.unmount();
    render(wrap(<MediaEmbed url="https://pics.example.org/a.png" />));
    fireEvent.click(screen.getByText('Click to load image'));
    await screen.findByText('Unknown size');
    expect(heads).toEqual([BIG.replace('big', 'small')]);
  });

  it('text only: a link, never an image or a request', async () => {
    await setMode('text-only');
    const { container } = render(wrap(<MediaEmbed url={BIG} />));
    expect(imgs(container)).toEqual([]);
    expect(container.querySelector('a')?.getAttribute('href')).toBe(BIG);
    expect(heads).toEqual([]);
  });

  it('an ".exe" address and an http image never load', async () => {
    await setMode('full');
    const { container } = render(
      wrap(
        <>
          <MediaEmbed url="https://image.nostr.build/setup.exe" />
          <MediaEmbed url="http://image.nostr.build/a.png" />
        </>,
      ),
    );
    expect(imgs(container)).toEqual([]);
  });

  it('a failed image tries the Blossom mirror next', async () => {
    await setMode('full');
    const hash = 'a'.repeat(64);
    const url = `https://dead.example.com/${hash}.png`;
    const { container } = render(wrap(<MediaEmbed url={url} />));
    expect(imgs(container)).toEqual([url]);
    fireEvent.error(container.querySelector('img') as HTMLImageElement);
    expect(imgs(container)[0]).toBe(`https://blossom.primal.net/${hash}.png`);
  });

  it('a live event that ended shows no player; while live it does', async () => {
    await setMode('full');
    const ev = (status: string) => ({
      id: 'f'.repeat(64), pubkey: 'e'.repeat(64), created_at: 1, kind: 30311, sig: '', content: '',
      tags: [['status', status], ['streaming', 'https://stream.example.com/live.m3u8'], ['title', 'Show']],
    });
    const ended = render(wrap(<KindBody event={ev('ended')} />));
    expect(ended.container.textContent).toContain('Stream ended');
    expect(ended.container.querySelector('video, [aria-label="Scroll to load video"]')).toBeNull();
    ended.unmount();
    const live = render(wrap(<KindBody event={ev('live')} />));
    expect(live.container.textContent).toContain('Live now');
    expect(live.container.querySelector('video, [aria-label="Scroll to load video"]')).not.toBeNull();
  });
});
