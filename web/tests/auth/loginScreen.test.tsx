// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';

const h = vi.hoisted(() => ({ toast: vi.fn(), loginNsec: vi.fn(), publish: vi.fn(), nostrconnect: vi.fn(), bunker: vi.fn() }));

vi.mock('../../src/bridge', async (original) => ({
  ...(await original<typeof import('../../src/bridge')>()),
  isVessa: true,
  vessaKeychainListAccounts: async () => [],
  vessaKeychainHas: async () => false,
}));
vi.mock('../../src/relay', async (original) => ({
  ...(await original<typeof import('../../src/relay')>()),
  useNostr: () => ({ user: null, pool: {} }),
}));
vi.mock('../../src/ui/notices', () => ({ toast: h.toast }));
vi.mock('../../src/auth/methods', async (original) => ({
  ...(await original<typeof import('../../src/auth/methods')>()),
  loginNsec: h.loginNsec,
}));
vi.mock('../../src/auth/newAccount', async (original) => ({
  ...(await original<typeof import('../../src/auth/newAccount')>()),
  publishNewProfile: h.publish,
}));
vi.mock('../../src/auth/nip46', async (original) => ({
  ...(await original<typeof import('../../src/auth/nip46')>()),
  prewarmConnectRelays: () => {},
  nostrconnect: h.nostrconnect,
  bunkerLogin: h.bunker,
}));

const { LoginScreen } = await import('../../src/auth/LoginScreen');

function show(inDialog: boolean, onDone = vi.fn()) {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <LoginScreen inDialog={inDialog} onDone={onDone} />
    </QueryClientProvider>,
  );
  return onDone;
}

async function toKeyBackup(name: string): Promise<void> {
  fireEvent.change(screen.getByPlaceholderText('What should we call you?'), { target: { value: name } });
  fireEvent.click(screen.getByRole('button', { name: 'Start' }));
  fireEvent.click(await screen.findByRole('button', { name: /^This computer's keyring/ }));
  await screen.findByText('Save your password');
}

const KEY_SECURED = { title: 'Key secured', description: "Your new key was stored in this device's OS keychain." };

describe('login screen: a new account in the desktop keyring', () => {
  afterEach(() => {
    cleanup();
    vi.clearAllMocks();
  });

  it('a blank name is refused with a notice', () => {
    show(false);
    fireEvent.change(screen.getByPlaceholderText('What should we call you?'), { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Start' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(screen.getByPlaceholderText('What should we call you?').closest('form') as HTMLFormElement);
    expect(h.toast).toHaveBeenCalledWith({ title: 'Name required', description: 'Please enter a name to get started.', variant: 'destructive' });
  });

  it('on the page: "I\'ve saved it" shows "You\'re in!"; "Go to sorvalines" logs in as a new user', async () => {
    h.loginNsec.mockResolvedValue({ keychainSaved: true, pubkey: 'p' });
    const done = show(false);
    await toKeyBackup(' Alice ');
    fireEvent.click(screen.getByRole('button', { name: "I've saved it" }));
    await screen.findByText("You're in!");
    expect(h.publish).toHaveBeenCalledTimes(1);
    expect(h.publish.mock.calls[0]?.[2]).toBe(' Alice ');
    expect(h.loginNsec).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Go to sorvalines' }));
    await vi.waitFor(() => expect(done).toHaveBeenCalled());
    expect(h.loginNsec).toHaveBeenCalledWith(expect.stringMatching(/^nsec1/), { isNewUser: true });
    expect(sessionStorage.getItem('sorvaline:active-tab')).toBe('discover');
    expect(sessionStorage.getItem('sorvaline:new-user')).toBe('true');
    expect(h.toast).toHaveBeenCalledWith(KEY_SECURED);
  });

  it.each([
    [true, [KEY_SECURED]],
    [false, []],
  ])('in the dialog, keychain saved = %s: logs in at once and closes', async (keychainSaved, notices) => {
    h.loginNsec.mockResolvedValue({ keychainSaved, pubkey: 'p' });
    const done = show(true);
    await toKeyBackup('Bob');
    fireEvent.click(screen.getByRole('button', { name: "I've saved it" }));
    await vi.waitFor(() => expect(done).toHaveBeenCalled());
    expect(h.loginNsec).toHaveBeenCalledWith(expect.stringMatching(/^nsec1/), { isNewUser: true });
    expect(h.toast.mock.calls.map((c) => c[0])).toEqual(notices);
  });

  it('a failed setup says so, without the key', async () => {
    h.loginNsec.mockImplementation(async (nsec: string) => {
      throw new Error(`store failed for ${nsec}`);
    });
    const done = show(false);
    await toKeyBackup('Carol');
    fireEvent.click(screen.getByRole('button', { name: "I've saved it" }));
    fireEvent.click(await screen.findByRole('button', { name: 'Go to sorvalines' }));
    await vi.waitFor(() => expect(h.toast).toHaveBeenCalled());
    expect(h.toast).toHaveBeenCalledWith({ title: 'Could not finish setup', description: 'store failed for [redacted key]', variant: 'destructive' });
    expect(done).not.toHaveBeenCalled();
  });
});

describe('login screen: each flow starts clean', () => {
  afterEach(() => {
    cleanup();
    vi.clearAllMocks();
  });
  const start = async () => {
    fireEvent.change(screen.getByPlaceholderText('What should we call you?'), { target: { value: 'Dana' } });
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    await screen.findByText('How do you want to sign in?');
  };

  it('Start, Back, then "Log in with signer": no check against the dropped key and no profile for it', async () => {
    h.nostrconnect.mockResolvedValue({});
    const done = show(true);
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Log in with signer (QR code / bunker)' }));
    await vi.waitFor(() => expect(done).toHaveBeenCalled());
    expect(h.nostrconnect.mock.calls[0]?.[2]).toEqual({});
    expect(h.publish).not.toHaveBeenCalled();
  });

  it('a bunker link pasted in the hand-off checks the created key and publishes its profile', async () => {
    // The signer relays are live (the link shows) but no signer answers it.
    h.nostrconnect.mockImplementation((_signal: AbortSignal, onLink: (l: string) => void) => {
      onLink(`nostrconnect://${'c'.repeat(64)}?relay=wss%3A%2F%2Fr.example&secret=s`);
      return new Promise(() => {});
    });
    h.bunker.mockResolvedValue({});
    const done = show(true);
    await start();
    fireEvent.click(screen.getByRole('button', { name: /^A signer app/ }));
    fireEvent.click(await screen.findByRole('button', { name: "I've imported it — connect my signer" }));
    const expected = (h.nostrconnect.mock.calls[0]?.[2] as { expectedPubkey: string }).expectedPubkey;
    expect(expected).toMatch(/^[0-9a-f]{64}$/);
    fireEvent.change(screen.getByPlaceholderText('bunker://... or nostrconnect://...'), { target: { value: `bunker://${'b'.repeat(64)}?relay=wss://r.example` } });
    fireEvent.click(screen.getByRole('button', { name: 'Go' }));
    await vi.waitFor(() => expect(done).toHaveBeenCalled());
    expect(h.bunker.mock.calls[0]?.[1]).toEqual({ expectedPubkey: expected });
    expect(h.publish).toHaveBeenCalledTimes(1);
    expect(h.publish.mock.calls[0]?.[2]).toBe('Dana');
  });

  it('e-mail, Back, then "A signer app" shows the QR of a key, not of an empty text', async () => {
    show(true);
    await start();
    fireEvent.click(screen.getByRole('button', { name: /^Email & password/ }));
    await screen.findByText('Create with email & password');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.click(await screen.findByRole('button', { name: /^A signer app/ }));
    await screen.findByText('Save this key into your signer');
    expect(document.querySelector('svg')).not.toBeNull();
    expect(screen.getByRole('button', { name: "I've imported it — connect my signer" })).toBeTruthy();
  });
});
