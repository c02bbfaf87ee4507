// The mounted app as a page load sees it: page storage as an earlier session
// left it, fresh modules, and page storage that may still be loading.
import { IDBFactory } from 'fake-indexeddb';
import { cleanup, configure, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import { afterEach, beforeAll, expect, vi } from 'vitest';
import { closeNet } from '../relay/net';
import { WINDOW_BUDGET_MS, WINDOW_TOP_UP_BUDGET_MS } from '../../src/feed/pager';
import { CONTACTS_TIMEOUT_MS } from '../../src/social/contacts';
import { FOLLOWS_FETCH_TIMEOUT_MS, FOLLOWS_RETRY_TIMEOUT_MS } from '../../src/relay/followsProfiles';

export const PUBKEY = 'a'.repeat(64);
export const FEEDS = 'nostr-custom-feeds';
export const TOMBSTONES = 'sorvaline:tombstones';

/** jsdom has no layout: nothing ever scrolls or comes into view. */
export function withoutLayout(): void {
  window.scrollTo = (() => {}) as typeof window.scrollTo;
  Element.prototype.scrollIntoView ??= () => {};
  // Nor a CSS object: the board finds a card by its escaped id (note ids are hex).
  globalThis.CSS ??= { escape: (s: string) => s } as unknown as typeof CSS;
  globalThis.IntersectionObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
    takeRecords() {
      return [];
    }
  } as unknown as typeof IntersectionObserver;
}

/** A new person's keys. Each test makes its own people: a page of an earlier test may still ask for its own. */
export function newPerson(): { sk: Uint8Array; pk: string } {
  const sk = generateSecretKey();
  return { sk, pk: getPublicKey(sk) };
}

/**
 * How long a board's first notes may take once page storage is ready: the
 * window read and the read of the last minutes after it, each to the end of
 * its budget (waits for the relay throttle and limiter slots count in them).
 */
export const BOARD_FIRST_LOAD_MS = WINDOW_BUDGET_MS + WINDOW_TOP_UP_BUDGET_MS;

/** How long the follows picker may take to list: the contact list read, then the profiles read and its one retry. */
export const FOLLOWS_LIST_MS = CONTACTS_TIMEOUT_MS + FOLLOWS_FETCH_TIMEOUT_MS + FOLLOWS_RETRY_TIMEOUT_MS;

/** The clock in seconds, as events carry it. */
export const now = () => Math.floor(Date.now() / 1000);

/** The board "Two" of two people, as the board editor stores it; `extra` adds or replaces fields. */
export function boardOfTwo(p: string, q: string, extra: object = {}) {
  return { id: 'b-two', title: 'Two', sourceScope: 'some-follows', pubkeys: [p, q], relays: [], rssUrls: [], hashtags: [], ...extra };
}

/** Signs in an extension account (the board shows for a signed-in account). */
export function signIn(pubkey = PUBKEY): void {
  localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `extension:${pubkey}`, type: 'extension', pubkey, createdAt: '', data: null }]));
}

function dbRequest<T>(run: (store: IDBObjectStore) => IDBRequest<T> | void, mode: IDBTransactionMode): Promise<T | undefined> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('sorvaline', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onsuccess = () => {
      const conn = open.result;
      const tx = conn.transaction('kv', mode);
      const req = run(tx.objectStore('kv'));
      tx.oncomplete = () => {
        conn.close();
        resolve(req ? req.result : undefined);
      };
      tx.onerror = () => reject(tx.error);
    };
    open.onerror = () => reject(open.error);
  });
}

/** Page storage as a previous session of `owner` left it. */
export async function seedStorage(records: Record<string, string>, owner = PUBKEY): Promise<void> {
  globalThis.indexedDB = new IDBFactory();
  await dbRequest((store) => {
    store.put('1', '__idb_migrated_from_ls__');
    store.put(owner, 'sorvaline:active-user-pubkey');
    for (const [k, v] of Object.entries(records)) store.put(v, k);
  }, 'readwrite');
}

export const rawGet = (key: string) => dbRequest((store) => store.get(key) as IDBRequest<unknown>, 'readonly');

/**
 * Holds back the answer to the page's first database open until `release`:
 * page storage is still loading while the app renders.
 */
function holdStorageOpen(): () => void {
  const real = globalThis.indexedDB;
  let release: () => void = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  let held = false;
  globalThis.indexedDB = new Proxy(real, {
    get(target, prop) {
      if (prop !== 'open' || held) return Reflect.get(target, prop, target) as unknown;
      return (name: string, version?: number) => {
        held = true;
        const request = target.open(name, version);
        let onsuccess: ((e: Event) => void) | null = null;
        request.addEventListener('success', (e) => void gate.then(() => onsuccess?.(e)));
        return new Proxy(request, {
          set(r, p, value) {
            if (p === 'onsuccess') onsuccess = value as (e: Event) => void;
            else Reflect.set(r, p, value, r);
            return true;
          },
          get(r, p) {
            const v = Reflect.get(r, p, r) as unknown;
            return typeof v === 'function' ? (v as (...a: unknown[]) => unknown).bind(r) : v;
          },
        });
      };
    },
  });
  return () => release();
}

let closeRelays: () => void = () => {};

/** Closes the relay connections of the last page, so none reconnects to the next test's relay. */
export function closePageRelays(): void {
  closeRelays();
  closeRelays = () => {};
}

/** The hooks of a file of page loads: jsdom cannot scroll; after each test the page, its relays and the net go. */
export function pageLoadSuite(): void {
  // The whole app renders in jsdom here: a step can take a second on a busy machine.
  configure({ asyncUtilTimeout: 10_000 });
  beforeAll(() => {
    window.scrollTo = vi.fn() as never;
  });
  afterEach(async () => {
    cleanup();
    closePageRelays();
    sessionStorage.clear();
    await closeNet();
  });
}

/** "New Sorvaline", answering the board editor's follows picker. */
export async function openFollowsPicker(): Promise<HTMLElement> {
  await userEvent.click(await screen.findByRole('button', { name: /New Sorvaline/ }));
  return waitFor(
    () => {
      const el = document.querySelector<HTMLElement>('[data-follows-picker]');
      expect(el).not.toBeNull();
      return el!;
    },
    { timeout: FOLLOWS_LIST_MS },
  );
}

/**
 * A page load of a returning user with `board` as the open tab: page storage
 * holds that board and `stored`, as `owner` left it. The caller releases it.
 */
export async function openBoardPage(board: { id: string }, stored: Record<string, string> = {}, owner?: string) {
  await seedStorage({ [FEEDS]: JSON.stringify([board]), ...stored }, owner);
  sessionStorage.setItem('sorvaline:active-tab', `feed:${board.id}`);
  return openPageAt('/');
}

/** A page load: fresh modules, with page storage still loading as the app renders. */
export async function openPageAt(path: string) {
  const release = holdStorageOpen();
  vi.resetModules();
  const { App } = await import('../../src/app/App');
  const { createQueryClient } = await import('../../src/app/queryClient');
  const storage = await import('../../src/storage');
  const { noticeStore } = await import('../../src/ui/notices');
  const { resetConnectionCache } = await import('../../src/relay/connection');
  const queryClient = createQueryClient();
  closeRelays = () => {
    // The queries of a closed page stop, and its sockets close.
    void queryClient.cancelQueries();
    queryClient.clear();
    resetConnectionCache();
  };
  window.history.replaceState(null, '', path);
  render(<App queryClient={queryClient} />);
  const noticeTitles = () => noticeStore.getNotices().map((n) => [n.title, n.description].filter(Boolean).join(' / '));
  return { storage, release, noticeTitles };
}

