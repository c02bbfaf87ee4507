// @vitest-environment jsdom
// The user's own relay list in the mounted application is read from the
// relays only after the first cloud backup check has settled: while the check
// waits for the signer to decrypt the backup manifest, the stored list stays
// as it was; once the check has settled, the newer list from the relays is
// stored.
import { render, screen } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { describe, it } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { everyRelayAt, expectOwnListAfterBackupCheck, extensionWaitingToDecrypt, signIn } from './mounted';


const sk = generateSecretKey();
const ME = getPublicKey(sk);
// Every relay the page asks is this one.
const relay = everyRelayAt('relay.damus.io');

describe('the own relay list after the backup check', () => {
  it('is read once the check has settled, not while it waits for the signer', { timeout: 120_000 }, async () => {
    const now = Math.floor(Date.now() / 1000);
    relay().seed(
      finalizeEvent({ kind: 30078, created_at: now - 60, tags: [['d', 'sorvaline:backup:auto']], content: 'sealed' }, sk),
      finalizeEvent({ kind: 10002, created_at: now - 30, tags: [['r', 'wss://mine.example/']], content: '' }, sk),
    );
    // The manifest's decryption waits for the user at the signer.
    const signer = extensionWaitingToDecrypt(sk, ME);
    signIn([ME]);
    render(<App queryClient={createQueryClient()} />);
    await screen.findByRole('button', { name: 'Settings' });

    await expectOwnListAfterBackupCheck(signer, now - 30);
  });
});
