// @vitest-environment jsdom
// "Restart onboarding" in Settings → Advanced → Account & Security: hidden
// while onboarding runs, offered after it, in the mounted app.
import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createQueryClient } from '../../src/app/queryClient';
import { onboardedKey } from '../../src/discover/onboarding';
import { contactsKey } from '../../src/social';
import { STORAGE_KEYS, idbReady, idbRemoveSync } from '../../src/storage';
import { ME, mountApp, mountedAppSuite, openAdvanced, signInReturning } from './mounted';

mountedAppSuite();

async function go(dialog: HTMLElement, title: string): Promise<void> {
  fireEvent.click(await within(dialog).findByRole('button', { name: new RegExp(`^${title}`) }));
}

describe('restart onboarding', () => {
  it.each([
    ['while onboarding runs it is hidden', 0, false],
    ['after onboarding it is offered', 10, true],
  ])('%s', async (_name, follows, shown) => {
    await idbReady;
    // A new account on this device: nothing kept that would mark a returning user.
    for (const key of [STORAGE_KEYS.ONBOARDING_SKIPPED, STORAGE_KEYS.COLLAPSED_NOTES, STORAGE_KEYS.BOOKMARK_IDS, onboardedKey(ME)]) idbRemoveSync(key);
    await signInReturning();
    const client = createQueryClient();
    client.setQueryData(contactsKey(ME), Array.from({ length: follows }, (_, i) => String(i).repeat(64)));
    mountApp('/', client);
    if (follows === 0) await screen.findByText('0/10', {}, { timeout: 10_000 });
    const dialog = await openAdvanced();
    await go(dialog, 'Account & Security');
    await within(dialog).findByText('Signing, keys, and onboarding.');
    expect(within(dialog).queryByRole('button', { name: /^Restart onboarding/ }) !== null).toBe(shown);
  });
});
