// @vitest-environment jsdom
// The network and key screens against a fake desktop shell, and the browser text.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { fakeShell, type FakeShell } from '../rig/fakeShell';

type Notices = typeof import('../../src/ui/notices');

async function loadDesktop(setup: (shell: FakeShell) => void) {
  vi.resetModules();
  const shell = fakeShell();
  Object.assign(window, shell.window);
  setup(shell);
  const bridge = await import('../../src/bridge');
  const notices: Notices = await import('../../src/ui/notices');
  const { NetworkScreen } = await import('../../src/settings/advanced/NetworkScreen');
  const { KeysScreen: Keys } = await import('../../src/settings/advanced/AccountScreens');
  const { NostrProvider } = await import('../../src/relay');
  const { QueryClient, QueryClientProvider } = await import('@tanstack/react-query');
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const KeysScreen = (p: { onBack: () => void }) => (
    <QueryClientProvider client={client}>
      <NostrProvider>
        <Keys {...p} />
      </NostrProvider>
    </QueryClientProvider>
  );
  return { shell, bridge, notices, NetworkScreen, KeysScreen };
}

function lastNotice(notices: Notices) {
  const all = notices.noticeStore.getNotices();
  return all[all.length - 1];
}

afterEach(() => {
  cleanup();
  for (const k of ['__VESSA__', '__VESSA_INTERNALS__', '__VESSA_EVENT_PLUGIN_INTERNALS__']) delete (window as unknown as Record<string, unknown>)[k];
});

const answers = (shell: FakeShell, over: Record<string, unknown> = {}) => {
  const base: Record<string, unknown> = {
    get_proxy: null,
    get_proxy_required: false,
    proxy_load_failed: false,
    proxy_webview_unprotected: false,
    get_content_protected: false,
    set_proxy: null,
    set_proxy_required: null,
    set_content_protected: null,
    set_file_logging: null,
    clear_log: null,
    ...over,
  };
  for (const [cmd, v] of Object.entries(base)) shell.answer(cmd, v);
};

describe('network screen in the desktop program', () => {
  it('Save is disabled while the field equals the saved proxy; saving shows its notice', async () => {
    const { shell, notices, NetworkScreen } = await loadDesktop((s) => answers(s, { get_proxy: 'socks5h://127.0.0.1:9050' }));
    render(<NetworkScreen onBack={() => {}} />);
    const field = await screen.findByDisplayValue('socks5h://127.0.0.1:9050');
    expect(screen.getAllByRole('button', { name: 'Save' })[0]).toHaveProperty('disabled', true);
    expect(screen.getByText(/native relay sockets live/)).toBeTruthy();
    fireEvent.change(field, { target: { value: 'socks5h://127.0.0.1:9150' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Save' })[0] as HTMLElement);
    await waitFor(() => expect(lastNotice(notices)?.title).toBe('Proxy enabled'));
    expect(shell.argsOf('set_proxy')).toEqual([{ url: 'socks5h://127.0.0.1:9150' }]);
    fireEvent.change(field, { target: { value: '' } });
    expect(screen.getByRole('button', { name: 'Disable proxy' })).toBeTruthy();
  });

  it('a refused proxy shows "Invalid proxy URL" with the error; a failed clear its own notice', async () => {
    const { shell, notices, NetworkScreen } = await loadDesktop((s) => answers(s, { get_proxy: 'socks5h://127.0.0.1:9050' }));
    render(<NetworkScreen onBack={() => {}} />);
    const field = await screen.findByDisplayValue('socks5h://127.0.0.1:9050');
    fireEvent.change(field, { target: { value: 'http://x' } });
    shell.failNext('set_proxy', 'unsupported scheme');
    fireEvent.click(screen.getAllByRole('button', { name: 'Save' })[0] as HTMLElement);
    await waitFor(() => expect(lastNotice(notices)).toMatchObject({ title: 'Invalid proxy URL', description: 'unsupported scheme', variant: 'destructive' }));
    shell.failNext('set_proxy', 'disk full');
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await waitFor(() => expect(lastNotice(notices)).toMatchObject({ title: 'Failed to clear proxy', description: 'disk full' }));
  });

  it('shows both warnings, and the kill-switch notices', async () => {
    const { shell, notices, NetworkScreen } = await loadDesktop((s) => answers(s, { proxy_load_failed: true, proxy_webview_unprotected: true }));
    render(<NetworkScreen onBack={() => {}} />);
    expect(await screen.findByText(/The saved proxy config failed to load/)).toBeTruthy();
    expect(screen.getByText(/Proxy is REQUIRED but this session's window is NOT proxied/)).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Require proxy (kill-switch)' }));
    await waitFor(() => expect(lastNotice(notices)?.title).toBe('Proxy now required'));
    expect(shell.argsOf('set_proxy_required')).toEqual([{ required: true }]);
    shell.failNext('set_proxy_required', 'no settings');
    fireEvent.click(screen.getByRole('switch', { name: 'Require proxy (kill-switch)' }));
    await waitFor(() => expect(lastNotice(notices)).toMatchObject({ title: 'Failed to update setting', description: 'no settings' }));
  });

  it('opening shows the logging flag and writes nothing; only flipping the switch does', async () => {
    const { shell, bridge, notices, NetworkScreen } = await loadDesktop((s) => answers(s, { get_file_logging: true }));
    await bridge.initFileLogging();
    render(<NetworkScreen onBack={() => {}} />);
    const sw = await screen.findByRole('switch', { name: 'Write activity log to disk' });
    await waitFor(() => expect(shell.argsOf('get_proxy')).toHaveLength(1));
    expect(sw.getAttribute('aria-checked')).toBe('true');
    expect(shell.argsOf('set_file_logging')).toEqual([]);
    expect(shell.argsOf('clear_log')).toEqual([]);
    fireEvent.click(sw);
    await waitFor(() => expect(lastNotice(notices)?.title).toBe('Activity log off'));
    expect(shell.argsOf('set_file_logging')).toEqual([{ enabled: false }]);
    expect(shell.argsOf('clear_log')).toHaveLength(1);
  });

  it('screen-capture protection stores the setting and says what Linux does', async () => {
    const { shell, notices, NetworkScreen } = await loadDesktop((s) => answers(s));
    render(<NetworkScreen onBack={() => {}} />);
    const sw = await screen.findByRole('switch', { name: 'Hide window from screen capture' });
    await waitFor(() => expect(sw.getAttribute('aria-checked')).toBe('false'));
    fireEvent.click(sw);
    await waitFor(() =>
      expect(lastNotice(notices)).toMatchObject({
        title: 'Screenshot protection on',
        description: 'Saved. This Linux desktop offers no way to hide a window from screen capture, so screenshots still work.',
      }),
    );
    expect(shell.argsOf('set_content_protected')).toEqual([{ enabled: true }]);
  });
});

describe('keys & backup', () => {
  it('lists the accounts the key store holds, marks signer accounts, reveals on request', async () => {
    const A = 'a'.repeat(64);
    const B = 'b'.repeat(64);
    const C = 'c'.repeat(64);
    localStorage.setItem('sorvaline:login', JSON.stringify([{ id: `bunker:${B}`, type: 'bunker', pubkey: B, createdAt: '', data: {} }]));
    const { KeysScreen } = await loadDesktop((s) => {
      s.answer('keychain_list_accounts', [A, B, C]);
      s.answer('keychain_has', (args: { key: string }) => args.key !== `nsec:${C}`);
      s.answer('keychain_export_nsec', '1'.repeat(64));
    });
    const { container } = render(<KeysScreen onBack={() => {}} />);
    await waitFor(() => expect(container.querySelectorAll('[data-account]')).toHaveLength(2));
    expect(screen.getByText('Already on your signer')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Move to a signer / back up' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Move to a signer / back up' }));
    fireEvent.click(screen.getByRole('button', { name: 'Reveal key' }));
    expect(await screen.findByText(/^nsec1/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(screen.queryByText(/^nsec1/)).toBeNull();
    localStorage.clear();
  });

  it('an unreadable key store shows its message; a cancelled export its own text', async () => {
    const { KeysScreen } = await loadDesktop((s) => s.failNext('keychain_list_accounts', 'Invalid account registry: x'));
    render(<KeysScreen onBack={() => {}} />);
    expect(await screen.findByText('Invalid account registry: x')).toBeTruthy();
    const { exportFailureText } = await import('../../src/settings/advanced/AccountScreens');
    expect(exportFailureText('Export cancelled')).toBe('Key export cancelled by the user');
    expect(exportFailureText('')).toBe('Could not export the key.');
  });
});

describe('network screen in a browser', () => {
  it('shows the explanation instead of the switches', async () => {
    vi.resetModules();
    const { NetworkScreen } = await import('../../src/settings/advanced/NetworkScreen');
    render(<NetworkScreen onBack={() => {}} />);
    expect(screen.getByText(/Browser networking can't be proxied/)).toBeTruthy();
    expect(screen.queryByRole('switch')).toBeNull();
    expect(screen.queryByText('SOCKS5 Proxy URL')).toBeNull();
    expect(screen.getByLabelText('Image Proxy URL template')).toBeTruthy();
  });
});
