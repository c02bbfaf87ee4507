// The poll editor of the compose dialog.
import { useQuery } from '@tanstack/react-query';
import { nip19 } from 'nostr-tools';
import { useState } from 'react';
import { pseudonym } from '../cards';
import { useNostr } from '../relay';
import { getCachedMetadataSync } from '../storage';
import { Button, TextInput, X } from '../ui/input';
import type { PollDraft, PollGate } from './types';

const MAX_OPTIONS = 10;

function nameOf(pk: string): string {
  const m = getCachedMetadataSync(pk);
  return m?.display_name?.trim() || m?.name?.trim() || pseudonym(pk);
}

/** An npub, nprofile or 64-hex key as a public key, or null. */
export function recipientKey(text: string): string | null {
  const t = text.trim().replace(/^nostr:/i, '');
  if (/^[0-9a-f]{64}$/i.test(t)) return t.toLowerCase();
  try {
    const d = nip19.decode(t);
    if (d.type === 'npub') return d.data;
    if (d.type === 'nprofile') return d.data.pubkey;
  } catch {
    // not a code
  }
  return null;
}

function Radio<T extends string>({ name, value, options, onChange }: { name: string; value: T; options: Array<[T, string]>; onChange: (v: T) => void }) {
  return (
    <span className="flex flex-wrap gap-3">
      {options.map(([v, label]) => (
        <label key={v} className="flex items-center gap-1">
          <input type="radio" name={name} checked={value === v} onChange={() => onChange(v)} />
          {label}
        </label>
      ))}
    </span>
  );
}

export function PollEditor({ value, onChange, me }: { value: PollDraft; onChange: (p: PollDraft) => void; me: string }) {
  const { pool } = useNostr();
  const [who, setWho] = useState('');
  const set = (over: Partial<PollDraft>) => onChange({ ...value, ...over });
  const follows = useQuery({
    queryKey: ['mention-follows', me],
    enabled: !!me && value.mode === 'zap',
    staleTime: 600_000,
    queryFn: async () => {
      const events = await pool.query([{ kinds: [3], authors: [me], limit: 1 }], { signal: AbortSignal.timeout(8_000) });
      const newest = events.sort((a, b) => b.created_at - a.created_at)[0];
      return [...new Set((newest?.tags ?? []).filter((t) => t[0] === 'p' && /^[0-9a-f]{64}$/.test(t[1] ?? '')).map((t) => t[1]!))];
    },
  });
  const q = who.trim().toLowerCase();
  const matches = q
    ? (follows.data ?? []).filter((pk) => !value.recipients.includes(pk) && (nameOf(pk).toLowerCase().includes(q) || pk.startsWith(q))).slice(0, 5)
    : [];
  const add = (pk: string | null) => {
    if (!pk || value.recipients.includes(pk)) return;
    set({ recipients: [...value.recipients, pk] });
    setWho('');
  };

  return (
    <fieldset className="grid gap-2 rounded-md border border-border p-3 text-sm">
      <legend className="px-1 font-medium">📊 Poll options</legend>
      {value.options.map((o, i) => (
        <div key={i} className="flex gap-1">
          <TextInput
            aria-label={`Option ${i + 1}`}
            placeholder={`Option ${i + 1}`}
            value={o}
            onChange={(e) => set({ options: value.options.map((x, j) => (j === i ? e.target.value : x)) })}
          />
          {value.options.length > 2 && (
            <Button size="icon" variant="ghost" aria-label={`Remove option ${i + 1}`} onClick={() => set({ options: value.options.filter((_, j) => j !== i) })}>
              <X className="size-4" />
            </Button>
          )}
        </div>
      ))}
      {value.options.length < MAX_OPTIONS && (
        <Button size="sm" variant="ghost" className="justify-self-start" onClick={() => set({ options: [...value.options, ''] })}>
          + Add option
        </Button>
      )}
      <div className="flex items-center gap-2">
        <span>Voting:</span>
        <Radio name="poll-mode" value={value.mode} options={[['regular', 'Free (anyone, once)'], ['zap', 'Zap poll']]} onChange={(mode) => set({ mode })} />
      </div>
      {value.mode === 'regular' ? (
        <div className="flex items-center gap-2">
          <span>Choice:</span>
          <Radio name="poll-choice" value={value.choice} options={[['single', 'Single'], ['multiple', 'Multiple']]} onChange={(choice) => set({ choice })} />
        </div>
      ) : (
        <div className="grid gap-2">
          <label className="flex items-center gap-2">
            Min sats per vote:
            <TextInput className="w-24" inputMode="numeric" value={value.minSats} onChange={(e) => set({ minSats: e.target.value })} />
          </label>
          <label className="flex items-center gap-2">
            Max sats (optional):
            <TextInput className="w-24" inputMode="numeric" value={value.maxSats} onChange={(e) => set({ maxSats: e.target.value })} />
          </label>
          <span className="text-xs text-muted">Set min = max for a fixed price</span>
          <label className="flex items-center gap-2">
            Consensus % (optional):
            <TextInput className="w-20" inputMode="numeric" value={value.consensus} onChange={(e) => set({ consensus: e.target.value })} />
          </label>
          <span className="text-xs text-muted">Flag an option once it reaches this share</span>
          <div className="grid gap-1">
            <span>Votes go to:</span>
            <div className="flex flex-wrap gap-1">
              {value.recipients.map((pk) => (
                <span key={pk} className="flex items-center gap-1 rounded-full bg-surface px-2 py-0.5">
                  @{nameOf(pk)}
                  <button type="button" aria-label={`Remove ${nameOf(pk)}`} onClick={() => set({ recipients: value.recipients.filter((r) => r !== pk) })}>
                    ×
                  </button>
                </span>
              ))}
            </div>
            <div className="flex gap-1">
              <TextInput placeholder="npub / nprofile" value={who} onChange={(e) => setWho(e.target.value)} />
              <Button size="sm" variant="outline" onClick={() => add(recipientKey(who))}>
                Add
              </Button>
            </div>
            {matches.map((pk) => (
              <button key={pk} type="button" className="text-left hover:underline" onClick={() => add(pk)}>
                @{nameOf(pk)}
              </button>
            ))}
            {value.recipients.length === 0 && <span className="text-xs text-destructive">Add at least one recipient.</span>}
            {value.recipients.length > 1 && (
              <span className="text-xs text-muted">
                Voters pick <strong>one</strong> recipient — the zap is not split. You can remove yourself and let someone else receive the votes.
              </span>
            )}
          </div>
          <div className="flex items-center gap-2">
            <span>Accepted votes:</span>
            <Radio<PollGate>
              name="poll-gate"
              value={value.gate}
              options={[['anyone', 'Anyone'], ['follows', 'My follows'], ['followers', 'My followers'], ['both', 'Follows + followers']]}
              onChange={(gate) => set({ gate })}
            />
          </div>
        </div>
      )}
      <label className="flex items-center gap-2">
        Ends (optional):
        <input type="datetime-local" className="rounded border border-border bg-background p-1" value={value.endsAt} onChange={(e) => set({ endsAt: e.target.value })} />
      </label>
    </fieldset>
  );
}
