// @vitest-environment jsdom
// The profile cache statistics: age texts as a table, and the screen over the
// stored summaries (statistics, clearing after the confirmation).
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { idbReady, idbSetSync } from '../../src/storage';
import { allSummaryPubkeys, removeAllProfileSummaries } from '../../src/storage/profileSummaries';
import { PROFILE_CACHE_PREFIX } from '../../src/storage/keys';
import { NostrProvider } from '../../src/relay/NostrProvider';
import { ProfileCacheStats } from '../../src/relay/ProfileCacheStats';
import { cacheAge, cacheDate } from '../../src/relay/profileCacheStats';
import { Confirm } from '../../src/settings/advanced/parts';

const H = 3_600_000;
const NOW = 1_800_000_000_000;

describe('cache age texts', () => {
  it.each([
    [null, 'Never'],
    [NOW, 'Just now'],
    [NOW - H + 1, 'Just now'],
    [NOW - H, '1h ago'],
    [NOW - 23 * H, '23h ago'],
    [NOW - 24 * H, '1d 0h ago'],
    [NOW - 50 * H - 1, '2d 2h ago'],
    [NOW + H, 'Just now'],
  ])('%s → %s', (time, text) => {
    expect(cacheAge(time, NOW)).toBe(text);
  });

  it('a missing date is "Unknown"; a present one is in the local format', () => {
    expect(cacheDate(null)).toBe('Unknown');
    expect(cacheDate(NOW)).toBe(new Date(NOW).toLocaleString());
  });
});

describe('ProfileCacheStats', () => {
  beforeEach(async () => {
    await idbReady;
    await removeAllProfileSummaries();
  });

  it('shows the counts and ages, and clears every summary only after the confirmation', async () => {
    const now = Date.now();
    const put = (pk: string, age: number) =>
      idbSetSync(`${PROFILE_CACHE_PREFIX}${pk}`, JSON.stringify({ pubkey: pk, name: pk, cached_at: now - age, refreshed_at: now - age }));
    put('a'.repeat(64), 31 * 24 * H);
    put('b'.repeat(64), 2 * H);
    put('c'.repeat(64), 0);
    render(
      <NostrProvider>
        <ProfileCacheStats Confirm={Confirm} />
      </NostrProvider>,
    );
    expect(screen.getByText('Persistent profile cache stores user metadata across sessions for instant loading.')).toBeTruthy();
    await waitFor(() => expect(screen.getByText('Total Profiles').nextSibling?.textContent).toBe('3'));
    expect(screen.getByText('Need Refresh').nextSibling?.textContent).toBe('1');
    expect(screen.getByText('Oldest Cache').nextSibling?.textContent).toMatch(/^31d 0h ago/);
    expect(screen.getByText('Newest Cache').nextSibling?.textContent).toMatch(/^Just now/);

    fireEvent.click(screen.getByRole('button', { name: 'Clear Cache' }));
    expect(await screen.findByText(/This will permanently remove all cached profile data/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(await allSummaryPubkeys()).toHaveLength(3);

    fireEvent.click(screen.getByRole('button', { name: 'Clear Cache' }));
    const dialog = await screen.findByRole('alertdialog');
    fireEvent.click(Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent === 'Clear Cache') as HTMLButtonElement);
    await waitFor(() => expect(screen.getByText('Total Profiles').nextSibling?.textContent).toBe('0'));
    expect(await allSummaryPubkeys()).toEqual([]);
    expect(screen.getByText('Oldest Cache').nextSibling?.textContent).toBe('NeverUnknown');
  });
});
