// @vitest-environment jsdom
// A remote-signer session after a reload, in the mounted application: the
// client key comes from the page key store, and the identity check asks the
// signer itself who it is, so a signer that switched accounts is caught.
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { noticeStore } from '../../src/ui/notices';
import { createQueryClient } from '../../src/app/queryClient';
import { bunkerLogin } from '../../src/auth/nip46';
import { resetKeyMemory } from '../../src/auth/keyStore';
import { clearUserCache } from '../../src/auth/signers';
import { readLogins } from '../../src/auth/loginList';
import { IDENTITY_LOGOUT_DELAY_MS, SIGNER_CHANGED_TEXT } from '../../src/auth/identity';
import { startRemoteSigner, type TestRelay, type TestRemoteSigner } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';

let relay: TestRelay;
let signer: TestRemoteSigner;

beforeAll(async () => {
  window.scrollTo = vi.fn() as never;
  relay = await relayAt('signer.relay.test');
  installNet(null);
  signer = await startRemoteSigner(relay.url);
});
afterAll(async () => {
  cleanup();
  signer.close();
  await closeNet();
});

describe('identity check of a remote signer after a reload', () => {
  // The first mount of the whole application loads every chunk: give it time on a loaded machine.
  it('a signer now answering as another account gets the notice and the session logged out', { timeout: 120_000 }, async () => {
    await bunkerLogin(signer.bunkerLink(['wss://signer.relay.test']));
    expect(readLogins().map((l) => l.pubkey)).toEqual([signer.userPubkey]);
    // A reload: page memory and built users are gone; the client key stays in the key store.
    resetKeyMemory();
    clearUserCache();
    signer.switches.otherAccount = true;
    const asked = signer.requests.length;
    render(<App queryClient={createQueryClient()} />);
    await waitFor(
      () => expect(noticeStore.getNotices()).toContainEqual(expect.objectContaining({ title: 'Signer account changed', description: SIGNER_CHANGED_TEXT })),
      { timeout: 15_000 },
    );
    expect(signer.requests.slice(asked)).toContain('get_public_key');
    await waitFor(() => expect(readLogins()).toEqual([]), { timeout: IDENTITY_LOGOUT_DELAY_MS + 5_000 });
  });
});
