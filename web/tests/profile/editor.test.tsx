// @vitest-environment jsdom
import { NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';

const sk = generateSecretKey();
const pubkey = getPublicKey(sk);
const net = vi.hoisted(() => ({
  answer: 'silent' as 'silent' | 'found',
  content: '{}',
  published: [] as NostrEvent[],
}));

vi.mock('../../src/relay', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/relay')>();
  const kind0 = () => finalizeEvent({ kind: 0, created_at: 100, tags: [], content: net.content }, sk);
  const group = {
    async *req(_f: unknown, { signal }: { signal?: AbortSignal }) {
      if (net.answer === 'found') {
        yield ['EVENT', 's', kind0()];
        yield ['EOSE', 's'];
        return;
      }
      await new Promise((_, reject) => signal?.addEventListener('abort', () => reject(new Error('aborted'))));
    },
    event: async (e: NostrEvent) => void net.published.push(e),
    query: async () => net.published.slice(-1),
  };
  const pool = { ...group, group: () => group, relay: () => group };
  const user = { method: 'nsec', pubkey, signer: new NSecSigner(sk) };
  return { ...real, useNostr: () => ({ pool, user, users: [user], publish: vi.fn() }), webviewUnprotected: async () => false };
});

const uploads = vi.hoisted(() => ({ files: [] as File[], url: 'https://media.example.com/new.png' as string | null }));
vi.mock('../../src/compose', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/compose')>();
  return {
    ...real,
    uploadMedia: async (file: File) => {
      uploads.files.push(file);
      return uploads.url ? [['url', uploads.url], ['x', 'ab']] : [['x', 'ab']];
    },
  };
});

const { ProfileEditor, LOADING_TEXT, UNCONFIRMED_TEXT } = await import('../../src/profile/ProfileEditor');

function show(onSaved = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <ProfileEditor onSaved={onSaved} />
    </QueryClientProvider>,
  );
  return onSaved;
}

describe('the profile editor', () => {
  afterEach(() => {
    cleanup();
    net.published.length = 0;
  });

  it('waits for the newest profile; an unconfirmed read offers "Try again" and no form', async () => {
    net.answer = 'silent';
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    show();
    expect(screen.getByText(LOADING_TEXT)).toBeTruthy();
    await vi.advanceTimersByTimeAsync(8_100);
    vi.useRealTimers();
    await screen.findByText(UNCONFIRMED_TEXT);
    expect(screen.queryByText('Save Profile')).toBeNull();
    net.answer = 'found';
    net.content = JSON.stringify({ name: 'al' });
    fireEvent.click(screen.getByText('Try again'));
    await waitFor(() => expect((screen.getByPlaceholderText('short_handle') as HTMLInputElement).value).toBe('al'));
  });

  it('saves only what changed over the newest profile, signed once', async () => {
    net.answer = 'found';
    net.content = JSON.stringify({ name: 'al', website: 'https://a.example.com', lud06: 'lnurl1abc', custom: 7 });
    const onSaved = show();
    const website = (await screen.findAllByPlaceholderText('https://...'))[2] as HTMLInputElement;
    await waitFor(() => expect(website.value).toBe('https://a.example.com'));
    fireEvent.change(website, { target: { value: '' } });
    fireEvent.click(screen.getByText('Save Profile'));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(net.published).toHaveLength(1);
    expect(JSON.parse(net.published[0]!.content)).toEqual({ name: 'al', lud06: 'lnurl1abc', custom: 7 });
  });

  it('an unchanged form publishes nothing', async () => {
    net.answer = 'found';
    net.content = JSON.stringify({ name: 'al' });
    const onSaved = show();
    await screen.findByText('Save Profile');
    fireEvent.click(screen.getByText('Save Profile'));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(net.published).toHaveLength(0);
  });

  it('refuses an invalid field with its message', async () => {
    net.answer = 'found';
    net.content = JSON.stringify({ name: 'al' });
    const onSaved = show();
    const nip05 = await screen.findByPlaceholderText('you@example.com');
    fireEvent.change(nip05, { target: { value: 'nobody' } });
    fireEvent.click(screen.getByText('Save Profile'));
    await screen.findByText(/Enter a valid NIP-05/);
    expect(onSaved).not.toHaveBeenCalled();
  });

  it('a large avatar asks first; "Upload Anyway" uploads and fills the field; a missing url is an error', async () => {
    net.answer = 'found';
    net.content = JSON.stringify({ name: 'al' });
    show();
    await screen.findByText('Save Profile');
    const picker = screen.getByLabelText('Upload avatar') as HTMLInputElement;
    const big = new File([new Uint8Array(2 * 1024 * 1024)], 'big.png', { type: 'image/png' });
    fireEvent.change(picker, { target: { files: [big] } });
    await screen.findByText('Large avatar image');
    expect(screen.getByText('This image is 2.0 MB (recommended max: 1.5 MB).')).toBeTruthy();
    expect(uploads.files).toHaveLength(0);
    fireEvent.click(screen.getByText('Upload Anyway'));
    const avatar = (await screen.findAllByPlaceholderText('https://...'))[0] as HTMLInputElement;
    await waitFor(() => expect(avatar.value).toBe('https://media.example.com/new.png'));
    expect(uploads.files).toEqual([big]);

    uploads.url = null;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fireEvent.change(picker, { target: { files: [new File(['x'], 'small.png', { type: 'image/png' })] } });
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to upload avatar:', 'Upload response contained no url tag'));
    expect(avatar.value).toBe('https://media.example.com/new.png');
    errors.mockRestore();
  });
});
