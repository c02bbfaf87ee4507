// @vitest-environment jsdom
// Logging out from the account menu of the mounted application forgets the
// anonymous posting identity when the user chose "Delete all anonymous
// traces after every session", and keeps it otherwise: the hook is the one
// the application installs at start-up.
import { cleanup, render, waitFor } from '@testing-library/react';
import { generateSecretKey, getPublicKey, nip19 } from 'nostr-tools';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { logOutFromMenu } from './logout';
import { readKey, resetKeyMemory, storeKey } from '../../src/auth/keyStore';
import { ANON_IDS_KEY, ANON_SECRET_NAME } from '../../src/compose/store';
import { STORAGE_KEYS, idbGetSync, idbReady, idbSetSync } from '../../src/storage';

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

async function signedInWithAnonIdentity(retain: string): Promise<string> {
  const sk = generateSecretKey();
  const pubkey = getPublicKey(sk);
  await idbReady;
  idbSetSync('sorvaline:active-user-pubkey', pubkey);
  idbSetSync(STORAGE_KEYS.ANON_RETAIN, retain);
  idbSetSync(ANON_IDS_KEY, JSON.stringify({ pubkeys: ['a'.repeat(64)], eventIds: ['b'.repeat(64)] }));
  expect(await storeKey(ANON_SECRET_NAME, 'c'.repeat(64))).toBe(true);
  localStorage.setItem(
    'sorvaline:login',
    JSON.stringify([{ id: `nsec:${pubkey}`, type: 'nsec', pubkey, createdAt: '', data: { nsec: nip19.nsecEncode(sk) } }]),
  );
  return pubkey;
}

describe('anonymous traces at logout', () => {
  it.each([
    ['"Delete all anonymous traces after every session"', 'false', false],
    ['"Keep anonymous identity & activity between sessions"', 'true', true],
  ])('%s', { timeout: 120_000 }, async (_setting, retain, kept) => {
    await signedInWithAnonIdentity(retain);
    render(<App queryClient={createQueryClient()} />);
    await logOutFromMenu();
    await waitFor(async () => {
      resetKeyMemory();
      expect(await readKey(ANON_SECRET_NAME)).toBe(kept ? 'c'.repeat(64) : null);
    });
    expect(idbGetSync(ANON_IDS_KEY) !== null).toBe(kept);
  });
});
