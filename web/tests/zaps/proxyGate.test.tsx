// @vitest-environment jsdom
// Signed requests that tie the user's address to their key stay home while
// the proxy is required but the window is not routed through it (the fake
// desktop shell answers the question as the real one does): no zap request
// is signed or sent to the Lightning server, no Blossom upload authorisation
// leaves, and the emoji set editor's upload says why.
import { NSecSigner } from '@nostrify/nostrify';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeShell } from '../rig/fakeShell';
import { startBlossomStub, startLnurlStub, type BlossomStub, type LnurlStub } from '../rig';

const SHELL_GLOBALS = ['__VESSA__', '__VESSA_INTERNALS__', '__VESSA_EVENT_PLUGIN_INTERNALS__'] as const;
const sk = generateSecretKey();
const pubkey = getPublicKey(sk);
let lnurl: LnurlStub;
let blossom: BlossomStub;

beforeAll(async () => {
  lnurl = await startLnurlStub();
  blossom = await startBlossomStub();
});
afterAll(async () => {
  await lnurl.close();
  await blossom.close();
});
afterEach(() => {
  cleanup();
  for (const name of SHELL_GLOBALS) delete (window as unknown as Record<string, unknown>)[name];
  vi.unstubAllGlobals();
});

/** Loads the page's modules inside a desktop shell whose web view is not behind the required proxy. */
async function unprotectedDesktop() {
  vi.resetModules();
  const shell = fakeShell();
  shell.answer('proxy_webview_unprotected', true);
  Object.assign(window, shell.window);
  const relay = await import('../../src/relay');
  return { shell, PUBLISH_PROXY_REFUSAL: relay.PUBLISH_PROXY_REFUSAL };
}

/** Any https host reaches the Blossom stub. */
const blossomFetch: typeof fetch = (input, init) => {
  const url = new URL(input instanceof Request ? input.url : String(input));
  return fetch(`http://127.0.0.1:${blossom.port}${url.pathname}`, { ...init, headers: { ...(init?.headers as Record<string, string>), 'x-stub-host': url.hostname } });
};

describe('under the proxy rule', () => {
  it('a zap request is neither signed nor sent to the callback', async () => {
    const { PUBLISH_PROXY_REFUSAL } = await unprotectedDesktop();
    const { fetchZapInvoice } = await import('../../src/zaps/lnurl');
    const sign = vi.fn();
    await expect(
      fetchZapInvoice(`${lnurl.publicOrigin}/.well-known/lnurlp/bob`, 21, 'hi', sign, { recipient: getPublicKey(generateSecretKey()), noteId: 'c'.repeat(64), readRelays: [] }, { fetch: lnurl.fetch }),
    ).rejects.toThrow(PUBLISH_PROXY_REFUSAL);
    expect(sign).not.toHaveBeenCalled();
    expect(lnurl.issued).toEqual([]);
  });

  it('a media upload signs no authorisation and reaches no server', async () => {
    const { PUBLISH_PROXY_REFUSAL } = await unprotectedDesktop();
    const { uploadMedia } = await import('../../src/compose/blossom');
    const signer = new NSecSigner(sk);
    const sign = vi.spyOn(signer, 'signEvent');
    const file = new File(['x'], 'pic.png', { type: 'image/png' });
    await expect(uploadMedia(file, { signer, servers: ['https://a.test/'], fetch: blossomFetch })).rejects.toThrow(PUBLISH_PROXY_REFUSAL);
    expect(sign).not.toHaveBeenCalled();
    expect(blossom.uploads).toEqual([]);
    expect(blossom.refusals).toEqual([]);
  });

  it('the emoji set editor\'s upload reaches no server and says why', async () => {
    const { PUBLISH_PROXY_REFUSAL } = await unprotectedDesktop();
    vi.stubGlobal('fetch', blossomFetch);
    const { NostrProvider } = await import('../../src/relay');
    const { noticeStore } = await import('../../src/ui/notices');
    const { default: EmojiSetEditor } = await import('../../src/settings/emoji/EmojiSetEditor');
    render(
      <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
        <NostrProvider users={[{ method: 'nsec', pubkey, signer: new NSecSigner(sk) }]}>
          <EmojiSetEditor />
        </NostrProvider>
      </QueryClientProvider>,
    );
    fireEvent.click(await screen.findByRole('button', { name: 'New Set' }));
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['x'], 'party.gif', { type: 'image/gif' })] } });
    await waitFor(() =>
      expect(noticeStore.getNotices()).toContainEqual(
        expect.objectContaining({ title: 'All uploads failed', description: PUBLISH_PROXY_REFUSAL, variant: 'destructive' }),
      ),
    );
    expect(blossom.uploads).toEqual([]);
  });
});
