// @vitest-environment jsdom
// Muting from a person's profile page, the way a user does: the "Mute" button
// of the profile view, and a second mute made while the first one still waits
// at the extension for the user's signature. A mute shows once its list is
// written; from then on it stays shown while later mutes are written, and
// while a read of the list that began before it was written comes back.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey, nip19, type EventTemplate, type NostrEvent } from 'nostr-tools';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../src/app/queryClient';
import { MUTE_FRESH_MS, MUTE_READ_TIMEOUT_MS } from '../../src/social/contacts';
import { muteListKey, mutedKeysKey } from '../../src/social/useFollows';
import { peekWriteRelays } from '../../src/relay/relayCache';
import { readUserRelays } from '../../src/relay/userRelays';
import { ACTIVE_USER_KEY, BACKUP_CHECKED_LS_PREFIX, idbReady, idbSetSync } from '../../src/storage';
import { noticeStore } from '../../src/ui/notices';
import type { TestRelay } from '../rig';
import { relayAt } from '../relay/net';
import { everyRelayAt, mountApp, mountedAppSuite, openAdvanced, signIn } from './mounted';

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const B = 'b'.repeat(64);
const C = 'c'.repeat(64);
const D = 'd'.repeat(64);
const friendSk = generateSecretKey();
const FRIEND = getPublicKey(friendSk);
const relay = everyRelayAt('relay.damus.io');
mountedAppSuite();

/** An extension holding the user's key whose kind-10000 signatures wait for the user, in order. */
function extensionAskingForMuteLists(sk: Uint8Array, pk: string) {
  const waiting: Array<{ approve: () => void; decline: () => void }> = [];
  (window as unknown as { nostr: unknown }).nostr = {
    getPublicKey: async () => pk,
    signEvent: (t: EventTemplate) =>
      t.kind !== 10000
        ? Promise.resolve(finalizeEvent(t, sk))
        : new Promise((resolve, reject) => {
            waiting.push({ approve: () => resolve(finalizeEvent(t, sk)), decline: () => reject(new Error('The user declined')) });
          }),
  };
  return {
    /** Waits until the extension asks for a signature. */
    async asking() {
      await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
    },
    /** Answers the next signature the extension asks for, once it asks. */
    async next(answer: 'approve' | 'decline') {
      await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
      waiting.shift()?.[answer]();
    },
  };
}

const client = createQueryClient();

async function openProfile(key: string, pk: string, queryClient: ReturnType<typeof createQueryClient>): Promise<HTMLElement> {
  await idbReady;
  idbSetSync(ACTIVE_USER_KEY, pk);
  localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${pk}`, '1');
  signIn([pk]);
  mountApp(`/${nip19.npubEncode(key)}`, queryClient);
  return screen.findByRole('button', { name: 'Mute' });
}

/** Every label the button wears from now on. */
function labelsOf(button: HTMLElement): string[] {
  const seen: string[] = [];
  new MutationObserver(() => {
    if (seen.at(-1) !== button.textContent) seen.push(button.textContent ?? '');
  }).observe(button, { childList: true, characterData: true, subtree: true });
  return seen;
}

/** The mute lists the user sent, oldest first, as their public keys. */
const mutesSent = (pk: string) =>
  relay()
    .received.map((m) => m.message)
    .filter((m): m is ['EVENT', NostrEvent] => Array.isArray(m) && m[0] === 'EVENT' && (m[1] as NostrEvent).kind === 10000 && (m[1] as NostrEvent).pubkey === pk)
    .map(([, e]) => e.tags.filter((t) => t[0] === 'p').map((t) => t[1]));

describe('quick mutes from profile views', () => {
  it('a mute stays shown while a later mute is written', async () => {
    const extension = extensionAskingForMuteLists(sk, pk);
    const button = await openProfile(B, pk, client);
    const labels = labelsOf(button);
    fireEvent.click(button);
    // Another profile view mutes a second person while the first list waits for its signature.
    window.dispatchEvent(new CustomEvent('profile:mute', { detail: { pubkey: C } }));
    await extension.next('approve');
    await waitFor(() => expect(button.textContent).toBe('Unmute'));
    await extension.next('approve');
    await waitFor(() => expect(mutesSent(pk)).toEqual([[B], [B, C]]));
    await waitFor(() => expect(noticeStore.getNotices().at(-1)?.title).toBe('Muted'));
    // The page has read the muted keys out of the second list.
    const second = relay().events().find((e) => e.kind === 10000 && e.pubkey === pk);
    await waitFor(() => expect(client.getQueryData(mutedKeysKey(pk, second?.id ?? null))).toEqual([B, C]));
    await waitFor(() => expect(button.textContent).toBe('Unmute'));
    expect(labels).toEqual(['Unmute']);
  });
});

/** How many reads of the user's mute list `at` has been sent. */
const muteListReads = (at: TestRelay, pk: string) =>
  at.received.filter(
    ({ message: m }) => Array.isArray(m) && m[0] === 'REQ' && m.slice(2).some((f: { kinds?: number[]; authors?: string[] }) => f.kinds?.includes(10000) && f.authors?.includes(pk)),
  ).length;

describe('a mute written while the mute list is being read again', () => {
  // The relay the muted person reads from, quicker to answer than the user's own.
  let theirs: TestRelay | null = null;
  beforeAll(async () => {
    theirs = await relayAt('their-home.example');
  });

  it('stays shown when a read begun before it answers with the list before it', async () => {
    const userSk = generateSecretKey();
    const user = getPublicKey(userSk);
    const page = createQueryClient();
    const now = Math.floor(Date.now() / 1000);
    relay().seed(
      // The list the user had before: one person muted an hour ago.
      finalizeEvent({ kind: 10000, created_at: now - 3600, tags: [['p', D]], content: '' }, userSk),
      finalizeEvent({ kind: 10002, created_at: now - 3600, tags: [['r', 'wss://relay.damus.io']], content: '' }, userSk),
      // They follow the person they are about to mute, whose relay list is known.
      finalizeEvent({ kind: 3, created_at: now - 3600, tags: [['p', FRIEND]], content: '' }, userSk),
      finalizeEvent({ kind: 10002, created_at: now - 3600, tags: [['r', 'wss://their-home.example']], content: '' }, friendSk),
    );
    const extension = extensionAskingForMuteLists(userSk, user);
    const button = await openProfile(FRIEND, user, page);
    await waitFor(() => expect(page.getQueryState(muteListKey(user))?.status).toBe('success'));
    await waitFor(() => expect(readUserRelays().write).toEqual(['wss://relay.damus.io/']));
    await waitFor(() => expect(peekWriteRelays(FRIEND)).toEqual(['wss://their-home.example/']));
    const labels = labelsOf(button);
    const realNow = Date.now.bind(Date);
    try {
      // The user comes back once the list has gone stale and mutes; while the
      // extension asks for the signature they open "Muted users", which reads
      // the list again from their own relay, now slow to answer.
      vi.spyOn(Date, 'now').mockImplementation(() => realNow() + MUTE_FRESH_MS + 1_000);
      fireEvent.click(button);
      await extension.asking();
      const readsBefore = muteListReads(relay(), user);
      relay().switches.delayMs = MUTE_READ_TIMEOUT_MS / 4;
      const dialog = await openAdvanced();
      fireEvent.click(await within(dialog).findByRole('button', { name: /^Privacy & Network/ }));
      fireEvent.click(await within(dialog).findByRole('button', { name: /^Muted users/ }));
      await waitFor(() => expect(muteListReads(relay(), user)).toBeGreaterThan(readsBefore));
      await extension.next('approve');
      // The muted person's relay takes the new list first.
      await waitFor(() => expect(theirs?.events().filter((e) => e.kind === 10000).map((e) => e.tags)).toEqual([[['p', D], ['p', FRIEND]]]));
      await waitFor(() => expect(button.textContent).toBe('Unmute'));
      // The read sent before the list was written answers with the list before it.
      // It ends within its own time limit.
      await waitFor(() => expect(page.getQueryState(muteListKey(user))?.fetchStatus).toBe('idle'), { timeout: MUTE_READ_TIMEOUT_MS * 2 });
      const written = theirs?.events().find((e) => e.kind === 10000);
      await waitFor(() => expect(page.getQueryData(mutedKeysKey(user, written?.id ?? null))).toEqual([D, FRIEND]));
      expect(page.getQueryData(muteListKey(user))).toEqual(written);
      expect(button.textContent).toBe('Unmute');
      expect(labels).toEqual(['Unmute']);
      expect(within(dialog).getByTitle(FRIEND)).toBeTruthy();
    } finally {
      relay().switches.delayMs = 0;
      vi.restoreAllMocks();
    }
  });
});
