// Connecting a wallet through Nostr Wallet Connect.
import { Dialog } from 'radix-ui';
import { useState } from 'react';
import { Button, TextInput } from '../ui/input';
import { NWC_SCHEME } from './nwc';
import { useWallet } from './walletContext';

export function WalletConnectionForm() {
  const { isConnected, walletRelay, setNwcUri, disconnect } = useWallet();
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const canConnect = text.trim().startsWith(NWC_SCHEME);

  const connect = async () => {
    if (!canConnect) return;
    try {
      await setNwcUri(text.trim());
      setText('');
      setError(null);
    } catch {
      setError('Invalid NWC URI — check the format and try again');
    }
  };

  return (
    <section className="grid gap-3 text-sm">
      <header className="flex items-center justify-between">
        <h3 className="font-semibold">Wallet Connection</h3>
        {isConnected && <span className="rounded bg-green-600/15 px-2 py-0.5 text-xs text-green-700 dark:text-green-400">Connected</span>}
      </header>
      <p className="text-muted">Connect a bitcoin Lightning wallet via Nostr Wallet Connect (NWC) to send zaps.</p>
      {isConnected ? (
        <div className="flex items-center justify-between gap-2">
          <span className="truncate font-mono text-xs">Relay: {(walletRelay ?? '').replace(/^wss:\/\//, '')}</span>
          <Button variant="outline" size="sm" onClick={() => void disconnect()}>
            Disconnect
          </Button>
        </div>
      ) : (
        <div className="grid gap-2">
          <div className="flex gap-2">
            <TextInput
              aria-label="Wallet connection URI"
              placeholder="nostr+walletconnect://..."
              value={text}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void connect();
              }}
            />
            <Button disabled={!canConnect} onClick={() => void connect()}>
              Connect
            </Button>
          </div>
          {error && <p className="text-xs text-red-600">{error}</p>}
        </div>
      )}
      <div className="grid gap-1 rounded-md border border-border p-3 text-xs text-muted">
        <p className="font-medium text-foreground">Need a wallet?</p>
        <p>
          <a href="https://coinos.io" target="_blank" rel="noopener noreferrer" className="underline">
            Coinos
          </a>{' '}
          — custodial; no ID or bank account needed.
        </p>
        <p>
          Some custodial wallets cannot route zaps to every lightning address; self-custodial wallets reach more recipients.
        </p>
      </div>
    </section>
  );
}

export function WalletSettingsDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-full max-w-md -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg bg-surface p-5">
          <Dialog.Title className="text-lg font-semibold">Wallet Settings</Dialog.Title>
          <Dialog.Description className="text-sm text-muted">Configure Nostr Wallet Connect for zap payments</Dialog.Description>
          <WalletConnectionForm />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
