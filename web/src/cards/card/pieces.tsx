// The small pieces of a card: names and avatars behind the profile button,
// copy id, note details, the deletion request, reaction chips and the
// engagement row.
import { Fragment, useEffect, useMemo, useState, type ReactNode } from 'react';
import { Dialog } from 'radix-ui';
import { Check, Copy, Info, Repeat2, Trash2, X, Zap } from 'lucide-react';
import { nip19, type NostrEvent } from 'nostr-tools';
import { toast } from '../../ui/notices';
import { hostActions } from '../../ui/hostActions';
import { DEFAULT_RELAYS, readUserRelays, useAuthor, useNostr } from '../../relay';
import { Skeleton, Tooltip, cn } from '../../ui/input';
import { copyText } from '../content/LinkButtons';
import { pseudonym } from '../../notes/names';
import { EmojiImage } from '../content/EmojiImage';
import { profileEmojiMap, splitEmoji } from '../content/tokenize';
import { Avatar } from '../media/Avatar';
import { useValidZaps, zapCommentOf } from '../../zaps';
import { compactSats, kindLabel, reactionGlyph, type Glyph } from './labels';
import { isFeedNote } from '../../notes';
import { SAVE_HINT, SaveEmojiPopover, savableEmoji } from './saveEmoji';
import { EmojiGlyphImage } from './glyphImage';


// ---------------------------------------------------------------- names

export interface DisplayName {
  name: string | null;
  picture?: string;
  loading: boolean;
  /** The custom emoji the name may use (shortcode → image address). */
  emoji: ReadonlyMap<string, string>;
}

const NO_EMOJI: ReadonlyMap<string, string> = new Map();

/** The custom emoji of a key's names, from its profile event. */
export function useProfileEmoji(pubkey: string | undefined, event: NostrEvent | undefined): ReadonlyMap<string, string> {
  return useMemo(() => {
    if (!pubkey) return NO_EMOJI;
    const map = profileEmojiMap(event, pubkey);
    return map.size ? map : NO_EMOJI;
  }, [event, pubkey]);
}

/** Display name, else name, else (while loading) nothing, else the pseudonym. */
export function useDisplayName(pubkey: string, note?: NostrEvent): DisplayName {
  const feed = !!note && isFeedNote(note);
  const author = useAuthor(feed ? undefined : pubkey);
  const emoji = useProfileEmoji(feed ? undefined : pubkey, author.data?.event);
  if (note && feed) {
    const tag = (n: string) => note.tags.find((t) => t[0] === n)?.[1];
    return { name: tag('feed_name') || 'RSS Feed', picture: tag('feed_icon'), loading: false, emoji: NO_EMOJI };
  }
  const meta = author.data?.metadata;
  const name = meta?.display_name?.trim() || meta?.name?.trim() || null;
  if (name) return { name, picture: meta?.picture, loading: false, emoji };
  if (author.isPending) return { name: null, picture: undefined, loading: true, emoji: NO_EMOJI };
  return { name: pseudonym(pubkey), picture: meta?.picture, loading: false, emoji: NO_EMOJI };
}

/** A name as text, its known ":shortcode:"s drawn as their custom emoji. */
export function NameText({ name, emoji }: { name: string; emoji?: ReadonlyMap<string, string> }) {
  const pieces = useMemo(() => splitEmoji(name, emoji ?? NO_EMOJI), [name, emoji]);
  return (
    <>
      {pieces.map((p, i) =>
        p.type === 'emoji' ? <EmojiImage key={i} url={p.value} alt={p.alt ?? ''} textHigh /> : <Fragment key={i}>{p.value}</Fragment>,
      )}
    </>
  );
}

/** Wraps an avatar or name: a click opens the profile and never reaches the card. */
export function ProfileButton({ pubkey, children, className }: { pubkey: string; children: ReactNode; className?: string }) {
  return (
    <button
      type="button"
      className={cn('inline-flex min-w-0 items-center gap-2 text-left', className)}
      onClick={(e) => {
        e.stopPropagation();
        hostActions().openProfile(pubkey);
      }}
    >
      {children}
    </button>
  );
}

export function AuthorName({ pubkey, note, className }: { pubkey: string; note?: NostrEvent; className?: string }) {
  const { name, loading, emoji } = useDisplayName(pubkey, note);
  if (loading) return <Skeleton still className="inline-block h-4 w-24" />;
  return (
    <span className={cn('truncate font-semibold', className)}>
      <NameText name={name ?? ''} emoji={emoji} />
    </span>
  );
}

/** A square of `size` px; `fluid` lets it fill a narrower box instead (at most `size`). */
export const avatarBox = (size: number, fluid?: boolean) =>
  fluid ? { width: '100%', maxWidth: size, aspectRatio: '1 / 1' } : { width: size, height: size };

export function AuthorAvatar({
  pubkey,
  note,
  size = 40,
  withheld,
  fluid,
}: {
  pubkey: string;
  note?: NostrEvent;
  size?: number;
  withheld?: boolean;
  fluid?: boolean;
}) {
  const { name, picture } = useDisplayName(pubkey, note);
  return (
    <span style={avatarBox(size, fluid)} className={cn('shrink-0 overflow-hidden rounded-full', fluid ? 'block' : 'inline-block')}>
      <Avatar src={picture} name={name ?? pseudonym(pubkey)} className="h-full w-full" withheld={withheld} />
    </span>
  );
}

// ---------------------------------------------------------------- copy, details, delete

function copyFailed(): void {
  toast({ title: 'Copy failed', description: 'Could not copy to clipboard.', variant: 'destructive' });
}

export function CopyNoteIdButton({ eventId, size = 'normal' }: { eventId: string; size?: 'small' | 'normal' }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1_500);
    return () => clearTimeout(t);
  }, [copied]);
  const label = copied ? 'Copied!' : 'Copy note ID';
  const icon = size === 'small' ? 'h-3 w-3' : 'h-4 w-4';
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className="rounded p-1 text-muted hover:text-foreground"
      onClick={async (e) => {
        e.stopPropagation();
        let code: string;
        try {
          code = nip19.noteEncode(eventId);
        } catch {
          return copyFailed();
        }
        if (await copyText(code)) setCopied(true);
        else copyFailed();
      }}
    >
      {copied ? <Check className={icon} /> : <Copy className={icon} />}
    </button>
  );
}

export const NOTE_DETAILS_BUDGET_MS = 8_000;

/** Every relay (user's read relays and the defaults) that has the note, within one budget. */
function useRelaysWithNote(note: NostrEvent, open: boolean): { relays: string[]; searching: boolean } {
  const { pool, user } = useNostr();
  const [state, setState] = useState<{ relays: string[]; searching: boolean }>({ relays: [], searching: false });
  useEffect(() => {
    if (!open) return;
    const urls = [...new Set([...(user ? readUserRelays().read : []), ...DEFAULT_RELAYS])];
    const signal = AbortSignal.timeout(NOTE_DETAILS_BUDGET_MS);
    let alive = true;
    setState({ relays: [], searching: true });
    void Promise.all(
      urls.map(async (url) => {
        try {
          const events = await pool.relay(url).query([{ ids: [note.id], limit: 1 }], { signal });
          if (alive && events.some((e) => e.id === note.id)) {
            setState((s) => ({ ...s, relays: [...s.relays, url.replace(/^wss:\/\//, '')] }));
          }
        } catch {
          // not there, or too slow
        }
      }),
    ).then(() => alive && setState((s) => ({ ...s, searching: false })));
    return () => {
      alive = false;
    };
  }, [open, note.id, pool, user]);
  return state;
}

export function NoteDetailsButton({ note }: { note: NostrEvent }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const { relays, searching } = useRelaysWithNote(note, open);
  const json = JSON.stringify(note, null, 2);
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>
        <button
          type="button"
          title="Note details"
          aria-label="View note details"
          className="rounded p-1 text-muted hover:text-foreground"
          onClick={(e) => e.stopPropagation()}
        >
          <Info className="h-4 w-4" />
        </button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          className="fixed left-1/2 top-1/2 z-50 grid max-h-[85vh] w-[min(640px,95vw)] -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg bg-surface p-5 text-sm"
          onClick={(e) => e.stopPropagation()}
        >
          <Dialog.Title className="text-lg font-semibold">Note Details</Dialog.Title>
          <Dialog.Description className="text-muted">Technical information about this note</Dialog.Description>
          <section>
            <h3 className="font-semibold">Event Kind</h3>
            <p>
              {note.kind} · {kindLabel(note.kind)}
            </p>
          </section>
          <section>
            <h3 className="font-semibold">Relays</h3>
            {relays.length > 0 ? (
              <ul className="list-disc pl-5">{relays.map((r) => <li key={r}>{r}</li>)}</ul>
            ) : (
              <p className="text-muted">{searching ? 'Searching...' : 'Not found on any configured relay'}</p>
            )}
          </section>
          <section className="grid gap-1">
            <div className="flex items-center justify-between">
              <h3 className="font-semibold">Full JSON</h3>
              <button
                type="button"
                className="rounded border border-border px-2 py-0.5 text-xs"
                onClick={async () => {
                  if (await copyText(json)) {
                    setCopied(true);
                    setTimeout(() => setCopied(false), 2_000);
                  } else copyFailed();
                }}
              >
                {copied ? 'Copied!' : 'Copy'}
              </button>
            </div>
            <pre className="max-h-80 overflow-auto whitespace-pre-wrap break-all rounded bg-surface-2 p-2 text-xs">{json}</pre>
          </section>
          <Dialog.Close className="absolute right-3 top-3 rounded p-1" aria-label="Close">
            <X className="h-4 w-4" />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function DeleteRequestButton({ onDelete }: { onDelete: () => void }) {
  const [asking, setAsking] = useState(false);
  if (asking) {
    return (
      <span className="inline-flex items-center gap-2 text-xs" onClick={(e) => e.stopPropagation()}>
        <span>Send deletion request to relays?</span>
        <button type="button" className="rounded bg-red-600 px-2 py-0.5 text-white" onClick={() => { setAsking(false); onDelete(); }}>
          Delete
        </button>
        <button type="button" className="rounded border border-border px-2 py-0.5" onClick={() => setAsking(false)}>
          Cancel
        </button>
      </span>
    );
  }
  return (
    <button
      type="button"
      title="Request deletion from relays (to just hide from your sorvaline, use the dismiss button instead)"
      aria-label="Request deletion from relays"
      className="rounded p-1 text-muted hover:text-red-600"
      onClick={(e) => {
        e.stopPropagation();
        setAsking(true);
      }}
    >
      <Trash2 className="h-4 w-4" />
    </button>
  );
}

// ---------------------------------------------------------------- reactions and engagement

/**
 * A custom emoji's image, small, through the media address rules and the
 * image proxy; its colon form when the address may not load or media is off.
 */
export function GlyphView({ glyph, className }: { glyph: Glyph; className?: string }) {
  switch (glyph.type) {
    case 'emoji':
      return <span className={className}>{glyph.text}</span>;
    case 'custom':
      return <EmojiGlyphImage url={glyph.url} shortcode={glyph.shortcode} className={className} />;
    case 'muted':
      return <span className={cn('text-xs text-muted', className)}>{glyph.text}</span>;
    default:
      return null;
  }
}

function glyphKey(g: Glyph): string {
  if (g.type === 'custom') return `:${g.shortcode}:${g.url}`;
  if (g.type === 'hidden') return '';
  return g.text;
}

function PeopleList({ keys }: { keys: string[] }) {
  return (
    <ul className="grid gap-1 text-xs">
      {keys.slice(0, 20).map((k) => (
        <li key={k} className="flex items-center gap-1">
          <AuthorAvatar pubkey={k} size={16} />
          <AuthorName pubkey={k} />
        </li>
      ))}
      {keys.length > 20 && <li>+{keys.length - 20} more</li>}
    </ul>
  );
}

export function ReactionChips({ reactions, compact = false }: { reactions: readonly NostrEvent[]; compact?: boolean }) {
  const groups = new Map<string, { glyph: Glyph; people: string[] }>();
  for (const r of reactions) {
    const glyph = reactionGlyph(r);
    const key = glyphKey(glyph);
    if (!key) continue;
    const group = groups.get(key) ?? { glyph, people: [] };
    if (!group.people.includes(r.pubkey)) group.people.push(r.pubkey);
    groups.set(key, group);
  }
  if (groups.size === 0) return null;
  return (
    <span className={cn('inline-flex flex-wrap items-center', compact ? 'gap-1' : 'gap-2')} data-reaction-chips="">
      {[...groups.entries()].map(([key, g]) => {
        const savable = savableEmoji(g.glyph);
        const glyph = <GlyphView glyph={g.glyph} />;
        return (
          <Tooltip
            key={key}
            content={
              <div className="grid gap-1">
                <PeopleList keys={g.people} />
                {savable && <span className="text-[10px] text-muted">{SAVE_HINT}</span>}
              </div>
            }
          >
            <span className="inline-flex items-center rounded-full bg-surface-2 px-1.5 py-0.5 text-sm" data-reaction-glyph={key}>
              {savable ? (
                <SaveEmojiPopover emoji={savable} author={g.people[0] ?? null}>
                  {glyph}
                </SaveEmojiPopover>
              ) : (
                glyph
              )}
              {g.people.length > 1 && <sup className="ml-0.5 text-[10px]">{g.people.length}</sup>}
            </span>
          </Tooltip>
        );
      })}
    </span>
  );
}

export function EngagementRow({
  note,
  reactions,
  reposts,
  zaps,
}: {
  /** The note the lists are aimed at: its author and "zap" keys are the only zap recipients that count. */
  note: NostrEvent;
  reactions: readonly NostrEvent[];
  reposts: readonly NostrEvent[];
  zaps: readonly NostrEvent[];
}) {
  const checked = useValidZaps(zaps, note);
  if (reactions.length === 0 && reposts.length === 0 && zaps.length === 0) return null;
  const reposters = [...new Set(reposts.map((r) => r.pubkey))];
  return (
    <div className="flex flex-wrap items-center gap-3 text-xs text-muted" data-engagement="">
      <ReactionChips reactions={reactions} compact />
      {reposts.length > 0 && (
        <Tooltip content={<PeopleList keys={reposters} />}>
          <span className="inline-flex items-center gap-1">
            <Repeat2 className="h-3.5 w-3.5" />
            {reposts.length}
          </span>
        </Tooltip>
      )}
      {checked.sats > 0 && (
        <Tooltip
          content={
            <ul className="grid gap-1 text-xs">
              {checked.valid.slice(0, 20).map((z) => (
                <li key={z.receipt.id} className="flex items-center gap-1">
                  <AuthorName pubkey={z.sender} />
                  <span>{z.sats}</span>
                  {zapCommentOf(z.receipt) && <span className="text-muted">{zapCommentOf(z.receipt)}</span>}
                </li>
              ))}
              {checked.valid.length > 20 && <li>+{checked.valid.length - 20} more</li>}
            </ul>
          }
        >
          <span className="inline-flex items-center gap-1" data-zap-total={checked.sats}>
            <Zap className="h-3.5 w-3.5" />
            {compactSats(checked.sats)}
          </span>
        </Tooltip>
      )}
    </div>
  );
}

