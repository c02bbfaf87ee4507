// @vitest-environment jsdom
// Profiles as a user meets them on a profile page: a name seen just before
// the page closed is a former name after a reload, and a profile whose relays
// did not answer at first shows once the look-up's retry reaches them.
import { finalizeEvent, generateSecretKey, getPublicKey, nip19 } from 'nostr-tools';
import { cleanup, screen } from '@testing-library/react';
// Loaded once here (transformed for the whole file); the test then loads the modules afresh as a page would.
import '../../src/app/App';
import { describe, expect, it, vi } from 'vitest';
import { relayForEveryHost } from '../relay/net';
import { closePageRelays, openPageAt, pageLoadSuite, seedStorage } from '../boards/page';
import { PROFILE_LOOKUP_TIMEOUT_MS } from '../../src/relay/profileLookup';

vi.setConfig({ testTimeout: 60_000 });
pageLoadSuite();

const deleteDb = (name: string) =>
  new Promise<void>((resolve, reject) => {
    const req = indexedDB.deleteDatabase(name);
    req.onsuccess = () => resolve();
    req.onerror = () => reject(req.error);
  });

describe('profile page', () => {
  it('a name seen just before the page closed is a former name after the reload', async () => {
    const person = generateSecretKey();
    const now = Math.floor(Date.now() / 1000);
    const relay = await relayForEveryHost();
    relay.seed(finalizeEvent({ kind: 0, created_at: now - 100, content: JSON.stringify({ name: 'Old Name' }), tags: [] }, person));
    await seedStorage({});
    const path = `/${nip19.npubEncode(getPublicKey(person))}`;

    const first = await openPageAt(path);
    first.release();
    expect((await screen.findAllByText('Old Name')).length).toBeGreaterThan(0);
    // The page goes at once, before the name history's own write is due.
    window.dispatchEvent(new Event('pagehide'));
    await first.storage.idbSettled();
    cleanup();
    closePageRelays();

    relay.seed(finalizeEvent({ kind: 0, created_at: now, content: JSON.stringify({ name: 'New Name' }), tags: [] }, person));
    // The cached profile is gone (as after 48 hours), so the next page asks the relay again.
    await deleteDb('sorvaline-cache');
    const second = await openPageAt(path);
    second.release();
    expect((await screen.findAllByText('New Name')).length).toBeGreaterThan(0);
    expect(await screen.findByText('Formerly known as Old Name')).toBeTruthy();
  });

  it('a profile no relay answered at first shows once the retry reaches the relay', async () => {
    const person = generateSecretKey();
    const relay = await relayForEveryHost();
    relay.seed(finalizeEvent({ kind: 0, created_at: Math.floor(Date.now() / 1000), content: JSON.stringify({ name: 'Late Answer' }), tags: [] }, person));
    relay.switches.silent = true;
    await seedStorage({});
    const page = await openPageAt(`/${nip19.npubEncode(getPublicKey(person))}`);
    page.release();
    const asked = () =>
      relay.received.some((r) => Array.isArray(r.message) && r.message[0] === 'REQ' && JSON.stringify(r.message).includes('"kinds":[0]'));
    await vi.waitFor(() => expect(asked()).toBe(true), { timeout: 10_000 });
    // The first look-up runs out its time with no answer; the relay is back for the retry.
    await new Promise((resolve) => setTimeout(resolve, PROFILE_LOOKUP_TIMEOUT_MS));
    relay.switches.silent = false;
    expect((await screen.findAllByText('Late Answer', undefined, { timeout: 15_000 })).length).toBeGreaterThan(0);
  });
});
