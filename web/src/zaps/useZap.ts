// Zapping a note with the connected wallet, or making an invoice to pay elsewhere.
import type { NostrEvent } from '@nostrify/types';
import { useQuery } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { getWriteRelays, readUserRelays, signAsUser, useAuthor, useNostr } from '../relay';
import { profilePayUrl } from './lightning';
import { fetchPayParams, fetchZapInvoice, supportsZaps, type ZapInvoice } from './lnurl';
import { useWallet } from './walletContext';
import { errorText } from '../bridge';

export const ZAP_MISSING = 'Missing note, user, or lightning address';
export const NO_WALLET = 'No wallet connected';

export function useZap(note: NostrEvent | null, extraTags: readonly string[][] = [], recipient?: string) {
  const { user } = useNostr();
  const wallet = useWallet();
  const target = recipient ?? note?.pubkey;
  const metadata = useAuthor(target).data?.metadata;
  const payUrl = profilePayUrl(metadata);
  const [isZapping, setZapping] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // Whether the server zaps (and so whether the payment will show on the note).
  const params = useQuery({
    queryKey: ['lnurl-params', payUrl],
    queryFn: () => fetchPayParams(payUrl!),
    enabled: payUrl !== null,
    staleTime: 300_000,
    retry: false,
  });

  const createInvoice = useCallback(
    async (sats: number, message: string): Promise<ZapInvoice> => {
      if (!note || !user || !payUrl || !target) throw new Error(ZAP_MISSING);
      return fetchZapInvoice(payUrl, sats, message, (t) => signAsUser(user, t), {
        recipient: target,
        noteId: note.id,
        readRelays: readUserRelays().read,
        ...(getWriteRelays(target)[0] ? { hint: getWriteRelays(target)[0] } : {}),
        extraTags,
      });
    },
    [note, user, payUrl, target, extraTags],
  );

  const zap = useCallback(
    async (sats: number, message: string): Promise<ZapInvoice> => {
      setError(null);
      setZapping(true);
      try {
        if (!note || !user || !payUrl) throw new Error(ZAP_MISSING);
        if (!wallet.isConnected) throw new Error(NO_WALLET);
        const got = await createInvoice(sats, message);
        console.log('[zap] Got invoice, paying via NWC...');
        await wallet.payInvoice(got.invoice);
        console.log('[zap] Payment complete!');
        return got;
      } catch (err) {
        setError(errorText(err));
        throw err;
      } finally {
        setZapping(false);
      }
    },
    [note, user, payUrl, wallet, createInvoice],
  );

  return {
    zap,
    createInvoice,
    isZapping,
    error,
    lud16: typeof metadata?.lud16 === 'string' ? metadata.lud16 : '',
    canZap: payUrl !== null,
    /** False when the server is known not to publish receipts. */
    zapsShow: params.data ? supportsZaps(params.data) : true,
    isConnected: wallet.isConnected,
    metadata,
  };
}
