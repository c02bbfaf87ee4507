// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { NostrEvent } from '@nostrify/types';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';

const sk = generateSecretKey();
const pubkey = getPublicKey(sk);
const h = vi.hoisted(() => ({
  sign: vi.fn(),
  publish: vi.fn(),
  toast: vi.fn(),
  remove: vi.fn(),
}));

vi.mock('../../src/relay', async (original) => ({
  ...(await original<typeof import('../../src/relay')>()),
  useNostr: () => ({ user: { pubkey, signer: { signEvent: h.sign } }, pool: { event: h.publish } }),
  webviewUnprotected: async () => false,
}));
vi.mock('../../src/ui/notices', () => ({ toast: h.toast }));
vi.mock('../../src/auth/accounts', async (original) => ({
  ...(await original<typeof import('../../src/auth/accounts')>()),
  removeDeletedAccount: h.remove,
}));

const { DeleteAccountDialog } = await import('../../src/auth/AccountDeletion');

async function confirmBoth(): Promise<void> {
  render(<DeleteAccountDialog open onOpenChange={() => {}} />);
  expect(screen.getByText('This will publish deletion requests to Nostr relays for your:')).toBeTruthy();
  expect(screen.getByText('Dismissed notes sync (kind 35572)')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
  expect(screen.getByText('Are you absolutely sure?')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Yes, Delete Everything' }));
  await vi.waitFor(() => expect(h.toast).toHaveBeenCalled());
}

describe('account deletion dialog', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    h.sign.mockImplementation(async (t: Omit<NostrEvent, 'id' | 'pubkey' | 'sig'>) => finalizeEvent(t, sk));
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  it('a cancelled signing of the request to vanish ends it: nothing published, nothing wiped', async () => {
    h.sign.mockRejectedValueOnce(new Error('Signing cancelled by the user'));
    await confirmBoth();
    expect(h.toast).toHaveBeenCalledWith({ title: 'Vanish failed', description: 'Signing cancelled by the user', variant: 'destructive' });
    expect(h.sign).toHaveBeenCalledTimes(1);
    expect(h.publish).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.remove).not.toHaveBeenCalled();
  });

  it.each([
    ['every relay refused', () => Promise.reject(new AggregateError([new Error('no')])), 'Deletion requests reached no relay. Logging out...'],
    ['relays took them', () => Promise.resolve(), 'Deletion requests published to relays. Logging out...'],
  ])('%s: the notice says so and the local part follows 1.5 s later', async (_label, publish, text) => {
    h.publish.mockImplementation(publish);
    await confirmBoth();
    expect(h.publish).toHaveBeenCalledTimes(7);
    expect(h.toast).toHaveBeenCalledWith(expect.objectContaining({ title: 'Vanish requests sent', description: text }));
    await vi.advanceTimersByTimeAsync(1_400);
    expect(h.remove).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(h.remove).toHaveBeenCalledWith(pubkey);
  });
});
