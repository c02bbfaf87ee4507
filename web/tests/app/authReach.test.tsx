// @vitest-environment jsdom
// Relay authentication in the mounted application, signed in with a browser
// extension: a default relay that asks for AUTH gets the session's account,
// and nothing when the extension signs as another account.
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey, type EventTemplate } from 'nostr-tools';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import type { TestRelay } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';
import { signIn } from './mounted';

const sessionKey = generateSecretKey();
const ME = getPublicKey(sessionKey);
let relay: TestRelay;

beforeAll(async () => {
  window.scrollTo = vi.fn() as never;
  relay = await relayAt('relay.damus.io', { switches: { requireAuth: true } });
  installNet(null);
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  delete (window as { nostr?: unknown }).nostr;
});
afterAll(() => closeNet());

describe('relay authentication of a signed-in user', () => {
  it.each([
    ['signs as the session’s account: the relay knows the user', sessionKey, [ME]],
    ['signs as another account: the relay gets no answer', generateSecretKey(), []],
  ])('an extension that %s', { timeout: 120_000 }, async (_name, signingKey, authed) => {
    // Each case starts on fresh sockets (the page's pool outlives a mount).
    relay.dropAll();
    await waitFor(() => expect(relay.connectionCount()).toBe(0));
    relay.reset();
    relay.switches.requireAuth = true;
    const signed: string[] = [];
    (window as { nostr?: unknown }).nostr = {
      getPublicKey: async () => ME,
      signEvent: async (t: EventTemplate) => {
        const e = finalizeEvent(t, signingKey);
        if (e.kind === 22242) signed.push(e.pubkey);
        return e;
      },
    };
    signIn([ME]);
    render(<App queryClient={createQueryClient()} />);
    await screen.findByRole('button', { name: 'Settings' });
    // The app's reads reach the relay, which asks for AUTH; the extension is asked to sign the answer.
    await waitFor(() => expect(signed.length).toBeGreaterThan(0), { timeout: 20_000 });
    await waitFor(() => expect(relay.authed()).toEqual(authed));
    const answers = relay.received.filter((r) => Array.isArray(r.message) && r.message[0] === 'AUTH');
    expect(answers.map((r) => ((r.message as unknown[])[1] as { pubkey: string }).pubkey)).toEqual(authed.length ? expect.arrayContaining(authed) : []);
  });
});
