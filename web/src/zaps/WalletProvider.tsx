// The wallet context: the connected wallet and its pay operation, the wallet
// settings dialog, and the zap dialog that poll votes open.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { PayOptions } from './nwc';
import { loadWallet, payWithWallet, setNwcUri as storeNwcUri, subscribeWallet, walletState, type WalletState } from './wallet';
import { WalletSettingsDialog } from './WalletConnectionForm';
import { ZapPollHost } from './ZapPollHost';
import { WalletContext, type WalletContextValue } from './walletContext';


export function WalletProvider({ children }: { children?: ReactNode }) {
  const [state, setState] = useState<WalletState>(walletState);
  const [processing, setProcessing] = useState(0);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const stop = subscribeWallet(setState);
    void loadWallet().then(() => {
      if (mounted.current) setState(walletState());
    });
    return () => {
      mounted.current = false;
      stop();
    };
  }, []);

  const payInvoice = useCallback(async (invoice: string, options?: PayOptions) => {
    setProcessing((n) => n + 1);
    try {
      return await payWithWallet(invoice, options);
    } finally {
      if (mounted.current) setProcessing((n) => n - 1);
    }
  }, []);

  const value = useMemo<WalletContextValue>(
    () => ({
      nwcUri: state.uri,
      setNwcUri: storeNwcUri,
      isConnected: state.conn !== null,
      walletRelay: state.conn?.relay ?? null,
      payInvoice,
      disconnect: () => storeNwcUri(''),
      isProcessing: processing > 0,
      openWalletSettings: () => setSettingsOpen(true),
    }),
    [state, payInvoice, processing],
  );

  return (
    <WalletContext.Provider value={value}>
      {children}
      <WalletSettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} />
      <ZapPollHost />
    </WalletContext.Provider>
  );
}
