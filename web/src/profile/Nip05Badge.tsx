// The NIP-05 address of a profile with the result of its check: a check
// mark when the domain names this key, struck through when it names another.
import { useEffect, useState } from 'react';
import { BadgeCheck } from 'lucide-react';
import { cn } from '../ui/input';
import { NIP05_TEXTS, nip05Address, useNip05Status } from './nip05';
import { nip05Label } from './profileText';

export function Nip05Badge({ nip05, pubkey, className }: { nip05: string; pubkey: string; className?: string }) {
  const status = useNip05Status(nip05, pubkey);
  return (
    <span
      className={cn('inline-flex items-center gap-1 text-xs', status === 'mismatch' ? 'text-muted line-through' : 'text-accent', className)}
      title={status ? NIP05_TEXTS[status] : undefined}
      data-nip05={status ?? 'pending'}
    >
      {nip05Label(nip05)}
      {status === 'verified' && <BadgeCheck className="size-3.5" aria-label="Verified" />}
    </span>
  );
}

/** The editor's line under the NIP-05 field: the check of the typed address, once typing pauses. */
export function Nip05Hint({ value, pubkey }: { value: string; pubkey: string }) {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setSettled(value), 600);
    return () => clearTimeout(t);
  }, [value]);
  const status = useNip05Status(settled, pubkey);
  if (!nip05Address(settled) || settled !== value) return null;
  return (
    <span className={cn('text-xs', status === 'verified' ? 'text-accent' : 'text-muted')} data-testid="nip05-hint">
      {status ? NIP05_TEXTS[status] : 'Checking this address…'}
    </span>
  );
}
