// @vitest-environment jsdom
// Media on a note card as a signed-in user meets it, in the mounted app: the
// mirrors of a failed image come from the user's media servers.
import { cleanup, fireEvent, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { finalizeEvent, generateSecretKey, nip19 } from 'nostr-tools';
import { createQueryClient } from '../../src/app/queryClient';
import { eventQueryKey } from '../../src/app/nip19Route';
import { BUILT_IN_MEDIA_SERVERS } from '../../src/cards';
import { ACTIVE_USER_KEY, BACKUP_CHECKED_LS_PREFIX, STORAGE_KEYS, idbReady, idbRemoveSync, idbSetSync } from '../../src/storage';
import { ME, mountApp, signIn } from './mounted';

// The whole app mounts in each test: on a busy machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

const HASH = 'c'.repeat(64);
const IMAGE = `https://cdn.gone-host.com/${HASH}.png`;

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  idbRemoveSync(STORAGE_KEYS.BLOSSOM_SERVERS);
});

/** Opens the page of a note holding `content` (its event already fetched). */
async function openNote(content: string): Promise<void> {
  await idbReady;
  idbSetSync(ACTIVE_USER_KEY, ME);
  localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${ME}`, '1');
  signIn();
  const note = finalizeEvent({ kind: 1, created_at: Math.floor(Date.now() / 1000) - 60, tags: [], content }, generateSecretKey());
  const client = createQueryClient();
  client.setQueryData(eventQueryKey(note.id, []), note);
  mountApp(`/${nip19.noteEncode(note.id)}`, client);
}

/** The note's image (decorative: no alt text, so no image role). */
const noteImage = () => document.querySelector<HTMLImageElement>('[data-note-content] img');

describe('media servers', () => {
  it.each([
    ['the user’s own server', ['https://media.mine-server.com/'], `https://media.mine-server.com/${HASH}.png`],
    ['the first built-in server when the user has none', null, `${BUILT_IN_MEDIA_SERVERS[0]}${HASH}.png`],
  ])('a failed image with a content hash loads from %s', async (_name, servers, mirror) => {
    if (servers) idbSetSync(STORAGE_KEYS.BLOSSOM_SERVERS, JSON.stringify(servers));
    await openNote(`look ${IMAGE}`);
    const image = await waitFor(() => {
      const img = noteImage();
      expect(img?.getAttribute('src')).toBe(IMAGE);
      return img as HTMLImageElement;
    });
    fireEvent.error(image);
    await waitFor(() => expect(noteImage()?.getAttribute('src')).toBe(mirror));
  });
});
