// @vitest-environment jsdom
// Logging out from the account menu of the mounted application empties the
// caches the page holds in memory: the relay lists of other people (whose
// stored form, shared by the accounts of this device, keeps them) and the
// cards' caches.
import { cleanup, render, screen } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey, nip19 } from 'nostr-tools';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { logOutFromMenu } from './logout';
import { addOwnRepost, cardHeights, ownReactions, useOwnRepost } from '../../src/cards/card/caches';
import { peekWriteRelays, setWriteRelays } from '../../src/relay/relayCache';
import { RELAY_CACHE_KEY, relayStore } from '../../src/relay/store';
import { idbReady } from '../../src/storage';

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('in-memory caches at logout', () => {
  it('the relay lists and the card caches are emptied; the stored relay lists stay', { timeout: 120_000 }, async () => {
    const sk = generateSecretKey();
    const pubkey = getPublicKey(sk);
    await idbReady;
    localStorage.setItem(
      'sorvaline:login',
      JSON.stringify([{ id: `nsec:${pubkey}`, type: 'nsec', pubkey, createdAt: '', data: { nsec: nip19.nsecEncode(sk) } }]),
    );
    render(<App queryClient={createQueryClient()} />);
    await screen.findByRole('button', { name: 'Account menu' }, { timeout: 30_000 });

    const someone = 'd'.repeat(64);
    setWriteRelays(someone, ['wss://someone.example/']);
    cardHeights.set('note-1', 120);
    ownReactions.set('note-1', { emoji: '+' });
    const repost = finalizeEvent({ kind: 6, created_at: 1, tags: [['e', 'f'.repeat(64)]], content: '' }, sk);
    addOwnRepost('note-1', repost);
    expect(peekWriteRelays(someone)).toEqual(['wss://someone.example/']);

    await logOutFromMenu();

    expect(peekWriteRelays(someone)).toEqual([]);
    expect([cardHeights.size, ownReactions.size]).toEqual([0, 0]);
    let held: unknown = 'unread';
    function Probe() {
      held = useOwnRepost('note-1');
      return null;
    }
    render(<Probe />);
    expect(held).toBeNull();
    expect(JSON.parse(relayStore().get(RELAY_CACHE_KEY) ?? '{}').write?.[someone]).toEqual(['wss://someone.example/']);
  });
});
