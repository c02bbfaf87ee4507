// @vitest-environment jsdom
// The provider and the health hook on the real bridge over a fake desktop
// shell: reads through relay_subscribe, the publish refusal while the web view
// is unprotected (and when that question fails), the relay-cache flush when
// the page is hidden, and probes shown as blocked instead of failed.
import { NSecSigner } from '@nostrify/nostrify';
import { act, render, renderHook, waitFor } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeShell } from '../rig/fakeShell';

// The shell globals must be in place before the bridge is loaded.
const shell = fakeShell();
Object.assign(window, shell.window);

const { NostrProvider, useNostr } = await import('../../src/relay/NostrProvider');
const { PUBLISH_PROXY_REFUSAL } = await import('../../src/relay/publish');
const { useRelayHealth } = await import('../../src/relay/useRelayHealth');
const { resetRelayHealth } = await import('../../src/relay/relayHealth');
const cache = await import('../../src/relay/relayCache');
const { memoryRelayStoreForTests, relayStore, setRelayStoreForTests, RELAY_CACHE_KEY } = await import('../../src/relay/store');
const { resetRouter } = await import('../../src/relay/router');

const sk = generateSecretKey();
const pubkey = getPublicKey(sk);
const note = (n: number) => finalizeEvent({ kind: 1, created_at: 1_700_000_000 - n, tags: [], content: `n${n}` }, sk);

/** Answers relay_subscribe with `batches` on the query's event, as the program does. */
function serveBatches(batches: Array<{ events: unknown[]; done?: boolean }>) {
  shell.answer('relay_subscribe', (args: { subId: string }) => {
    queueMicrotask(() => {
      for (const b of batches) shell.emit(`relay-${args.subId}`, { relaysEosed: 0, relaysTotal: 2, failedUrls: [], done: false, ...b });
    });
    return null;
  });
}

let sockets: string[];
const RealWebSocket = globalThis.WebSocket;

beforeEach(() => {
  shell.calls.length = 0;
  setRelayStoreForTests(memoryRelayStoreForTests());
  cache.resetRelayCache();
  resetRouter();
  resetRelayHealth();
  sockets = [];
  // Any relay socket the page would open is recorded and fails at once.
  globalThis.WebSocket = class {
    constructor(url: string) {
      sockets.push(url);
      throw new Error('no network in this test');
    }
  } as unknown as typeof WebSocket;
  shell.answer('proxy_webview_unprotected', false);
});
afterEach(() => {
  globalThis.WebSocket = RealWebSocket;
});

function withProvider(users: Parameters<typeof NostrProvider>[0]['users'] = []) {
  return ({ children }: { children: ReactNode }) => <NostrProvider users={users}>{children}</NostrProvider>;
}

describe('NostrProvider in the desktop program', () => {
  it('reads through relay_subscribe and answers each event once, in arrival order', async () => {
    const [a, b, c] = [note(1), note(2), note(3)];
    serveBatches([{ events: [a, b] }, { events: [b, c, a] }, { events: [], done: true }]);
    const { result } = renderHook(() => useNostr(), { wrapper: withProvider() });
    const got = await result.current.pool.query([{ kinds: [1], limit: 3 }]);
    expect(got.map((e) => e.id)).toEqual([a.id, b.id, c.id]);
    const [args] = shell.argsOf('relay_subscribe');
    expect(args).toMatchObject({ filter: { kinds: [1], limit: 3 }, timeoutMs: 5_000 });
    expect((args?.urls as string[]).length).toBeGreaterThan(0);
    expect(sockets).toEqual([]);
  });

  it.each([
    ['the web view is unprotected', () => shell.answer('proxy_webview_unprotected', true)],
    ['the protection question fails', () => shell.answer('proxy_webview_unprotected', () => Promise.reject(new Error('no answer')))],
  ])('refuses to publish while %s, before signing and without a socket', async (_name, arrange) => {
    arrange();
    const signer = new NSecSigner(sk);
    let signed = 0;
    const counting = { ...signer, getPublicKey: () => signer.getPublicKey(), signEvent: (t: Parameters<typeof signer.signEvent>[0]) => (signed++, signer.signEvent(t)) };
    const { result } = renderHook(() => useNostr(), { wrapper: withProvider([{ method: 'nsec', pubkey, signer: counting }]) });
    await expect(result.current.publish({ kind: 1, content: 'hello' })).rejects.toThrow(PUBLISH_PROXY_REFUSAL);
    expect(signed).toBe(0);
    expect(sockets).toEqual([]);
  });

  it('saves the relay cache when the page is hidden and when it unmounts', async () => {
    const { unmount } = render(<NostrProvider>x</NostrProvider>);
    act(() => cache.setWriteRelays(pubkey, ['wss://write.example']));
    expect(relayStore().get(RELAY_CACHE_KEY)).toBeNull();
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(relayStore().get(RELAY_CACHE_KEY)).toContain('wss://write.example');
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
    act(() => cache.setWriteRelays(pubkey, ['wss://second.example']));
    unmount();
    expect(relayStore().get(RELAY_CACHE_KEY)).toContain('wss://second.example');
  });

  it('useNostr outside the provider is an error', () => {
    expect(() => renderHook(() => useNostr())).toThrow('useNostr must be used inside NostrProvider');
  });
});

describe('useRelayHealth', () => {
  it('shows every probe as blocked while unprotected, opening no socket, and keeps failure counts', async () => {
    shell.answer('proxy_webview_unprotected', true);
    const { result } = renderHook(() => useRelayHealth());
    const urls = result.current.activeRelays();
    expect(urls.length).toBeGreaterThanOrEqual(6);
    await act(async () => {
      await result.current.checkAllRelays();
    });
    await waitFor(() => expect(result.current.relayHealth).toHaveLength(urls.length));
    expect(new Set(result.current.relayHealth.map((r) => r.status))).toEqual(new Set(['blocked']));
    expect(result.current.relayHealth.every((r) => r.errorCount === 0 && r.latency === null)).toBe(true);
    expect(sockets).toEqual([]);
    expect(result.current.getShortName('wss://relay.damus.io/')).toBe('relay.damus.io');
  });

  it('a failed probe is "slow" twice, then "error" on the third failure; one record per relay for every viewer', async () => {
    const url = 'wss://relay.example/';
    const first = renderHook(() => useRelayHealth());
    const second = renderHook(() => useRelayHealth());
    const statuses: string[] = [];
    for (let i = 0; i < 3; i++) {
      await act(async () => {
        statuses.push((await first.result.current.checkRelay(url)).status);
      });
    }
    expect(statuses).toEqual(['slow', 'slow', 'error']);
    expect(second.result.current.relayHealth).toEqual([expect.objectContaining({ url, status: 'error', errorCount: 3 })]);
    expect(sockets.length).toBeGreaterThanOrEqual(3);
  });
});
