// Opens the zap dialog for a zap-poll vote ("sorvaline:zap-poll") and raises
// "sorvaline:poll-voted" once it is paid.
import type { NostrEvent } from '@nostrify/types';
import { useEffect, useState } from 'react';
import { ZapDialog } from './ZapDialog';

export interface ZapPollDetail {
  note: NostrEvent;
  optionId: string;
  pollKind?: number;
  exactAmount?: number;
  minAmount?: number;
  maxAmount?: number;
  recipient?: string;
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
  const { note, optionId, exactAmount, minAmount, maxAmount, recipient } = vote;
  return (
    <ZapDialog
      open
      onOpenChange={(o) => !o && setVote(null)}
      note={note}
      extraTags={[['k', String(vote.pollKind ?? note.kind)], ['poll_option', optionId]]}
      defaultAmount={exactAmount ?? minAmount}
      fixedAmount={exactAmount}
      minAmount={minAmount}
      maxAmount={maxAmount}
      recipient={recipient ?? note.pubkey}
      onPaid={() => window.dispatchEvent(new CustomEvent('sorvaline:poll-voted', { detail: { noteId: note.id, optionId } }))}
    />
  );
}
