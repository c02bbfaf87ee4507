// Card pieces of the thread reading: the parent box of a reply, the box of
// a parent that has not loaded, and "More from this author".
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { pseudonym, relativeTime } from '../../notes/names';
import { Avatar } from '../media/Avatar';
import { NotePreview } from '../kinds/NotePreview';
import { NameText, useProfileEmoji } from './pieces';
import { useAuthor, useNostr } from '../../relay';
import { parentMisses, parentNotes, unresolved } from '../../lookups/caches';
import { lookupEventDeep } from '../../lookups/lookup';
import { kickUnresolvedSweep, missingParentRef } from '../../lookups/parents';

function useName(pubkey: string): { name: string; picture?: string; emoji: ReadonlyMap<string, string> } {
  const data = useAuthor(pubkey).data;
  const emoji = useProfileEmoji(pubkey, data?.event);
  const meta = data?.metadata;
  return { name: meta?.display_name?.trim() || meta?.name?.trim() || pseudonym(pubkey), picture: meta?.picture, emoji };
}

/** "<author> replied to <parent author>". */
export function RelationLine({ author, parentAuthor }: { author: string; parentAuthor: string }) {
  const a = useName(author);
  const p = useName(parentAuthor);
  return (
    <div className="flex items-center gap-1 text-xs text-muted" data-relation="reply">
      <span className="font-medium text-foreground">
        <NameText name={a.name} emoji={a.emoji} />
      </span>
      <span>replied to</span>
      <span className="font-medium text-foreground">
        <NameText name={p.name} emoji={p.emoji} />
      </span>
    </div>
  );
}

export function ParentBox({ parent, onOpenThread }: { parent: NostrEvent; onOpenThread?: (id: string) => void }) {
  const { name, picture, emoji } = useName(parent.pubkey);
  return (
    <div
      role="button"
      tabIndex={0}
      className="grid cursor-pointer gap-1 rounded-md border border-border bg-surface-2 p-2 text-sm"
      data-parent-box=""
      onClick={(e) => {
        e.stopPropagation();
        onOpenThread?.(parent.id);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onOpenThread?.(parent.id);
      }}
    >
      <div className="flex items-center gap-2 text-xs text-muted">
        <span>Replying to</span>
        <span>·</span>
        <span>{relativeTime(parent.created_at)}</span>
        <span className="inline-block h-5 w-5 overflow-hidden rounded-full">
          <Avatar src={picture} name={name} className="h-full w-full" withheld />
        </span>
        <span className="font-medium text-foreground">
          <NameText name={name} emoji={emoji} />
        </span>
      </div>
      <NotePreview event={parent} blurMedia onViewThread={onOpenThread} />
    </div>
  );
}

export function MissingParentBox({ note }: { note: NostrEvent }) {
  const ref = missingParentRef(note);
  const { pool } = useNostr();
  const client = useQueryClient();
  const [state, setState] = useState<'idle' | 'retrying' | 'failed'>('idle');
  if (!ref) return null;
  const retry = async () => {
    setState('retrying');
    parentMisses.reset(ref.id);
    kickUnresolvedSweep(true);
    const found = await lookupEventDeep(ref.id, pool, {
      hints: ref.hint ? [ref.hint] : [],
      author: ref.author,
      candidateAuthors: ref.others,
    });
    if (found) {
      parentNotes.set(found.id, found);
      unresolved.remove(found.id);
      // The card reads the found parent from the single query's answer.
      client.setQueryData(['parent-note', found.id], found);
      void client.invalidateQueries({ queryKey: ['parent-notes'] });
      setState('idle');
    } else setState('failed');
  };
  const [title, line] =
    state === 'retrying'
      ? ['Replying to — searching its author’s relays…', 'This lookup is running ahead of the queue.']
      : state === 'failed'
        ? [
            'Replying to a note that couldn’t be found',
            'Not on its author’s relays or any fallback — it may be deleted or on an unreachable relay. Background retries continue.',
          ]
        : ['Replying to a note that hasn’t loaded yet', 'Retrying automatically in the background.'];
  return (
    <div className="flex items-start justify-between gap-2 rounded-md border border-dashed border-border p-2 text-xs" data-missing-parent={ref.id}>
      <div className="grid gap-0.5">
        <span className="font-medium">{title}</span>
        <span className="text-muted">{line}</span>
      </div>
      <button
        type="button"
        title="Retry this lookup immediately"
        className="inline-flex shrink-0 items-center gap-1 rounded border border-border px-2 py-0.5"
        disabled={state === 'retrying'}
        onClick={(e) => {
          e.stopPropagation();
          void retry();
        }}
      >
        <RefreshCw className={state === 'retrying' ? 'h-3 w-3 animate-spin' : 'h-3 w-3'} />
        Retry now
      </button>
    </div>
  );
}

export const MORE_FROM_AUTHOR_MS = 4_000;

async function recentNotes(pool: ReturnType<typeof useNostr>['pool'], pubkey: string, exclude: string): Promise<NostrEvent[]> {
  const filter = { kinds: [1], authors: [pubkey], limit: 6 };
  let events: NostrEvent[];
  try {
    events = await pool.query([filter], { signal: AbortSignal.timeout(MORE_FROM_AUTHOR_MS) });
  } catch {
    events = [];
  }
  return events
    .filter((e) => e.id !== exclude && e.pubkey === pubkey && e.kind === 1)
    .sort((a, b) => b.created_at - a.created_at)
    .slice(0, 5);
}

export function MoreFromAuthor({ pubkey, currentId, onOpenThread }: { pubkey: string; currentId: string; onOpenThread?: (id: string) => void }) {
  const { pool } = useNostr();
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const key = ['more-from-author', pubkey, currentId];
  const fetcher = () => recentNotes(pool, pubkey, currentId);
  const query = useQuery({ queryKey: key, queryFn: fetcher, enabled: open, staleTime: 5 * 60_000 });
  return (
    <div className="grid gap-1 text-sm" onClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        className="justify-self-start text-xs underline"
        onMouseEnter={() => void client.prefetchQuery({ queryKey: key, queryFn: fetcher, staleTime: 5 * 60_000 })}
        onClick={() => setOpen((o) => !o)}
        aria-expanded={open}
      >
        More from this author
      </button>
      {open &&
        (query.isPending ? (
          <span className="text-xs text-muted">Loading…</span>
        ) : (query.data ?? []).length === 0 ? (
          <span className="text-xs text-muted">No other recent notes</span>
        ) : (
          <ul className="grid gap-1">
            {query.data!.map((e) => (
              <li key={e.id}>
                <button type="button" className="grid text-left text-xs" onClick={() => onOpenThread?.(e.id)}>
                  <span className="text-muted">{relativeTime(e.created_at)}</span>
                  <span>{e.content.length > 140 ? `${e.content.slice(0, 140)}…` : e.content}</span>
                </button>
              </li>
            ))}
          </ul>
        ))}
    </div>
  );
}
