// @vitest-environment jsdom
// The user's own relay list when the user logs in long after the page opened:
// it waits for that account's first cloud backup check as it does at start-up
// (the wait's own time limit runs from the login, not from the page's start).
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey, nip44, type EventTemplate } from 'nostr-tools';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { readRelayMetadata } from '../../src/relay/userRelays';
import type { TestRelay } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';

/** The first attempt of the own relay list read asks the pool within this budget. */
const OWN_LIST_FIRST_ATTEMPT_MS = 5_000;
/** Longer than the backup wait's own limit. */
const LATER_MS = 180_000;

const sk = generateSecretKey();
const ME = getPublicKey(sk);
let relay: TestRelay;

beforeAll(async () => {
  window.scrollTo = vi.fn() as never;
  relay = await relayAt('relay.damus.io');
  // Every relay the page asks is this one.
  installNet(relay);
});
afterAll(async () => {
  cleanup();
  await closeNet();
});

describe('the own relay list after the backup check', () => {
  it('a login from the login page long after the page opened: read once that check has settled', { timeout: 120_000 }, async () => {
    const now = Math.floor(Date.now() / 1000);
    relay.seed(
      finalizeEvent({ kind: 30078, created_at: now - 60, tags: [['d', 'sorvaline:backup:auto']], content: 'sealed' }, sk),
      finalizeEvent({ kind: 10002, created_at: now - 30, tags: [['r', 'wss://mine.example/']], content: '' }, sk),
    );
    let release: (err: Error) => void = () => {};
    let asked = 0;
    (window as { nostr?: unknown }).nostr = {
      getPublicKey: async () => ME,
      signEvent: async (t: EventTemplate) => finalizeEvent(t, sk),
      nip44: {
        encrypt: async (peer: string, text: string) => nip44.encrypt(text, nip44.getConversationKey(sk, peer)),
        // The manifest's decryption waits for the user at the signer.
        decrypt: () => {
          asked++;
          return new Promise<string>((_resolve, reject) => {
            release = reject;
          });
        },
      },
    };
    render(<App queryClient={createQueryClient()} />);
    const extension = await screen.findByRole('button', { name: 'Log in with browser extension' });
    // The login page stayed open for minutes.
    const realNow = Date.now.bind(Date);
    vi.spyOn(Date, 'now').mockImplementation(() => realNow() + LATER_MS);
    fireEvent.click(extension);
    await screen.findByRole('button', { name: 'Settings' });

    await waitFor(() => expect(asked).toBeGreaterThan(0), { timeout: 20_000 });
    await new Promise((r) => setTimeout(r, OWN_LIST_FIRST_ATTEMPT_MS));
    expect(readRelayMetadata().relays.map((r) => r.url)).not.toContain('wss://mine.example/');

    release(new Error('The user declined'));
    await waitFor(() => expect(readRelayMetadata()).toEqual({ relays: [{ url: 'wss://mine.example/', read: true, write: true }], updatedAt: now - 30 }), {
      timeout: 20_000,
    });
  });
});
