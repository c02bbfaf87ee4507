// @vitest-environment jsdom
// "Data & History", "Blossom Servers" and the danger zone as the user meets
// them: what shows, what each confirmation asks, what is stored and said.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { NostrProvider } from '../../src/relay';
import { noticeStore } from '../../src/ui/notices';
import { idbGetSync, idbReady, idbSetSync, STORAGE_KEYS } from '../../src/storage';
import { DataScreen } from '../../src/settings/advanced/DataScreens';
import { BlossomScreen } from '../../src/settings/advanced/ConnectionScreens';
import { DangerZone } from '../../src/settings/advanced/DangerZone';
import { FALLBACK_BLOSSOM_SERVERS } from '../../src/settings/blossom';
import { OPEN_ADVANCED_EVENT, SettingsMenu } from '../../src/settings';
import { AppConfigProvider } from '../../src/storage/ConfigProvider';

const K = STORAGE_KEYS;

function withRelayLayer(children: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return (
    <QueryClientProvider client={client}>
      <NostrProvider>{children}</NostrProvider>
    </QueryClientProvider>
  );
}

function lastNotice() {
  const all = noticeStore.getNotices();
  return all[all.length - 1];
}

const storedServers = (): unknown => JSON.parse(idbGetSync(K.BLOSSOM_SERVERS) ?? 'null');

beforeEach(async () => {
  await idbReady;
  idbSetSync(K.BLOSSOM_SERVERS, JSON.stringify([]));
  idbSetSync(K.BLOSSOM_BLOB_REJECTS, JSON.stringify({}));
});
afterEach(() => {
  cleanup();
});

describe('Data & History', () => {
  it.each([
    [0, null],
    [1, 'This will restore 1 dismissed note to your feed. They will reappear in their original positions.'],
    [3, 'This will restore 3 dismissed notes to your feed. They will reappear in their original positions.'],
  ])('with %d dismissed notes', async (n, confirmText) => {
    const onClearDismissed = vi.fn();
    render(withRelayLayer(<DataScreen onBack={() => {}} openScheduled={() => {}} dismissedCount={n} closeDialog={() => {}} onClearDismissed={onClearDismissed} />));
    // No one is signed in: the own-notes entry never shows.
    expect(screen.queryByRole('button', { name: /Bring back only my own notes/ })).toBeNull();
    if (confirmText === null) {
      expect(screen.queryByRole('button', { name: /Bring back dismissed/ })).toBeNull();
      return;
    }
    fireEvent.click(screen.getByRole('button', { name: new RegExp(`Bring back dismissed \\(${n}\\)`) }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Bring back dismissed notes?' });
    expect(within(dialog).getByText(confirmText)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Restore notes' }));
    expect(onClearDismissed).toHaveBeenCalledTimes(1);
  });

  it('clearing fetched notes asks first, then closes the dialog and clears', async () => {
    const onClear = vi.fn();
    const close = vi.fn();
    render(withRelayLayer(<DataScreen onBack={() => {}} openScheduled={() => {}} closeDialog={close} onClearFetchedNotes={onClear} />));
    fireEvent.click(screen.getByRole('button', { name: /Clear all fetched notes/ }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Clear all fetched notes?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(onClear).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /Clear all fetched notes/ }));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Clear fetched notes' }));
    expect(close).toHaveBeenCalledTimes(1);
    expect(onClear).toHaveBeenCalledTimes(1);
  });

  it('recovering saved notes without the saved-notes layer says so and keeps the dialog open', async () => {
    render(withRelayLayer(<DataScreen onBack={() => {}} openScheduled={() => {}} closeDialog={() => {}} />));
    fireEvent.click(screen.getByRole('button', { name: /Recover saved notes/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Recover saved notes' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Recover & republish' }));
    await waitFor(() => expect(lastNotice()).toMatchObject({ title: 'Recovery failed', description: 'Saved notes are not loaded yet.', variant: 'destructive' }));
    expect(screen.getByRole('dialog', { name: 'Recover saved notes' })).toBeTruthy();
  });
});

describe('Blossom servers', () => {
  it.each([
    ['a bare name gets https:// and a trailing slash', 'media.example.com', 'Server added', ['https://media.example.com/']],
    ['a fallback server is already in the list', 'blossom.primal.net', 'Server already in list', []],
    ['an http address is refused', 'http://media.example.com', 'Invalid URL', []],
  ])('adding: %s', async (_n, typed, title, own) => {
    render(<BlossomScreen onBack={() => {}} />);
    fireEvent.change(screen.getByLabelText('Server address'), { target: { value: typed } });
    fireEvent.keyDown(screen.getByLabelText('Server address'), { key: 'Enter' });
    await waitFor(() => expect(lastNotice()?.title).toBe(title));
    const want = own.length ? [...own, ...FALLBACK_BLOSSOM_SERVERS] : [];
    expect(storedServers()).toEqual(want);
    expect(screen.queryByText('No custom servers. Add one below or use the defaults.') === null).toBe(own.length > 0);
  });

  it('switching "Include" off stores your servers only; on again adds the fallbacks', () => {
    idbSetSync(K.BLOSSOM_SERVERS, JSON.stringify(['https://mine.example/', ...FALLBACK_BLOSSOM_SERVERS]));
    render(<BlossomScreen onBack={() => {}} />);
    expect(screen.getByText('#1')).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Include' }));
    expect(storedServers()).toEqual(['https://mine.example/']);
    expect(screen.getAllByRole('button', { name: 'Test server' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('switch', { name: 'Include' }));
    expect(storedServers()).toEqual(['https://mine.example/', ...FALLBACK_BLOSSOM_SERVERS]);
  });

  it.each([
    [401, 'ok'],
    [405, 'ok'],
    [404, 'reachable'],
    [null, 'error'],
  ])('a test answered %s shows %s', async (status, label) => {
    idbSetSync(K.BLOSSOM_SERVERS, JSON.stringify(['https://mine.example/']));
    const fetcher = vi.fn(async () => {
      if (status === null) throw new TypeError('fetch failed');
      return new Response(null, { status });
    });
    render(<BlossomScreen onBack={() => {}} fetcher={fetcher as unknown as typeof fetch} />);
    const row = screen.getByText('https://mine.example/').closest('li') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Test server' }));
    await waitFor(() => expect(within(row).getByLabelText(label)).toBeTruthy());
    expect(fetcher).toHaveBeenCalledWith('https://mine.example/upload', expect.objectContaining({ method: 'HEAD' }));
  });

  it('servers that refused backups: the notice, re-enable, and remove (own servers only)', async () => {
    idbSetSync(K.BLOSSOM_SERVERS, JSON.stringify(['https://mine.example/', ...FALLBACK_BLOSSOM_SERVERS]));
    idbSetSync(K.BLOSSOM_BLOB_REJECTS, JSON.stringify({ 'https://mine.example/': 1, 'https://blossom.band/': 2 }));
    render(<BlossomScreen onBack={() => {}} />);
    expect(screen.getByText(/These servers rejected Sorvalines backups/)).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Re-enable' })).toHaveLength(2);
    expect(screen.getAllByRole('button', { name: 'Remove' })).toHaveLength(1);
    expect(screen.getAllByLabelText('rejected backups').length).toBeGreaterThanOrEqual(2);

    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(lastNotice()).toMatchObject({ title: 'Server removed' });
    expect(storedServers()).toEqual([...FALLBACK_BLOSSOM_SERVERS]);
    expect(JSON.parse(idbGetSync(K.BLOSSOM_BLOB_REJECTS) ?? '{}')).toEqual({ 'https://blossom.band/': 2 });

    fireEvent.click(screen.getByRole('button', { name: 'Re-enable' }));
    expect(lastNotice()).toMatchObject({ title: 'Server re-enabled', description: 'It will be retried on the next backup.' });
    expect(JSON.parse(idbGetSync(K.BLOSSOM_BLOB_REJECTS) ?? '{}')).toEqual({});
    expect(screen.queryByText(/These servers rejected Sorvalines backups/)).toBeNull();
  });

  it('offers Backup & Restore only when the host can open it', () => {
    const open = vi.fn();
    const { rerender } = render(<BlossomScreen onBack={() => {}} />);
    expect(screen.queryByRole('button', { name: 'Backup & Restore' })).toBeNull();
    rerender(<BlossomScreen onBack={() => {}} onOpenBackup={open} />);
    fireEvent.click(screen.getByRole('button', { name: 'Backup & Restore' }));
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe('the client tag switch', () => {
  const relays = [{ url: 'wss://relay.mine.example/', read: true, write: true }];
  it.each([
    ['a valid configuration', { theme: 'dark', relayMetadata: { relays, updatedAt: 5 } }, { theme: 'dark', relayMetadata: { relays, updatedAt: 5 } }],
    // One bad member is replaced on its own: the relay list stays.
    ['an unknown theme', { theme: 'blue', relayMetadata: { relays, updatedAt: 5 } }, { relayMetadata: { relays, updatedAt: 5 } }],
    ['a member of a newer version', { relayMetadata: { relays, updatedAt: 5 }, later: 1 }, { relayMetadata: { relays, updatedAt: 5 }, later: 1 }],
  ])('over %s rewrites only the flag', async (_name, stored, kept) => {
    idbSetSync(K.APP_CONFIG, JSON.stringify(stored));
    render(withRelayLayer(<AppConfigProvider><SettingsMenu /></AppConfigProvider>));
    act(() => {
      window.dispatchEvent(new CustomEvent(OPEN_ADVANCED_EVENT, { detail: { section: 'privacy' } }));
    });
    fireEvent.click(await screen.findByRole('button', { name: /Client tag/ }, { timeout: 10_000 }));
    fireEvent.click(within(await screen.findByRole('alertdialog', { name: 'Enable client tag?' })).getByRole('button', { name: 'Enable' }));
    await waitFor(() => expect(JSON.parse(idbGetSync(K.APP_CONFIG) ?? '{}')).toEqual({ ...kept, publishClientTag: true }));
  });
});

describe('danger zone', () => {
  it('deleting asks, then closes the settings and opens the deletion dialog', async () => {
    const order: string[] = [];
    render(<DangerZone onBack={() => {}} closeDialog={() => order.push('close')} onDeleteAccount={() => order.push('delete')} />);
    fireEvent.click(screen.getByRole('button', { name: 'Delete Account' }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Delete your account?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete account' }));
    expect(order).toEqual(['close', 'delete']);
  });

  it('from the settings menu, confirming closes the Advanced dialog and opens "Delete Account"', async () => {
    render(withRelayLayer(<AppConfigProvider><SettingsMenu /></AppConfigProvider>));
    act(() => {
      window.dispatchEvent(new CustomEvent(OPEN_ADVANCED_EVENT, { detail: { section: 'danger' } }));
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Delete Account' }, { timeout: 10_000 }));
    fireEvent.click(within(await screen.findByRole('alertdialog', { name: 'Delete your account?' })).getByRole('button', { name: 'Delete account' }));
    expect(await screen.findByRole('dialog', { name: 'Delete Account' })).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Advanced' })).toBeNull();
  });

  it.each([
    ['succeeds', async () => ({ ok: true })],
    ['fails', async () => Promise.reject(new Error('disk busy'))],
  ])('a wipe that %s still goes home', async (_n, wipe) => {
    const home = vi.fn();
    render(<DangerZone onBack={() => {}} closeDialog={() => {}} wipe={wipe as never} navigateHome={home} />);
    fireEvent.click(screen.getByRole('button', { name: 'Wipe local data now' }));
    fireEvent.click(within(await screen.findByRole('alertdialog', { name: 'Erase everything on this device?' })).getByRole('button', { name: 'Wipe now' }));
    await waitFor(() => expect(home).toHaveBeenCalledTimes(1));
  });
});
