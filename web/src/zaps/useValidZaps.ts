// Zap totals that count only checked receipts, for cards and polls.
import { useEffect, useMemo, useState } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { fetchAuthorProfile, useNostr, webviewUnprotected, type RelayPool } from '../relay';
import { receiptRecipient, validZapTotal, zapRecipientsOf, type ZapTarget } from './receipt';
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

const NO_TARGET: ZapTarget = { recipients: new Set() };

/**
 * The checked total of the receipts aimed at `note`: a receipt counts only
 * when it pays the note's author or a key of its "zap" tags and is signed by
 * that key's zap service; recipients whose signer is not yet known add
 * nothing. Without a note nothing counts.
 */
export function useValidZaps(receipts: readonly NostrEvent[], note: Pick<NostrEvent, 'id' | 'pubkey' | 'tags'> | null) {
  const { pool } = useNostr();
  const resolver = receiptSigners(pool);
  const [version, setVersion] = useState(0);
  const target = useMemo<ZapTarget>(() => (note ? { id: note.id, recipients: zapRecipientsOf(note) } : NO_TARGET), [note]);
  useEffect(() => resolver.subscribe(() => setVersion((v) => v + 1)), [resolver]);
  useEffect(() => {
    const recipients = new Set<string>();
    for (const r of receipts) {
      const p = receiptRecipient(r);
      if (p && target.recipients.has(p) && resolver.peek(p) === undefined) recipients.add(p);
    }
    for (const p of recipients) resolver.signerOf(p).catch(() => undefined);
  }, [receipts, resolver, target, version]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => validZapTotal(receipts, (p) => resolver.peek(p), target), [receipts, resolver, target, version]);
}
