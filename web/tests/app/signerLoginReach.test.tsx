// @vitest-environment jsdom
// Logging in with a remote signer from the login screen of the mounted
// application: once the login is in, the connection the screen asked the
// signer over is closed; the session keeps one connection of its own, and
// nothing is left unhandled.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { readLogins } from '../../src/auth/loginList';
import { startRemoteSigner, type TestRelay, type TestRemoteSigner } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';

let relay: TestRelay;
let signer: TestRemoteSigner;
const unhandled: unknown[] = [];
const onUnhandled = (reason: unknown) => unhandled.push(reason);

beforeAll(async () => {
  window.scrollTo = vi.fn() as never;
  relay = await relayAt('signer.relay.test');
  installNet(null);
  signer = await startRemoteSigner(relay.url);
  process.on('unhandledRejection', onUnhandled);
});
afterAll(async () => {
  process.off('unhandledRejection', onUnhandled);
  cleanup();
  signer.close();
  await closeNet();
});

describe('remote-signer login from the login screen', () => {
  it('a pasted "bunker://" link logs in; the screen’s connection to the signer is closed, the session keeps its own', { timeout: 120_000 }, async () => {
    render(<App queryClient={createQueryClient()} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Log in with signer (QR code / bunker)' }));
    fireEvent.change(await screen.findByPlaceholderText('bunker://... or nostrconnect://...'), {
      target: { value: signer.bunkerLink(['wss://signer.relay.test']) },
    });
    // "Go" is held while the screen's own link is still being set up (here: its relays cannot be reached).
    const go = screen.getByRole('button', { name: 'Go' }) as HTMLButtonElement;
    await waitFor(() => expect(go.disabled).toBe(false), { timeout: 30_000 });
    fireEvent.click(go);
    await waitFor(() => expect(readLogins().map((l) => l.pubkey)).toEqual([signer.userPubkey]), { timeout: 15_000 });
    // The session asks its signer who it is over its own connection.
    await waitFor(() => expect(signer.requests.filter((r) => r === 'get_public_key').length).toBeGreaterThanOrEqual(2), { timeout: 20_000 });
    // The signer's own socket and the session's: the login's connection is gone.
    await waitFor(() => expect(relay.connectionCount()).toBe(2), { timeout: 10_000 });
    expect(unhandled).toEqual([]);
  });
});
