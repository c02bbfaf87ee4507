// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { App, KEYSTORE_WARNING_EVENT } from '../../src/app/App';
import { hashtagFromRoute } from '../../src/app/hashtag';
import { noticeStore } from '../../src/ui/notices';
import { createQueryClient, QUERY_DEFAULTS } from '../../src/app/queryClient';

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
});

function renderAppAt(path: string) {
  window.history.replaceState(null, '', path);
  return render(<App queryClient={createQueryClient()} />);
}

describe('hashtag route', () => {
  it.each([
    ['MixedCase', 'mixedcase'],
    ['#Bitcoin', 'bitcoin'],
    ['ÄÖ_1', 'äö_1'],
    ['two words', null],
    ['', null],
    [undefined, null],
  ])('%s → %s', (param, tag) => {
    expect(hashtagFromRoute(param)).toBe(tag);
  });
});

describe('application root', () => {
  afterEach(() => {
    cleanup();
    noticeStore.dismiss();
  });

  it('"/t/MixedCase" opens the board of the lower-cased tag and leaves "/" in the address bar', async () => {
    // The board shows for a signed-in account; without one the login screen fills the page.
    const pubkey = 'a'.repeat(64);
    localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pubkey}`, type: 'extension', pubkey, createdAt: '', data: null }]));
    try {
      renderAppAt('/t/MixedCase');
      // The board opens once page storage is ready (the stored boards are known then).
      await screen.findByRole('heading', { name: '#mixedcase' }, { timeout: 10_000 });
      expect(window.location.pathname).toBe('/');
      await waitFor(() => expect(document.querySelector('[data-board="#mixedcase"]')).not.toBeNull());
    } finally {
      localStorage.removeItem('sorvaline:login');
    }
  });

  it('"/" shows the main page; a path of two segments the not-found page', async () => {
    renderAppAt('/');
    expect((await screen.findByRole('heading', { level: 1 })).textContent).toBe('Sorvalines');
    cleanup();
    renderAppAt('/a/b');
    expect((await screen.findByRole('heading', { level: 1 })).textContent).toBe('404');
    expect(screen.getByText('Oops! Page not found')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Return to Home' }).getAttribute('href')).toBe('/');
  });

  it('a key-store warning becomes a destructive notice that stays 30 s', async () => {
    renderAppAt('/');
    await screen.findByRole('heading', { level: 1 });
    act(() => {
      window.dispatchEvent(new CustomEvent(KEYSTORE_WARNING_EVENT, { detail: 'Could not store the key' }));
    });
    expect(noticeStore.getNotices()[0]).toMatchObject({
      title: 'Key storage warning',
      description: 'Could not store the key',
      variant: 'destructive',
      duration: 30_000,
      open: true,
    });
    expect(await screen.findByText('Could not store the key')).toBeTruthy();
    act(() => {
      window.dispatchEvent(new CustomEvent(KEYSTORE_WARNING_EVENT, { detail: '' }));
    });
    expect(noticeStore.getNotices()).toHaveLength(1);
    expect(noticeStore.getNotices()[0]?.description).toBe(
      'Key storage degraded — your signing key may be unprotected at rest.',
    );
  });

  it('a modal dialog opening (body pointer-events "none") dismisses the open notice', async () => {
    renderAppAt('/');
    await screen.findByRole('heading', { level: 1 });
    act(() => {
      noticeStore.toast({ title: 'Saved' });
    });
    document.body.style.pointerEvents = 'none';
    await vi.waitFor(() => expect(noticeStore.getNotices()[0]?.open).toBe(false));
    document.body.style.pointerEvents = '';
  });

  it('query defaults', () => {
    const defaults = createQueryClient().getDefaultOptions().queries;
    expect(defaults).toMatchObject(QUERY_DEFAULTS);
    expect(QUERY_DEFAULTS).toEqual({ refetchOnWindowFocus: false, refetchOnReconnect: false, staleTime: 60_000, gcTime: 600_000 });
  });
});
