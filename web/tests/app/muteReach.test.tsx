// @vitest-environment jsdom
// Muting from a person's profile page, the way a user does: the "Mute" button
// of the profile view, and a second mute made while the first one still waits
// at the extension for the user's signature. A mute shows once its list is
// written; from then on it stays shown while later mutes are written.
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey, nip19, type EventTemplate, type NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import { createQueryClient } from '../../src/app/queryClient';
import { mutedKeysKey } from '../../src/social/useFollows';
import { ACTIVE_USER_KEY, BACKUP_CHECKED_LS_PREFIX, idbReady, idbSetSync } from '../../src/storage';
import { noticeStore } from '../../src/ui/notices';
import { everyRelayAt, mountApp, mountedAppSuite, signIn } from './mounted';

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const B = 'b'.repeat(64);
const C = 'c'.repeat(64);
const relay = everyRelayAt('relay.damus.io');
mountedAppSuite();

/** An extension holding the user's key whose kind-10000 signatures wait for the user, in order. */
function extensionAskingForMuteLists() {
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
    /** Answers the next signature the extension asks for, once it asks. */
    async next(answer: 'approve' | 'decline') {
      await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
      waiting.shift()?.[answer]();
    },
  };
}

const client = createQueryClient();

async function openProfile(key: string): Promise<HTMLElement> {
  await idbReady;
  idbSetSync(ACTIVE_USER_KEY, pk);
  localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${pk}`, '1');
  signIn([pk]);
  mountApp(`/${nip19.npubEncode(key)}`, client);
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
const mutesSent = () =>
  relay()
    .received.map((m) => m.message)
    .filter((m): m is ['EVENT', NostrEvent] => Array.isArray(m) && m[0] === 'EVENT' && (m[1] as NostrEvent).kind === 10000)
    .map(([, e]) => e.tags.filter((t) => t[0] === 'p').map((t) => t[1]));

describe('quick mutes from profile views', () => {
  it('a mute stays shown while a later mute is written', async () => {
    const extension = extensionAskingForMuteLists();
    const button = await openProfile(B);
    const labels = labelsOf(button);
    fireEvent.click(button);
    // Another profile view mutes a second person while the first list waits for its signature.
    window.dispatchEvent(new CustomEvent('profile:mute', { detail: { pubkey: C } }));
    await extension.next('approve');
    await waitFor(() => expect(button.textContent).toBe('Unmute'));
    await extension.next('approve');
    await waitFor(() => expect(mutesSent()).toEqual([[B], [B, C]]));
    await waitFor(() => expect(noticeStore.getNotices().at(-1)?.title).toBe('Muted'));
    // The page has read the muted keys out of the second list.
    const second = relay().events().find((e) => e.kind === 10000 && e.pubkey === pk);
    await waitFor(() => expect(client.getQueryData(mutedKeysKey(pk, second?.id ?? null))).toEqual([B, C]));
    await waitFor(() => expect(button.textContent).toBe('Unmute'));
    expect(labels).toEqual(['Unmute']);
  });
});
