// Mounting the whole app as a signed-in user, and opening its menus the way a
// keyboard user does (Radix menus open on Enter).
import { cleanup, configure, fireEvent, render, screen, waitFor, within, type RenderResult } from '@testing-library/react';
import { finalizeEvent, nip44, type EventTemplate } from 'nostr-tools';
import { afterAll, afterEach, beforeAll, expect, vi } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { registerMediaServers } from '../../src/app/seams';
import { readRelayMetadata } from '../../src/relay/userRelays';
import { ACTIVE_USER_KEY, BACKUP_CHECKED_LS_PREFIX, idbReady, idbSetSync } from '../../src/storage';
import { noticeStore } from '../../src/ui/notices';
import type { TestRelay } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';

// Lazily loaded dialogs and the whole app's start-up: on a busy machine a find may wait seconds.
configure({ asyncUtilTimeout: 10_000 });

export const ME = 'a'.repeat(64);
export const OTHER = 'b'.repeat(64);

/** Stores extension logins (the first is the current account). */
export function signIn(pubkeys: readonly string[] = [ME]): void {
  localStorage.setItem(
    'sorvaline:login',
    JSON.stringify(pubkeys.map((pubkey) => ({ id: `extension:${pubkey}`, type: 'extension', pubkey, createdAt: '', data: null }))),
  );
}

/** The hooks of a file that mounts the whole app: jsdom cannot scroll, and each test starts on a clean page. */
export function mountedAppSuite(): void {
  // The whole app mounts in each test: on a busy machine that alone can take seconds.
  vi.setConfig({ testTimeout: 30_000 });
  beforeAll(() => {
    window.scrollTo = vi.fn() as never;
  });
  afterEach(() => {
    cleanup();
    localStorage.clear();
  });
}

/** A device this account already uses: ME is its active user, its backup was checked in an earlier session, and it is signed in. */
export async function signInReturning(): Promise<void> {
  await idbReady;
  idbSetSync(ACTIVE_USER_KEY, ME);
  localStorage.setItem(`${BACKUP_CHECKED_LS_PREFIX}${ME}`, '1');
  signIn();
}

/** Every relay the page asks is one test relay, reached as wss://`name`, for the whole file; the getter answers it. */
export function everyRelayAt(name: string): () => TestRelay {
  let relay: TestRelay | null = null;
  beforeAll(async () => {
    window.scrollTo = vi.fn() as never;
    relay = await relayAt(name);
    installNet(relay);
  });
  afterAll(async () => {
    cleanup();
    noticeStore.dismiss();
    await closeNet();
  });
  return () => {
    if (!relay) throw new Error('the relay starts before the tests');
    return relay;
  };
}

/** A browser extension holding key `sk` whose NIP-44 decryption waits for the user until `release` answers it. */
export function extensionWaitingToDecrypt(sk: Uint8Array, pubkey: string): { asked: () => number; release: (err: Error) => void } {
  let release: (err: Error) => void = () => {};
  let asked = 0;
  (window as { nostr?: unknown }).nostr = {
    getPublicKey: async () => pubkey,
    signEvent: async (t: EventTemplate) => finalizeEvent(t, sk),
    nip44: {
      encrypt: async (peer: string, text: string) => nip44.encrypt(text, nip44.getConversationKey(sk, peer)),
      decrypt: () => {
        asked++;
        return new Promise<string>((_resolve, reject) => {
          release = reject;
        });
      },
    },
  };
  return { asked: () => asked, release: (err) => release(err) };
}

/** The first attempt of the own relay list read asks the pool within this budget. */
const OWN_LIST_FIRST_ATTEMPT_MS = 5_000;

/**
 * The own relay list (newest on the relays: wss://mine.example/, written at `listAt`) is not read while the
 * backup check waits at the signer, and is stored once the user declines there.
 */
export async function expectOwnListAfterBackupCheck(extension: ReturnType<typeof extensionWaitingToDecrypt>, listAt: number): Promise<void> {
  await waitFor(() => expect(extension.asked()).toBeGreaterThan(0), { timeout: 20_000 });
  await new Promise((r) => setTimeout(r, OWN_LIST_FIRST_ATTEMPT_MS));
  expect(readRelayMetadata().relays.map((r) => r.url)).not.toContain('wss://mine.example/');

  extension.release(new Error('The user declined'));
  await waitFor(() => expect(readRelayMetadata()).toEqual({ relays: [{ url: 'wss://mine.example/', read: true, write: true }], updatedAt: listAt }), {
    timeout: 20_000,
  });
}

/** The app after the page's start-up: the media server list handed in first, as the entry does. */
export function mountApp(path = '/', queryClient = createQueryClient()): RenderResult {
  registerMediaServers();
  window.history.replaceState(null, '', path);
  return render(<App queryClient={queryClient} />);
}

/** Opens the drop-down menu behind the button of that name and answers the menu. */
export async function openMenu(button: string): Promise<HTMLElement> {
  const trigger = await screen.findByRole('button', { name: button }, { timeout: 10_000 });
  fireEvent.keyDown(trigger, { key: 'Enter' });
  return screen.findByRole('menu');
}

export function choose(menu: HTMLElement, label: string | RegExp): void {
  fireEvent.click(within(menu).getByRole('menuitem', { name: label }));
}

/** Settings → "Advanced…", answering the dialog. */
export async function openAdvanced(): Promise<HTMLElement> {
  choose(await openMenu('Settings'), 'Advanced…');
  return screen.findByRole('dialog', { name: 'Advanced' });
}
