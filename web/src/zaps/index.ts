// Zaps and wallet connect: reading payment text, LNURL-pay, the zap request,
// wallet-connect payments, the receipt check and watcher, and the dialogs.
// The scan dialog loads on first use: import it only through `LazyScanToZapDialog`.
export * from './lightning';
export { fetchPayParams, fetchInvoice, fetchZapInvoice, buildZapRequest, supportsZaps, type PayParams, type ZapInvoice } from './lnurl';
export { parseNwcUri, friendlyPaymentError, NWC_ERRORS, type NwcConnection } from './nwc';
export { checkZapReceipt, checkZapOn, validZapTotal, zapRecipientsOf, bolt11Msats, receiptRecipient, ZAP_AMOUNT_TOLERANCE_MSAT, type ReceiptVerdict, type ZapTarget } from './receipt';
export { createSignerResolver } from './receiptSigner';
export type { SignerResolver, SignerResolverDeps } from './receiptSigner';
export { receiptSigners, useValidZaps } from './useValidZaps';
export { watchForReceipt, receiptCompletes } from './receiptWatch';
export { WalletProvider } from './WalletProvider';
export { useWallet, type WalletContextValue } from './walletContext';
export { WalletConnectionForm, WalletSettingsDialog } from './WalletConnectionForm';
export { ZapDialog, type ZapDialogProps } from './ZapDialog';
export { InvoiceQr } from './InvoiceQr';
export { useZap } from './useZap';
export { addZapSent, clearZapSent, zapSentTotal, subscribeZapSent, ZAP_SENT_LIMIT } from './zapState';
export { LazyScanToZapDialog } from './LazyScan';
