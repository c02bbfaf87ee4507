// @vitest-environment jsdom
// The end of onboarding as a new user meets it: the follow list reaches the
// target, the completion dialog, the profile step, then the preferences
// dialog whose emoji choice hands over to "Emoji Sets" after 150 ms.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../src/app/queryClient';
import { contactsKey } from '../../src/social';
import { STORAGE_KEYS, idbGetSync } from '../../src/storage';
import { ME, mountApp, mountedAppSuite, signInReturning } from './mounted';

mountedAppSuite();

describe('first-run preferences', () => {
  it('open after the profile step; their choices apply at once and the emoji step follows', async () => {
    await signInReturning();
    const client = createQueryClient();
    // The relays' answer: a new account that follows nobody yet.
    client.setQueryData(contactsKey(ME), []);
    mountApp('/', client);
    await screen.findByText('0/10', {}, { timeout: 10_000 });
    // Following the tenth person ends onboarding.
    act(() => client.setQueryData(contactsKey(ME), Array.from({ length: 10 }, (_, i) => String(i).repeat(64))));
    const completion = await screen.findByRole('dialog', { name: 'Good job — you completed onboarding! 🎉' });
    fireEvent.click(within(completion).getByRole('button', { name: 'Customize Profile' }));
    const editor = await screen.findByRole('dialog', { name: 'Customize Profile' });
    fireEvent.keyDown(editor, { key: 'Escape' });

    const prefs = await screen.findByRole('dialog', { name: 'One last thing — make it yours' });
    fireEvent.click(within(prefs).getByRole('radio', { name: 'Yes, auto-refresh' }));
    fireEvent.click(within(prefs).getByRole('radio', { name: 'Tag my posts' }));
    expect(idbGetSync(STORAGE_KEYS.AUTOFETCH)).toBe('true');
    expect(JSON.parse(idbGetSync(STORAGE_KEYS.APP_CONFIG) ?? '{}')).toMatchObject({ publishClientTag: true });
    expect(within(prefs).getByRole('button', { name: 'Done' })).toBeTruthy();
    fireEvent.click(within(prefs).getByRole('checkbox', { name: /Customize emoji packs next/ }));
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    try {
      fireEvent.click(within(prefs).getByRole('button', { name: 'Set up my emoji ->' }));
      await act(async () => vi.advanceTimersByTime(149));
      expect(screen.queryByRole('dialog', { name: 'Emoji Sets' })).toBeNull();
      await act(async () => vi.advanceTimersByTime(1));
    } finally {
      vi.useRealTimers();
    }
    await waitFor(() => expect(screen.getByRole('dialog', { name: 'Emoji Sets' })).toBeTruthy());
    expect(screen.queryByRole('dialog', { name: 'One last thing — make it yours' })).toBeNull();
  });
});
