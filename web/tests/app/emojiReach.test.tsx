// @vitest-environment jsdom
// Settings → "Emoji Sets" as a signed-in user meets it: the favourites card
// and view from the favourites store, and a new set's upload going to the
// user's media server (a Blossom stub) signed by the user's extension.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { finalizeEvent, generateSecretKey, getPublicKey, type EventTemplate } from 'nostr-tools';
import { ACTIVE_USER_KEY, BACKUP_CHECKED_LS_PREFIX, STORAGE_KEYS, idbReady, idbSetSync } from '../../src/storage';
import { File as NodeFile } from 'node:buffer';
import { fetchToBlossomStub, startBlossomStub, type BlossomStub } from '../rig';
import { choose, mountApp, openMenu, signIn } from './mounted';

const sk = generateSecretKey();
const pk = getPublicKey(sk);
let stub: BlossomStub;
const realFetch = globalThis.fetch;

// The whole app mounts in each test: on a busy machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  window.scrollTo = vi.fn() as never;
  stub = await startBlossomStub();
  // The media server's name resolves to the stub (as a hosts entry would).
  const toStub = fetchToBlossomStub(stub, realFetch);
  globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(input instanceof Request ? input.url : String(input));
    return url.hostname === 'media.test' ? toStub(input, init) : realFetch(input, init);
  }) as typeof fetch;
  // A NIP-07 extension holding the user's key.
  (window as unknown as { nostr: unknown }).nostr = {
    getPublicKey: async () => pk,
    signEvent: async (t: EventTemplate) => finalizeEvent(t, sk),
  };
});

afterAll(async () => {
  globalThis.fetch = realFetch;
  await stub.close();
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});

async function openEmojiSets(): Promise<HTMLElement> {
  await idbReady;
  idbSetSync(ACTIVE_USER_KEY, pk);
  localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${pk}`, '1');
  signIn([pk]);
  mountApp('/');
  choose(await openMenu('Settings'), 'Emoji Sets');
  return screen.findByRole('dialog', { name: 'Emoji Sets' });
}

describe('emoji sets', () => {
  it('the favourites card shows the count and the first five; the view the top 32', async () => {
    const uses: Record<string, number> = {};
    const emoji = [...'😀😁😂🤣😊😍😘😎🤔😐😮😢😭😡🥳😴👍👎👏🙏👋👌🤙💪✊🤝❤️🧡💛💚💙💜🔥✨⚡💯'];
    emoji.forEach((e, i) => (uses[e] = 100 - i));
    localStorage.setItem('sorvaline:emoji-favorites', JSON.stringify(uses));
    const dialog = await openEmojiSets();
    const card = await within(dialog).findByRole('button', { name: /Favorites/ }, { timeout: 10_000 });
    expect(card.textContent).toContain(`${emoji.length} frequently used`);
    expect(card.textContent).toContain(emoji.slice(0, 5).join(' '));
    fireEvent.click(card);
    const top = await within(dialog).findByRole('region', { name: 'Top used' });
    expect(within(top).getByText('Top used (32)')).toBeTruthy();
    expect([...top.querySelectorAll('.text-center')].map((n) => n.textContent)).toEqual(emoji.slice(0, 32));
  });

  it('uploads a new set\'s image to the user\'s media server', async () => {
    idbSetSync(STORAGE_KEYS.BLOSSOM_SERVERS, JSON.stringify(['https://media.test/']));
    const dialog = await openEmojiSets();
    fireEvent.click(await within(dialog).findByRole('button', { name: 'New Set' }, { timeout: 10_000 }));
    const input = (await waitFor(() => {
      const i = dialog.querySelector('input[type="file"]');
      if (!i) throw new Error('no file input yet');
      return i;
    })) as HTMLInputElement;
    await act(async () => {
      // Node's own File: the hashing runs on Node's Web Crypto, which refuses jsdom's buffers.
      fireEvent.change(input, { target: { files: [new NodeFile(['png bytes'], 'party parrot.png', { type: 'image/png' })] } });
    });
    await waitFor(() => expect(stub.uploads.map((u) => u.host)).toEqual(['media.test']), { timeout: 15_000 });
    expect(stub.uploads[0]?.pubkey).toBe(pk);
    await within(dialog).findByLabelText(/^Shortcode /, {}, { timeout: 10_000 });
  });
});
