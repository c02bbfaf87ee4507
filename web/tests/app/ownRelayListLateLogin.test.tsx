// @vitest-environment jsdom
// The user's own relay list when the user logs in long after the page opened:
// it waits for that account's first cloud backup check as it does at start-up
// (the wait's own time limit runs from the login, not from the page's start).
import { fireEvent, render, screen } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { describe, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { everyRelayAt, expectOwnListAfterBackupCheck, extensionWaitingToDecrypt } from './mounted';

/** Longer than the backup wait's own limit. */
const LATER_MS = 180_000;

const sk = generateSecretKey();
const ME = getPublicKey(sk);
// Every relay the page asks is this one.
const relay = everyRelayAt('relay.damus.io');

describe('the own relay list after the backup check', () => {
  it('a login from the login page long after the page opened: read once that check has settled', { timeout: 120_000 }, async () => {
    const now = Math.floor(Date.now() / 1000);
    relay().seed(
      finalizeEvent({ kind: 30078, created_at: now - 60, tags: [['d', 'sorvaline:backup:auto']], content: 'sealed' }, sk),
      finalizeEvent({ kind: 10002, created_at: now - 30, tags: [['r', 'wss://mine.example/']], content: '' }, sk),
    );
    // The manifest's decryption waits for the user at the signer.
    const signer = extensionWaitingToDecrypt(sk, ME);
    render(<App queryClient={createQueryClient()} />);
    const extension = await screen.findByRole('button', { name: 'Log in with browser extension' });
    // The login page stayed open for minutes.
    const realNow = Date.now.bind(Date);
    vi.spyOn(Date, 'now').mockImplementation(() => realNow() + LATER_MS);
    fireEvent.click(extension);
    await screen.findByRole('button', { name: 'Settings' });

    await expectOwnListAfterBackupCheck(signer, now - 30);
  });
});
