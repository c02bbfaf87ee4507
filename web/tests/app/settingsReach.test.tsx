// @vitest-environment jsdom
// Settings screens as a signed-in user reaches them: Settings → "Advanced…"
// and on through the screens, in the mounted app with its real providers.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { STORAGE_KEYS, idbGetSync, idbSetSync } from '../../src/storage';
import { noticeStore } from '../../src/ui/notices';
import { readScheduledPosts, SCHEDULED_POSTS_KEY } from '../../src/compose';
import { ME, mountApp, mountedAppSuite, openAdvanced, openMenu, signInReturning } from './mounted';

mountedAppSuite();

async function go(dialog: HTMLElement, ...titles: string[]): Promise<void> {
  for (const t of titles) fireEvent.click(await within(dialog).findByRole('button', { name: new RegExp(`^${t}`) }));
}

describe('scheduled notes', () => {
  it('a failed scheduled note shows its error and "Retry" hands it back to the publisher', async () => {
    await signInReturning();
    const future = Math.floor(Date.now() / 1000) + 3_600;
    idbSetSync(
      SCHEDULED_POSTS_KEY,
      JSON.stringify([
        { id: 'p1', authorPubkey: ME, kind: 1, content: 'gm  later', tags: [], publishAt: future - 7_200, scheduledAt: 1, failedAt: future - 7_100, error: 'relay said no' },
        { id: 'p2', authorPubkey: ME, kind: 1, content: 'still waiting', tags: [], publishAt: future, scheduledAt: 1 },
      ]),
    );
    mountApp('/');
    const dialog = await openAdvanced();
    await go(dialog, 'Data & History', 'Scheduled notes');
    const failed = (await within(dialog).findByText('gm later')).closest('li') as HTMLElement;
    expect(within(failed).getByText('Failed: relay said no')).toBeTruthy();
    const waiting = within(dialog).getByText('still waiting').closest('li') as HTMLElement;
    expect(within(waiting).queryByRole('button', { name: 'Retry' })).toBeNull();

    await act(async () => fireEvent.click(within(failed).getByRole('button', { name: 'Retry' })));
    await waitFor(() => expect(within(dialog).queryByText(/^Failed:/)).toBeNull());
    expect(readScheduledPosts().find((p) => p.id === 'p1')).toMatchObject({ id: 'p1', content: 'gm  later' });
    expect(readScheduledPosts().find((p) => p.id === 'p1')?.failedAt).toBeUndefined();

    await act(async () => fireEvent.click(within(waiting).getByRole('button', { name: 'Cancel' })));
    await waitFor(() => expect(within(dialog).queryByText('still waiting')).toBeNull());
    expect(readScheduledPosts().map((p) => p.id)).toEqual(['p1']);
  });
});

describe('saved-note recovery', () => {
  it('"Recover & republish" runs the saved notes\' own recovery: the legacy list joins the saved notes', async () => {
    await signInReturning();
    idbSetSync(STORAGE_KEYS.COLLAPSED_NOTES, JSON.stringify(['c'.repeat(64)]));
    mountApp('/');
    const dialog = await openAdvanced();
    await go(dialog, 'Data & History', 'Recover saved notes');
    const recover = await screen.findByRole('dialog', { name: 'Recover saved notes' });
    fireEvent.click(within(recover).getByRole('button', { name: 'Recover & republish' }));
    // No relay takes the list here (the extension user has no signer in this page): it stays on the device.
    await waitFor(() => expect(noticeStore.getNotices().some((n) => n.title === 'Recovery could not publish')).toBe(true), { timeout: 30_000 });
    expect(JSON.parse(idbGetSync(STORAGE_KEYS.BOOKMARK_IDS) ?? '[]')).toContain('c'.repeat(64));
  }, 40_000);
});

describe('relays and servers', () => {
  async function signedIn(): Promise<void> {
    await signInReturning();
    mountApp('/');
  }

  it.each([
    ['Relays', 'Relays', 'Your Relays (NIP-65)'],
    ['Blossom Servers', 'Blossom Servers', 'Blossom servers store encrypted backup files. Your servers are tried first, then fallbacks.'],
  ])('Settings → "Relays & Servers" → "%s" opens that screen; Back goes to the main menu', async (item, heading, line) => {
    await signedIn();
    const menu = await openMenu('Settings');
    fireEvent.keyDown(within(menu).getByRole('menuitem', { name: 'Relays & Servers' }), { key: 'ArrowRight' });
    const sub = await screen.findByRole('menu', { name: 'Relays & Servers' });
    fireEvent.click(within(sub).getByRole('menuitem', { name: item }));
    const dialog = await screen.findByRole('dialog', { name: 'Advanced' });
    expect(await within(dialog).findByRole('heading', { name: heading })).toBeTruthy();
    expect(within(dialog).getByText(line)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Back' }));
    expect(await within(dialog).findByRole('region', { name: 'Danger zone' })).toBeTruthy();
  });

  it('the main menu\'s "Connections" opens its screen, which leads to the relays', async () => {
    await signedIn();
    const dialog = await openAdvanced();
    const group = await within(dialog).findByRole('region', { name: 'Connections' });
    fireEvent.click(within(group).getByRole('button', { name: 'Connections' }));
    expect(await within(dialog).findByRole('heading', { name: 'Connections' })).toBeTruthy();
    expect(within(dialog).getByText('Where Sorvalines reads from and stores backups.')).toBeTruthy();
    const storage = within(dialog).getByRole('region', { name: 'Nostr & storage' });
    fireEvent.click(within(storage).getByRole('button', { name: /^Blossom servers/ }));
    expect(await within(dialog).findByRole('heading', { name: 'Blossom Servers' })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Back' }));
    fireEvent.click(await within(within(dialog).getByRole('region', { name: 'Connections' })).findByRole('button', { name: 'Connections' }));
    fireEvent.click(within(within(dialog).getByRole('region', { name: 'Nostr & storage' })).getByRole('button', { name: /^Relays/ }));
    expect(await within(dialog).findByRole('heading', { name: 'Relays' })).toBeTruthy();
    expect(within(dialog).getByText('Fallback Relays (always used)')).toBeTruthy();
  });
});
