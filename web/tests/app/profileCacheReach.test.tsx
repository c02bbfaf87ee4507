// @vitest-environment jsdom
// The profile cache screen as a user reaches it, after the app fetched
// profiles from a test relay: Settings → "Advanced…" → "Data & History" →
// "Profile Cache" counts the profiles fetched, and "Clear Cache" empties it.
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
// Loaded once here (transformed for the whole file); the test then loads the modules afresh as a page would.
import '../../src/app/App';
import { describe, expect, it, vi } from 'vitest';
import { relayForEveryHost } from '../relay/net';
import { openFollowsPicker, openPageAt, pageLoadSuite, seedStorage, signIn } from '../boards/page';
import { openAdvanced } from './mounted';

vi.setConfig({ testTimeout: 60_000 });
pageLoadSuite();

const value = (scope: HTMLElement, label: string) => within(scope).getByText(label).nextSibling?.textContent;

describe('profile cache screen', () => {
  it('counts the profiles the app fetched, and "Clear Cache" empties it after the confirmation', async () => {
    const me = generateSecretKey();
    const people = [generateSecretKey(), generateSecretKey()];
    const unnamed = getPublicKey(generateSecretKey());
    const now = Math.floor(Date.now() / 1000);
    const relay = await relayForEveryHost();
    relay.seed(
      finalizeEvent({ kind: 3, created_at: now - 100, content: '', tags: [...people.map((p) => ['p', getPublicKey(p)]), ['p', unnamed]] }, me),
      ...people.map((p, i) => finalizeEvent({ kind: 0, created_at: now - 100, content: JSON.stringify({ name: `Person ${i}` }), tags: [] }, p)),
    );
    signIn(getPublicKey(me));
    await seedStorage({}, getPublicKey(me));
    const { release } = await openPageAt('/');
    release();

    // The board editor's follows list fetches the follows' profiles.
    const picker = await openFollowsPicker();
    await within(picker).findByText('Person 1');
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(document.querySelector('[data-follows-picker]')).toBeNull());

    const dialog = await openAdvanced();
    fireEvent.click(await within(dialog).findByRole('button', { name: /^Data & History/ }));
    fireEvent.click(await within(dialog).findByRole('button', { name: /^Profile Cache/ }));
    const confirm = await screen.findByRole('alertdialog');
    fireEvent.click(within(confirm).getByRole('button', { name: 'Open' }));
    const stats = (await screen.findByText('Profile Cache Statistics')).parentElement?.parentElement as HTMLElement;
    // The two profiles found; the follow without one has nothing to cache.
    await waitFor(() => expect(value(stats, 'Total Profiles')).toBe('2'));
    expect(value(stats, 'Need Refresh')).toBe('0');
    expect(value(stats, 'Newest Cache')).toMatch(/^Just now/);

    fireEvent.click(within(stats).getByRole('button', { name: 'Clear Cache' }));
    const clear = await screen.findByRole('alertdialog');
    expect(within(clear).getByText(/This will permanently remove all cached profile data/)).toBeTruthy();
    fireEvent.click(within(clear).getByRole('button', { name: 'Clear Cache' }));
    await waitFor(() => expect(value(stats, 'Total Profiles')).toBe('0'));
    expect(value(stats, 'Oldest Cache')).toBe('NeverUnknown');
  });
});
