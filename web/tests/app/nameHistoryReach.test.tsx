// @vitest-environment jsdom
// The name history as a user meets it: a profile seen under one name, the
// page closed, then seen again under a new name after a reload, shows
// "Formerly known as" the first one.
import { finalizeEvent, generateSecretKey, getPublicKey, nip19 } from 'nostr-tools';
import { cleanup, configure, screen } from '@testing-library/react';
// Loaded once here (transformed for the whole file); the test then loads the modules afresh as a page would.
import '../../src/app/App';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startTestRelay } from '../rig';
import { closeNet, installNet } from '../relay/net';
import { closePageRelays, openPageAt, seedStorage } from '../boards/page';

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 60_000 });

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
});
afterEach(async () => {
  cleanup();
  closePageRelays();
  await closeNet();
});

const deleteDb = (name: string) =>
  new Promise<void>((resolve, reject) => {
    const req = indexedDB.deleteDatabase(name);
    req.onsuccess = () => resolve();
    req.onerror = () => reject(req.error);
  });

describe('name history', () => {
  it('a name seen just before the page closed is a former name after the reload', async () => {
    const person = generateSecretKey();
    const now = Math.floor(Date.now() / 1000);
    const relay = await startTestRelay();
    installNet(relay);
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
});
