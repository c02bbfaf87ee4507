// The zap dialog: amount, message, and paying with the connected wallet or by QR code.
import type { NostrEvent } from '@nostrify/types';
import { AlertDialog, Dialog } from 'radix-ui';
import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from '../ui/notices';
import { pseudonym } from '../notes/names';
import { openLightningInvoice } from '../desktop';
import { FALLBACK_RELAYS, getWriteRelays, isValidRelayUrl, readUserRelays, useNostr } from '../relay';
import { Button, Loader2 } from '../ui/input';
import { AmountPicker, clampAmount, MESSAGE_LIMIT } from './AmountPicker';
import { InvoiceQr } from './InvoiceQr';
import { invoiceUri } from './lightning';
import { LNURL_ERRORS } from './lnurl';
import { friendlyPaymentError } from './nwc';
import { watchForReceipt } from './receiptWatch';
import { useZap } from './useZap';
import { useWallet } from './walletContext';
import {
  addZapSent,
  clearTimedOut,
  MAY_STILL_PAY,
  notePaymentError,
  PAY_AGAIN_TEXT,
  PAY_AGAIN_TITLE,
  paymentTimedOut,
  zapTarget,
} from './zapState';

export const NO_ZAPS_TEXT = "This lightning address doesn't support zaps — the payment will not show on the note.";
export const NO_POLL_ZAPS_TEXT = LNURL_ERRORS.pollNeedsZap;

export interface ZapDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  note: NostrEvent | null;
  extraTags?: readonly string[][];
  defaultAmount?: number | undefined;
  fixedAmount?: number | undefined;
  minAmount?: number | undefined;
  maxAmount?: number | undefined;
  recipient?: string | undefined;
  onPaid?(): void;
}

interface ShownInvoice {
  invoice: string;
  sats: number;
}

export function ZapDialog(props: ZapDialogProps) {
  const { open, onOpenChange, note, extraTags = [], minAmount, maxAmount, onPaid } = props;
  // Equal bounds leave one amount to pay.
  const fixedAmount = props.fixedAmount ?? (minAmount !== undefined && minAmount === maxAmount ? minAmount : undefined);
  const recipient = props.recipient ?? note?.pubkey ?? '';
  const { user, pool } = useNostr();
  const wallet = useWallet();
  const z = useZap(note, extraTags, recipient || undefined);
  const initial = clampAmount(fixedAmount ?? props.defaultAmount ?? 21, minAmount, maxAmount);
  const [amount, setAmount] = useState(initial);
  const [message, setMessage] = useState('');
  const [shown, setShown] = useState<ShownInvoice | null>(null);
  const [making, setMaking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [askAgain, setAskAgain] = useState(false);
  const [copied, setCopied] = useState(false);
  const watchAbort = useRef<AbortController | null>(null);
  const target = zapTarget(note?.id ?? '', recipient);
  const isPollVote = extraTags.some((t) => t[0] === 'poll_option');
  const name = z.metadata?.display_name || z.metadata?.name || (note ? pseudonym(recipient) : 'Unknown');

  const reset = () => {
    watchAbort.current?.abort();
    setAmount(21);
    setMessage('');
    setShown(null);
    setError(null);
    setCopied(false);
  };
  useEffect(() => {
    if (open) setAmount(initial);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  useEffect(() => () => watchAbort.current?.abort(), []);

  const close = () => {
    reset();
    onOpenChange(false);
  };

  const succeed = (sats: number, zapped: boolean) => {
    clearTimedOut(target);
    if (zapped) {
      toast({ title: 'Zap sent!', description: `${sats} sats to ${name}` });
      if (note) addZapSent(note.id, sats);
    } else {
      toast({ title: 'Payment sent', description: `${sats} sats to ${name}` });
    }
    onPaid?.();
    close();
  };

  const payNow = async () => {
    setAskAgain(false);
    const sats = amount;
    try {
      const got = await z.zap(sats, message);
      succeed(sats, got.zapRequest !== null);
    } catch (err) {
      notePaymentError(target, err);
      toast({ title: 'Zap failed', description: friendlyPaymentError(err), variant: 'destructive' });
    }
  };

  const onZap = () => {
    if (paymentTimedOut(target)) setAskAgain(true);
    else void payNow();
  };

  const watchRelays = useMemo(() => {
    const all = [...readUserRelays().read, ...FALLBACK_RELAYS, ...(recipient ? getWriteRelays(recipient) : [])];
    return [...new Set(all.filter((u) => isValidRelayUrl(u)))];
  }, [recipient]);

  const makeInvoice = async () => {
    setMaking(true);
    setError(null);
    try {
      const got = await z.createInvoice(amount, message);
      setShown({ invoice: got.invoice, sats: amount });
      if (got.zapRequest && got.params.nostrPubkey && note && user) {
        watchAbort.current?.abort();
        const controller = new AbortController();
        watchAbort.current = controller;
        const option = extraTags.find((t) => t[0] === 'poll_option')?.[1];
        void watchForReceipt(
          pool.group(watchRelays),
          note.id,
          { nostrPubkey: got.params.nostrPubkey, invoice: got.invoice, sender: user.pubkey, ...(option ? { pollOption: option } : {}) },
          { signal: controller.signal },
        ).then((receipt) => {
          if (receipt && !controller.signal.aborted) succeed(amount, true);
        });
      }
    } catch (err) {
      setError((err instanceof Error ? err.message : typeof err === 'string' ? err : '') || 'Could not create an invoice');
    } finally {
      setMaking(false);
    }
  };

  const changeAmount = (n: number) => {
    setAmount(n);
    setShown(null);
    watchAbort.current?.abort();
  };

  const copy = async () => {
    if (!shown) return;
    try {
      await navigator.clipboard.writeText(shown.invoice);
      setCopied(true);
      setTimeout(() => setCopied(false), 2_000);
    } catch {
      toast({ title: 'Copy failed', description: 'Select the invoice and copy it manually.', variant: 'destructive' });
    }
  };

  const refusePoll = isPollVote && !z.zapsShow;

  return (
    <Dialog.Root open={open} onOpenChange={(o) => (o ? onOpenChange(true) : close())}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-full max-w-sm -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg border border-border bg-surface p-5 text-sm shadow-xl">
          <Dialog.Title className="text-lg font-semibold">Zap</Dialog.Title>
          <Dialog.Description className="text-muted">Send sats to {name}</Dialog.Description>
          {z.lud16 && <p className="truncate font-mono text-xs text-muted">{z.lud16}</p>}
          {!z.canZap ? (
            <p>This author hasn't set a lightning address — they can't receive zaps yet.</p>
          ) : (
            <>
              {fixedAmount !== undefined ? (
                <p className="font-medium">Voting with a {fixedAmount} sat zap</p>
              ) : (
                <AmountPicker amount={amount} onAmount={changeAmount} min={minAmount} max={maxAmount} />
              )}
              <textarea
                className="min-h-16 rounded-md border border-border bg-background p-2"
                placeholder="Add a message (optional)"
                aria-label="Add a message (optional)"
                maxLength={MESSAGE_LIMIT}
                value={message}
                onChange={(e) => {
                  setMessage(e.target.value.slice(0, MESSAGE_LIMIT));
                  setShown(null);
                }}
              />
              {!z.zapsShow && <p className="text-xs text-amber-700 dark:text-amber-400">{refusePoll ? NO_POLL_ZAPS_TEXT : NO_ZAPS_TEXT}</p>}
              {paymentTimedOut(target) && <p className="text-xs text-amber-700 dark:text-amber-400">{MAY_STILL_PAY}</p>}
              {wallet.isConnected ? (
                <Button disabled={z.isZapping || refusePoll} onClick={onZap}>
                  {z.isZapping ? (
                    <>
                      <Loader2 className="size-4 animate-spin" /> Sending...
                    </>
                  ) : (
                    `Zap ${amount} sats`
                  )}
                </Button>
              ) : shown ? (
                <div className="grid gap-2">
                  <InvoiceQr value={invoiceUri(shown.invoice, true) ?? shown.invoice.toUpperCase()} label={`Lightning invoice for ${shown.sats} sats`} />
                  <p className="text-xs text-muted">
                    Scan with any Lightning wallet to send {shown.sats} sats. The zap shows up on the note once your wallet pays it.
                  </p>
                  <div className="flex flex-wrap gap-2">
                    <Button variant="outline" size="sm" onClick={() => void copy()}>
                      {copied ? 'Copied' : 'Copy invoice'}
                    </Button>
                    <Button variant="outline" size="sm" onClick={() => openLightningInvoice(invoiceUri(shown.invoice))}>
                      Open wallet
                    </Button>
                    <Button variant="ghost" size="sm" onClick={() => changeAmount(amount)}>
                      Change amount
                    </Button>
                  </div>
                </div>
              ) : (
                <div className="grid gap-2">
                  <Button disabled={making || refusePoll} onClick={() => void makeInvoice()}>
                    {making ? 'Making invoice...' : 'Pay with any wallet'}
                  </Button>
                  <Button
                    variant="outline"
                    onClick={() => {
                      close();
                      wallet.openWalletSettings();
                    }}
                  >
                    Connect Wallet
                  </Button>
                  <p className="text-xs text-muted">Connect a wallet for one-tap zaps, or get a QR code to scan with the wallet you already use.</p>
                </div>
              )}
              {error && <p className="text-xs text-red-600">{error}</p>}
            </>
          )}
          <PayAgainDialog open={askAgain} onCancel={() => setAskAgain(false)} onConfirm={() => void payNow()} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function PayAgainDialog({ open, onCancel, onConfirm }: { open: boolean; onCancel(): void; onConfirm(): void }) {
  return (
    <AlertDialog.Root open={open} onOpenChange={(o) => !o && onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-50 grid w-full max-w-sm -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg bg-surface p-5 text-sm">
          <AlertDialog.Title className="font-semibold">{PAY_AGAIN_TITLE}</AlertDialog.Title>
          <AlertDialog.Description>{PAY_AGAIN_TEXT}</AlertDialog.Description>
          <div className="flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="outline">Cancel</Button>
            </AlertDialog.Cancel>
            <AlertDialog.Action asChild>
              <Button onClick={onConfirm}>Pay again</Button>
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
