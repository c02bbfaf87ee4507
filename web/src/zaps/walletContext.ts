// The wallet context read by the zap dialogs and the wallet form; WalletProvider fills it.
import { createContext, useContext } from 'react';
import type { PayOptions } from './nwc';

export interface WalletContextValue {
  nwcUri: string;
  setNwcUri(uri: string): Promise<void>;
  isConnected: boolean;
  walletRelay: string | null;
  payInvoice(invoice: string, options?: PayOptions): Promise<string>;
  disconnect(): Promise<void>;
  isProcessing: boolean;
  /** Opens the "Wallet Settings" dialog. */
  openWalletSettings(): void;
}

export const WalletContext = createContext<WalletContextValue | null>(null);

export function useWallet(): WalletContextValue {
  const ctx = useContext(WalletContext);
  if (!ctx) throw new Error('useNwc must be used within NwcProvider');
  return ctx;
}
