// Logging out through the mounted app's account menu, up to the end of the
// logout: its reload. A test that ended at the cleared login list would leave
// the rest of the logout (the signed-out line, the pause, the reload) to run
// after the page's window is gone.
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { expect, vi } from 'vitest';
import { LOGOUT_SAFETY_MS } from '../../src/auth/accounts';
import { readLogins } from '../../src/auth/loginList';

export async function logOutFromMenu(): Promise<void> {
  const log = vi.spyOn(console, 'log');
  try {
    fireEvent.keyDown(await screen.findByRole('button', { name: 'Account menu' }, { timeout: 30_000 }), { key: 'Enter' });
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Log out' }, { timeout: 10_000 }));
    // The logout's own bound: its safety reload comes 20 s after it started.
    await waitFor(() => expect(readLogins()).toEqual([]), { timeout: LOGOUT_SAFETY_MS });
    await waitFor(
      () => expect(log.mock.calls.some(([line]) => String(line).startsWith('[reload] logout-or-switch'))).toBe(true),
      { timeout: LOGOUT_SAFETY_MS },
    );
  } finally {
    log.mockRestore();
  }
}
