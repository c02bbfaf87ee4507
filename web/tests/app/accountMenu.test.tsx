// @vitest-environment jsdom
// The account menu as a signed-in user meets it in the mounted app: the
// entries the page adds, the other account with its avatar, and the dialogs
// each entry opens.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import { bytesToHex } from '@noble/hashes/utils.js';
import { createQueryClient } from '../../src/app/queryClient';
import { choose, ME, mountApp, openMenu, OTHER, signIn } from './mounted';

// The whole app mounts in each test: on a busy machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

beforeAll(() => {
  window.scrollTo = vi.fn() as never;
});

const openAccountMenu = () => openMenu('Account menu');

describe('account menu in the mounted app', () => {
  afterEach(() => {
    cleanup();
    localStorage.clear();
  });

  it('offers profile, wallet and scan on the main view, then the other account with its avatar', async () => {
    signIn([ME, OTHER]);
    mountApp('/');
    const menu = await openAccountMenu();
    const labels = within(menu).getAllByRole('menuitem').map((i) => i.textContent);
    expect(labels).toEqual(['Customize Profile', 'Connect Wallet', 'Scan to Zap', 'BBbbbbbbbb…', 'Add Account', 'Log out']);

    choose(menu, 'Customize Profile');
    expect(await screen.findByRole('dialog', { name: 'Customize Profile' })).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    choose(await openAccountMenu(), 'Scan to Zap');
    const scan = await screen.findByRole('dialog', { name: 'Scan to zap' });
    expect(within(scan).getByText('Connect a wallet to send payments.')).toBeTruthy();
  });

  it('"Connect Wallet" connects a wallet, shows it as connected and disconnects it', async () => {
    signIn([ME, OTHER]);
    mountApp('/');
    choose(await openAccountMenu(), 'Connect Wallet');
    const dialog = await screen.findByRole('dialog', { name: 'Wallet Settings' });
    const walletKey = getPublicKey(generateSecretKey());
    const uri = `nostr+walletconnect://${walletKey}?relay=wss%3A%2F%2Fwallet.example.com&secret=${bytesToHex(generateSecretKey())}`;
    fireEvent.change(within(dialog).getByLabelText('Wallet connection URI'), { target: { value: uri } });
    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'Connect' }));
    });
    await within(dialog).findByText('Connected');
    expect(within(dialog).getByText('Relay: wallet.example.com')).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'Disconnect' }));
    });
    await waitFor(() => expect(within(dialog).queryByText('Connected')).toBeNull());
    expect(within(dialog).getByLabelText('Wallet connection URI')).toBeTruthy();
  });

  it('the account button and the other account show the names the page knows, not short keys', async () => {
    signIn([ME, OTHER]);
    // The account list's own read found nothing; the profile lookup the cards use knows both.
    const client = createQueryClient();
    client.setQueryData(['author', ME], { metadata: { name: 'Mia', picture: 'https://img.example/mia.png' } });
    client.setQueryData(['author', OTHER], { metadata: { name: 'Otto' } });
    mountApp('/', client);
    const button = await screen.findByRole('button', { name: 'Account menu' });
    await waitFor(() => expect(button.textContent).toContain('Mia'));
    expect(button.textContent).not.toContain('aaaaaaaa…');
    const menu = await openAccountMenu();
    expect(within(menu).getByRole('menuitem', { name: /Otto/ })).toBeTruthy();
    expect(within(menu).queryByRole('menuitem', { name: /bbbbbbbb…/ })).toBeNull();
  });

  it('a thread or profile address shows no "Scan to Zap"', async () => {
    signIn([ME, OTHER]);
    mountApp('/npub1' + 'q'.repeat(58));
    const menu = await openAccountMenu();
    expect(within(menu).queryByRole('menuitem', { name: 'Scan to Zap' })).toBeNull();
    expect(within(menu).getByRole('menuitem', { name: 'Connect Wallet' })).toBeTruthy();
  });
});
