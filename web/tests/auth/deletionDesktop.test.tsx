// @vitest-environment jsdom
// Account deletion in the mounted application, inside a fake desktop shell
// that answers as the real one: a refused command rejects with a plain
// string. A refused kind-62 signing, or the proxy rule, ends the deletion:
// nothing reaches the relay, the key entry stays, the user stays logged in.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeShell, type FakeShell } from '../rig/fakeShell';
import { startTestRelay, type TestRelay } from '../rig';
import { closeNet, installNet } from '../relay/net';

const SHELL_GLOBALS = ['__VESSA__', '__VESSA_INTERNALS__', '__VESSA_EVENT_PLUGIN_INTERNALS__'] as const;
const CANCELLED = 'Signing cancelled by the user';

const sk = generateSecretKey();
const pubkey = getPublicKey(sk);
let relay: TestRelay;
let shell: FakeShell;
let App: typeof import('../../src/app/App').App;
let createQueryClient: typeof import('../../src/app/queryClient').createQueryClient;
let notices: typeof import('../../src/ui/notices');

beforeAll(async () => {
  window.scrollTo = vi.fn() as never;
  relay = await startTestRelay();
  installNet(relay);
  // The page's modules decide once, at load, that they run inside the desktop program.
  shell = fakeShell();
  Object.assign(window, shell.window);
  vi.resetModules();
  ({ App } = await import('../../src/app/App'));
  ({ createQueryClient } = await import('../../src/app/queryClient'));
  notices = await import('../../src/ui/notices');
});
afterAll(async () => {
  for (const name of SHELL_GLOBALS) delete (window as unknown as Record<string, unknown>)[name];
  await closeNet();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  relay.reset();
  shell.calls.length = 0;
  notices.noticeStore.dismiss();
});

/** The desktop shell: the key is in the secret store; `sign_event` signs unless `refuse` says otherwise. */
function answerAsDesktop(refuse: (kind: number) => string | null, unprotected: boolean): void {
  const answers: Record<string, unknown> = {
    proxy_webview_unprotected: unprotected,
    proxy_load_failed: false,
    get_proxy_required: false,
    keychain_has: true,
    keychain_delete: null,
    relay_subscribe: null,
    watchdog_heartbeat: null,
  };
  for (const [cmd, value] of Object.entries(answers)) shell.answer(cmd, value);
  shell.answer('sign_event', (args: { unsigned: { kind: number; content: string; tags: string[][]; created_at: number } }) => {
    const refusal = refuse(args.unsigned.kind);
    // The real bridge rejects with the command's error text, not an Error.
    if (refusal !== null) throw refusal;
    return finalizeEvent(args.unsigned, sk);
  });
}

function mountApp(): void {
  localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `nsec:${pubkey}`, type: 'nsec', pubkey, createdAt: '', data: { nsec: '' } }]));
  render(<App queryClient={createQueryClient()} />);
}

/** Settings → Advanced… → Danger zone → Delete Account, then both confirmations. */
async function deleteAccount(): Promise<void> {
  fireEvent.keyDown(await screen.findByRole('button', { name: 'Settings' }, { timeout: 20_000 }), { key: 'Enter' });
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Advanced…' }, { timeout: 10_000 }));
  // The settings dialog is its own chunk: give its first load time.
  fireEvent.click(await screen.findByRole('button', { name: /^Danger zone/ }, { timeout: 30_000 }));
  fireEvent.click(await screen.findByRole('button', { name: 'Delete Account' }, { timeout: 10_000 }));
  const ask = await screen.findByRole('alertdialog', {}, { timeout: 10_000 });
  fireEvent.click(within(ask).getByRole('button', { name: /Delete/ }));
  fireEvent.click(await screen.findByRole('button', { name: 'Continue' }, { timeout: 10_000 }));
  fireEvent.click(await screen.findByRole('button', { name: 'Yes, Delete Everything' }, { timeout: 10_000 }));
}

function lastNotice() {
  return notices.noticeStore.getNotices()[0];
}

describe('account deletion in the desktop program', () => {
  it.each([
    ['the native confirmation of the request to vanish is cancelled', (kind: number) => (kind === 62 ? CANCELLED : null), false, CANCELLED, 1],
    ['any other refusal of that signing', (kind: number) => (kind === 62 ? 'no key in keychain for this pubkey' : null), false, 'no key in keychain for this pubkey', 1],
    [
      'the proxy is required but not in force',
      () => null,
      true,
      'Publishing is blocked: you require a proxy, but this window is not routed through one, so posting would reveal your IP address alongside your signed event. Set a working proxy in Settings → Network Privacy and restart Sorvalines.',
      0,
    ],
  ])('%s: nothing is signed further, sent or wiped, and "Vanish failed" says why', { timeout: 120_000 }, async (_case, refuse, unprotected, text, signings) => {
    answerAsDesktop(refuse, unprotected);
    mountApp();
    await deleteAccount();
    await waitFor(() => expect(lastNotice()).toMatchObject({ title: 'Vanish failed', description: text, variant: 'destructive' }), { timeout: 10_000 });
    // The local part would follow the notice after 1.5 s: wait that long and a little more.
    const { DELETION_WIPE_DELAY_MS } = await import('../../src/auth/accounts');
    await act(() => new Promise((r) => setTimeout(r, DELETION_WIPE_DELAY_MS + 500)));
    expect(shell.argsOf('sign_event')).toHaveLength(signings);
    expect(shell.argsOf('keychain_delete')).toEqual([]);
    expect(relay.events().filter((e) => e.kind === 5 || e.kind === 62)).toEqual([]);
    expect(JSON.parse(localStorage.getItem('sorvaline:login') ?? '[]')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Yes, Delete Everything' })).toBeTruthy();
  });
});
