// A note quoted by its code: looked up, drawn as a small card, retried while missing.
import { useEffect, useMemo, useState, type ComponentType } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Dialog } from 'radix-ui';
import { Copy, RefreshCw } from 'lucide-react';
import { nip19, type NostrEvent } from 'nostr-tools';
import { useAuthor, useNostr } from '../../relay';
import { ListingCard } from '../kinds/ListingCard';
import { Avatar } from '../media/Avatar';
import { poolLookup } from './defaultLookup';
import { useContentHandlers } from './handlers';
import { copyText } from './LinkButtons';
import { visibleLength } from './length';
import { profileName } from './MentionChip';
import { fullDate, pseudonym, relativeTime } from '../../notes/names';
import { NOTE_ATTEMPT_MS, debugLine, decodeNoteRef, noteRetryDelay, withAttemptLimit, type NoteRef } from './noteRef';
import { PreviewText } from './PreviewText';

/** The content of a note as the embedding note content draws it (passed in, since it draws embedded notes itself). */
export type NoteBody = ComponentType<{ event: NostrEvent; blurMedia?: boolean; depth?: number; onViewThread?: (id: string) => void }>;

export interface EmbeddedNoteProps {
  code: string;
  Body: NoteBody;
  onViewThread?: (id: string) => void;
  blurMedia?: boolean;
  depth?: number;
}

const PREVIEW_CHARS = 125;

export function EmbeddedNote({ code, Body, onViewThread, blurMedia = false, depth = 1 }: EmbeddedNoteProps) {
  const ref = useMemo(() => decodeNoteRef(code), [code]);
  if (!ref) return null;
  return <EmbeddedNoteFor code={code} Body={Body} reference={ref} onViewThread={onViewThread} blurMedia={blurMedia} depth={depth} />;
}

function EmbeddedNoteFor({ code, Body, reference, onViewThread, blurMedia, depth }: EmbeddedNoteProps & { reference: NoteRef }) {
  const { pool } = useNostr();
  const handlers = useContentHandlers();
  const lookup = useMemo(() => handlers.lookup ?? poolLookup(pool), [handlers.lookup, pool]);
  const id = reference.type === 'id' ? reference.id : undefined;
  const query = useQuery({
    queryKey: ['note', code],
    queryFn: () =>
      withAttemptLimit(async (signal) => {
        const found =
          reference.type === 'id'
            ? await lookup.byId(reference.id, reference.relays, reference.author, signal)
            : await lookup.byAddress(reference, reference.relays, signal);
        if (!found) throw new Error('not found on any relay');
        return found;
      }, NOTE_ATTEMPT_MS),
    staleTime: 5 * 60_000,
    retry: 2,
    retryDelay: (n) => noteRetryDelay(n),
  });

  useEffect(() => {
    if (!id) return;
    if (query.data) lookup.resolved?.(id);
    else lookup.unresolved?.(id);
  }, [id, query.data, lookup]);

  const attempts = query.failureCount;
  if (query.data) return <FoundNote event={query.data} Body={Body} onViewThread={onViewThread} blurMedia={!!blurMedia} depth={depth ?? 1} />;
  if (query.isPending && attempts === 0) {
    return (
      <div className="my-1 animate-pulse rounded border border-border p-2 text-sm text-muted" data-embedded="loading">
        Looking for this note…
      </div>
    );
  }
  if (query.isFetching && attempts > 0 && !query.isError) {
    return (
      <div className="my-1 animate-pulse rounded border border-border p-2 text-sm text-muted" data-embedded="loading">
        Looking for this note — attempt {attempts + 1}…
      </div>
    );
  }
  return <NotFoundNote reference={reference} attempts={attempts} retrying={query.isFetching} retry={() => void query.refetch()} />;
}

function NotFoundNote({ reference, attempts, retrying, retry }: { reference: NoteRef; attempts: number; retrying: boolean; retry: () => void }) {
  const [open, setOpen] = useState(false);
  const author = reference.type === 'id' ? reference.author : reference.pubkey;
  return (
    <div className="my-1 rounded border border-border bg-surface-2 p-2 text-sm text-muted" data-embedded="not-found" onClick={(e) => e.stopPropagation()}>
      <div className="flex items-center gap-2">
        <span className="font-medium">Referenced note not found</span>
        <button type="button" title="Retry" aria-label="Retry" className="ml-auto" onClick={retry}>
          <RefreshCw className="h-3.5 w-3.5" />
        </button>
      </div>
      <div className="text-xs">
        {retrying ? (attempts > 0 ? `Searching relays — attempt ${attempts + 1}…` : 'Searching relays…') : null}
        {!retrying && attempts > 0 && `tried ${attempts} ${attempts === 1 ? 'time' : 'times'} · `}
        {!retrying && 'retrying automatically'}
      </div>
      <button type="button" className="mt-1 block text-left font-mono text-xs" title="Click to see full debug info" onClick={() => setOpen(true)}>
        {debugLine(reference)}
      </button>
      <Dialog.Root open={open} onOpenChange={setOpen}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 w-[min(92vw,32rem)] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-surface p-4 text-sm">
            <Dialog.Title className="font-semibold">Referenced note not found</Dialog.Title>
            <Dialog.Description asChild>
              <pre className="mt-2 whitespace-pre-wrap break-all font-mono text-xs">
                {[
                  reference.type === 'id' ? `id: ${reference.id}` : null,
                  reference.kind !== undefined ? `kind: ${reference.kind}` : null,
                  reference.type === 'address' ? `d-tag: ${reference.identifier}` : null,
                  author ? `author: ${author}` : null,
                  reference.relays.length ? `relays:\n${reference.relays.join('\n')}` : null,
                ]
                  .filter(Boolean)
                  .join('\n')}
              </pre>
            </Dialog.Description>
            <div className="mt-3 flex gap-2">
              <button
                type="button"
                className="rounded border border-border px-2 py-1"
                onClick={() => {
                  retry();
                  setOpen(false);
                }}
              >
                Retry
              </button>
              <Dialog.Close className="rounded border border-border px-2 py-1">Close</Dialog.Close>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}

function FoundNote({ event, Body, onViewThread, blurMedia, depth }: { event: NostrEvent; Body: NoteBody; onViewThread?: (id: string) => void; blurMedia: boolean; depth: number }) {
  const author = useAuthor(event.pubkey);
  const name = profileName(author.data?.metadata as Record<string, unknown> | undefined) ?? (author.isLoading ? '' : pseudonym(event.pubkey));
  const picture = typeof author.data?.metadata?.picture === 'string' ? author.data.metadata.picture : undefined;
  const [expanded, setExpanded] = useState(false);
  const open = () => onViewThread?.(event.id);
  const long = visibleLength(event.content) > PREVIEW_CHARS;
  return (
    <div
      className="my-1 cursor-pointer rounded border border-border p-2"
      data-embedded="found"
      onClick={(e) => {
        e.stopPropagation();
        if ((e.target as Element).closest('a,button,iframe,video,input')) return;
        open();
      }}
    >
      <div className="mb-1 flex items-center gap-2 text-sm">
        <Avatar src={picture} name={name || '?'} className="h-6 w-6" withheld={blurMedia} />
        <span className="font-medium">{name || <span className="inline-block h-3 w-16 animate-pulse rounded bg-surface-2" />}</span>
        <span className="text-xs text-muted" title={fullDate(event.created_at)}>
          {relativeTime(event.created_at)}
        </span>
        <button
          type="button"
          className="ml-auto text-muted"
          title="Copy note ID"
          aria-label="Copy note ID"
          onClick={(e) => {
            e.stopPropagation();
            void copyText(nip19.noteEncode(event.id));
          }}
        >
          <Copy className="h-3.5 w-3.5" />
        </button>
        <button
          type="button"
          className="text-xs text-accent"
          onClick={(e) => {
            e.stopPropagation();
            open();
          }}
        >
          View full thread
        </button>
      </div>
      {event.kind === 30402 ? (
        <ListingCard event={event} bare description={<Body event={event} />} />
      ) : !blurMedia || expanded ? (
        <div className={long && !expanded ? 'relative max-h-40 overflow-hidden' : undefined}>
          <Body event={event} blurMedia={blurMedia} depth={depth} onViewThread={onViewThread} />
          {long && (
            <button
              type="button"
              className="text-xs text-accent"
              onClick={(e) => {
                e.stopPropagation();
                setExpanded(!expanded);
              }}
            >
              {expanded ? 'Show Less' : 'Show More'}
            </button>
          )}
        </div>
      ) : (
        <PreviewText text={event.content} limit={PREVIEW_CHARS} onMore={() => setExpanded(true)} />
      )}
    </div>
  );
}
