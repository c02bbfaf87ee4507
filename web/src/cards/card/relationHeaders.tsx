// The relation headers of reactions, zap receipts and reposts: the note they
// point to, looked up by reference, or a status line with a retry.
import { useQuery } from '@tanstack/react-query';
import { Heart, RefreshCw, Repeat2 } from 'lucide-react';
import { nip19, type NostrEvent } from 'nostr-tools';
import { reactionTargetId } from '../../notes';
import { useNostr } from '../../relay';
import { lookupEvent, usableHints } from '../../lookups';
import { unwrapEmbeddedEvent } from '../content/embedded';
import { fullDate, relativeTime } from '../../notes/names';
import { NotePreview } from '../kinds/NotePreview';
import { cornerGlyph, isEmojiReaction } from './labels';
import { AuthorAvatar, AuthorName, GlyphView, ProfileButton } from './pieces';
import { DiscoverAuthorBlock } from './discover';
import { SaveEmojiPopover, savableEmoji } from './saveEmoji';

export type DiscoverHead = { followed: boolean } | null;

const RETRY_SCHEDULE = [2_000, 5_000, 15_000, 30_000, 60_000];

/** The target of a reaction, zap receipt or repost, by the reference lookup. */
export function useTargetNote(kind: 'reaction' | 'repost', id: string | null, hints: string[], author: string | null) {
  const { pool } = useNostr();
  return useQuery({
    queryKey: [kind === 'reaction' ? 'reaction-target-outbox' : 'repost-event', id ?? ''],
    queryFn: async () => {
      const found = await lookupEvent(id!, pool, { hints, author });
      if (!found) throw new Error('not found');
      return found;
    },
    enabled: !!id,
    staleTime: 5 * 60_000,
    retry: 5,
    retryDelay: (n) => RETRY_SCHEDULE[Math.min(n, RETRY_SCHEDULE.length - 1)]!,
  });
}

export function validHex(id: string | null | undefined): string | null {
  return id && /^[0-9a-f]{64}$/.test(id) ? id : null;
}

export function hintsOf(note: NostrEvent): string[] {
  return usableHints(note.tags.filter((t) => t[0] === 'e').map((t) => t[2]));
}

export function firstP(note: NostrEvent): string | null {
  const p = note.tags.find((t) => t[0] === 'p' && /^[0-9a-f]{64}$/.test(t[1] ?? ''))?.[1];
  return p ?? null;
}

/** The reposted note's id: embedded event, first "e" tag, first note1/nevent1 code in the content. */
export function repostTarget(note: NostrEvent): { embedded: NostrEvent | null; id: string | null } {
  const embedded = unwrapEmbeddedEvent(note.content);
  if (embedded) return { embedded, id: embedded.id };
  const e = note.tags.find((t) => t[0] === 'e' && /^[0-9a-f]{64}$/.test(t[1] ?? ''))?.[1];
  if (e) return { embedded: null, id: e };
  for (const m of note.content.matchAll(/(?:note1|nevent1)[02-9ac-hj-np-z]+/g)) {
    try {
      const d = nip19.decode(m[0]);
      if (d.type === 'note') return { embedded: null, id: d.data };
      if (d.type === 'nevent') return { embedded: null, id: d.data.id };
    } catch {
      // not a code
    }
  }
  return { embedded: null, id: null };
}

function StatusLine({ fetching, failedText, hints, onRetry, loadingText }: {
  fetching: boolean;
  failedText: string;
  loadingText: string;
  hints: string[];
  onRetry: () => void;
}) {
  return (
    <div className="flex items-center gap-2 text-xs text-muted">
      <span>{fetching ? 'Retrying…' : failedText || loadingText}</span>
      {!fetching && failedText && hints.length > 0 && <span>{hints.map((h) => h.replace(/^wss?:\/\//, '')).join(', ')}</span>}
      <button type="button" title="Retry" aria-label="Retry" className="rounded p-0.5" onClick={onRetry}>
        <RefreshCw className="h-3 w-3" />
      </button>
    </div>
  );
}

export function ReactionHeader({ note, open, discover }: { note: NostrEvent; open: (id: string) => void; discover: DiscoverHead }) {
  const id = reactionTargetId(note);
  const validId = id && /^[0-9a-f]{64}$/.test(id) ? id : null;
  const query = useTargetNote('reaction', validId, hintsOf(note), firstP(note));
  const glyph = cornerGlyph(note);
  if (!id) return <div className="text-xs text-muted">Reaction (no target)</div>;
  const text = note.kind === 7 && !isEmojiReaction(note.content) ? note.content : null;
  if (!query.data) {
    return (
      <div className="flex items-center gap-2">
        <GlyphView glyph={glyph} />
        <StatusLine
          fetching={query.isFetching}
          failedText={query.isError ? 'Note not found' : ''}
          loadingText="Loading reacted note..."
          hints={hintsOf(note)}
          onRetry={() => void query.refetch()}
        />
      </div>
    );
  }
  const target = query.data;
  if (discover) return <DiscoverAuthorBlock contact={note.pubkey} verb="reacted" target={target} followed={discover.followed} onOpenThread={open} />;
  return (
    <div className="grid gap-2" data-relation="reaction">
      <div className="flex flex-wrap items-center gap-1 text-xs text-muted">
        <ProfileButton pubkey={note.pubkey}>
          <AuthorName pubkey={note.pubkey} className="text-foreground" />
        </ProfileButton>
        <Heart className="h-3 w-3" />
        <span>reacted</span>
        {text && <span className="text-foreground">{text}</span>}
        <span>to</span>
        <ProfileButton pubkey={target.pubkey}>
          <AuthorName pubkey={target.pubkey} className="text-foreground" />
        </ProfileButton>
      </div>
      <div className="relative flex gap-2 rounded-md border border-border p-2">
        <ProfileButton pubkey={target.pubkey}>
          <AuthorAvatar pubkey={target.pubkey} size={48} />
        </ProfileButton>
        <div className="min-w-0 flex-1">
          <NotePreview event={target} onViewThread={open} blurMedia />
        </div>
        <span className="absolute -right-2 -top-2 rounded-full bg-surface px-1 text-lg" data-corner-glyph="">
          {glyph.type === 'custom' && savableEmoji(glyph) ? (
            <SaveEmojiPopover emoji={savableEmoji(glyph)!} author={note.pubkey}>
              <span title="Click to save this emoji">
                <GlyphView glyph={glyph} />
              </span>
            </SaveEmojiPopover>
          ) : (
            <GlyphView glyph={glyph} />
          )}
        </span>
      </div>
    </div>
  );
}

export function RepostHeader({ note, open, meTab, discover }: { note: NostrEvent; open: (id: string) => void; meTab?: boolean; discover: DiscoverHead }) {
  const { embedded, id } = repostTarget(note);
  const query = useTargetNote('repost', embedded ? null : id, hintsOf(note), firstP(note));
  const target = embedded ?? query.data ?? null;
  if (!target) {
    return (
      <StatusLine
        fetching={query.isFetching}
        failedText={id ? (query.isError ? 'Reposted note not found' : '') : 'Reposted note unavailable'}
        loadingText="Retrying…"
        hints={hintsOf(note)}
        onRetry={() => void query.refetch()}
      />
    );
  }
  if (discover) return <DiscoverAuthorBlock contact={note.pubkey} verb="reposted" target={target} followed={discover.followed} onOpenThread={open} />;
  return (
    <div className="grid gap-2" data-relation="repost">
      {!meTab && (
        <div className="flex items-center gap-1 text-xs text-muted">
          <Repeat2 className="h-3 w-3" />
          <ProfileButton pubkey={note.pubkey}>
            <AuthorName pubkey={note.pubkey} className="text-foreground" />
          </ProfileButton>
          <span>reposted</span>
        </div>
      )}
      <div className="grid gap-1 rounded-md border border-border p-2">
        <div className="flex items-center gap-2 text-xs">
          <ProfileButton pubkey={target.pubkey}>
            <AuthorAvatar pubkey={target.pubkey} size={24} />
            <AuthorName pubkey={target.pubkey} />
          </ProfileButton>
          <span className="text-muted" title={fullDate(target.created_at)}>
            {relativeTime(target.created_at)}
          </span>
        </div>
        <NotePreview event={target} onViewThread={open} />
      </div>
    </div>
  );
}
