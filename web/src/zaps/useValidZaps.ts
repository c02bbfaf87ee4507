// Zap totals that count only checked receipts, for cards and polls.
import { useEffect, useMemo, useState } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { fetchAuthorProfile, useNostr, webviewUnprotected, type RelayPool } from '../relay';
import { receiptRecipient, validZapTotal } from './receipt';
import { createSignerResolver, profilePayUrl, type SignerResolver } from './receiptSigner';

let pageResolver: SignerResolver | null = null;

/** The page's one signer resolver (one LNURL request per recipient for the page's life). */
export function receiptSigners(pool: RelayPool): SignerResolver {
  pageResolver ??= createSignerResolver({
    payUrlOf: async (pubkey, signal) => profilePayUrl((await fetchAuthorProfile(pool, pubkey, signal)).metadata),
    unprotected: webviewUnprotected,
  });
  return pageResolver;
}

/** The checked total of `receipts`; recipients whose signer is not yet known add nothing. */
export function useValidZaps(receipts: readonly NostrEvent[]) {
  const { pool } = useNostr();
  const resolver = receiptSigners(pool);
  const [version, setVersion] = useState(0);
  useEffect(() => resolver.subscribe(() => setVersion((v) => v + 1)), [resolver]);
  useEffect(() => {
    const recipients = new Set<string>();
    for (const r of receipts) {
      const p = receiptRecipient(r);
      if (p && resolver.peek(p) === undefined) recipients.add(p);
    }
    for (const p of recipients) void resolver.signerOf(p);
  }, [receipts, resolver]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => validZapTotal(receipts, (p) => resolver.peek(p)), [receipts, resolver, version]);
}
