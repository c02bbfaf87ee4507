// Opens the zap dialog for a zap-poll vote ("sorvaline:zap-poll") and raises
// "sorvaline:poll-voted" once it is paid.
import type { NostrEvent } from '@nostrify/types';
import { useEffect, useState } from 'react';
import { ZapDialog } from './ZapDialog';

/** What the poll card sends with "sorvaline:zap-poll" (amounts in sats). */
export interface ZapPollDetail {
  note: NostrEvent;
  optionId: string;
  optionLabel?: string;
  recipient?: string;
  minSats?: number;
  maxSats?: number;
  exactSats?: number;
}

function readDetail(value: unknown): ZapPollDetail | null {
  if (typeof value !== 'object' || value === null) return null;
  const d = value as Partial<ZapPollDetail>;
  if (!d.note || typeof d.note.id !== 'string' || typeof d.optionId !== 'string') return null;
  return d as ZapPollDetail;
}

export function ZapPollHost() {
  const [vote, setVote] = useState<ZapPollDetail | null>(null);
  useEffect(() => {
    const on = (e: Event) => setVote(readDetail((e as CustomEvent).detail));
    window.addEventListener('sorvaline:zap-poll', on);
    return () => window.removeEventListener('sorvaline:zap-poll', on);
  }, []);
  if (!vote) return null;
  const { note, optionId, exactSats, minSats, maxSats, recipient } = vote;
  return (
    <ZapDialog
      open
      onOpenChange={(o) => !o && setVote(null)}
      note={note}
      extraTags={[['k', String(note.kind)], ['poll_option', optionId]]}
      defaultAmount={exactSats ?? minSats}
      fixedAmount={exactSats}
      minAmount={minSats}
      maxAmount={maxSats}
      recipient={recipient ?? note.pubkey}
      onPaid={() => window.dispatchEvent(new CustomEvent('sorvaline:poll-voted', { detail: { noteId: note.id, optionId } }))}
    />
  );
}
