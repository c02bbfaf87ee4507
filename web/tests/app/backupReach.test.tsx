// @vitest-environment jsdom
// The backup history as a signed-in user reaches it: the backup button's menu,
// "Backup & Restore", then naming and removing checkpoints.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { STORAGE_KEYS, idbGetSync, idbSetSync } from '../../src/storage';
import { choose, mountApp, mountedAppSuite, openMenu, signInReturning } from './mounted';

mountedAppSuite();

const checkpoint = (n: number) => ({
  eventId: String(n).repeat(64).slice(0, 64),
  dTag: 'sorvaline:backup:auto',
  timestamp: 1_700_000_000 + n * 3_600,
  blossomUrl: `https://blossom.example/${n}`,
  wrappedKey: 'k',
  signerMethod: 'nip44',
  stats: { sorvalines: n, savedForLater: 0, dismissed: 0 },
});

describe('backup history', () => {
  it('a checkpoint can be named and another removed', async () => {
    // A device this account already owns, whose backup was checked in an earlier session.
    await signInReturning();
    idbSetSync(STORAGE_KEYS.REMOTE_CHECKPOINTS, JSON.stringify([checkpoint(2), checkpoint(1)]));
    mountApp('/');
    choose(await openMenu('Backup & Restore'), 'Backup & Restore');
    const dialog = await screen.findByRole('dialog', { name: 'Backup & Restore' });
    await within(dialog).findByText(/latest$/);
    const rows = () => within(dialog).getAllByRole('button', { name: 'Rename' });
    expect(rows()).toHaveLength(2);

    fireEvent.click(rows()[1]!);
    fireEvent.change(within(dialog).getByLabelText('Checkpoint name'), { target: { value: '  Before the cleanup ' } });
    fireEvent.keyDown(within(dialog).getByLabelText('Checkpoint name'), { key: 'Enter' });
    await waitFor(() => expect(dialog.textContent).toContain('Before the cleanup · '));
    const stored = () => JSON.parse(idbGetSync(STORAGE_KEYS.REMOTE_CHECKPOINTS) ?? '[]') as Array<{ eventId: string; name?: string }>;
    expect(stored().map((c) => c.name ?? null)).toEqual([null, 'Before the cleanup']);

    await act(async () => fireEvent.click(within(dialog).getAllByRole('button', { name: 'Delete' })[0]!));
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(stored().map((c) => c.name)).toEqual(['Before the cleanup']);
  });
});
