// Small pieces the kind bodies share: expanding text blocks, chips, the
// repository line and the audio player.
import { useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router';
import { nip19, type NostrEvent } from 'nostr-tools';
import { useAuthor, useNostr } from '../../relay';
import { profileName } from '../content/MentionChip';
import { pseudonym } from '../../notes/names';
import { NoteContent } from '../content/NoteContent';
import { mediaSourceUrl } from '../media/address';
import { PlainLink } from '../media/MediaEmbed';
import { useMediaSettings, useOpened } from '../media/settings';
import { gitRepoName, gitRootId, gitSubject, repoRef, safeHref, tagValue, repositoryName } from './parse';

export const PLAIN_BLOCK = 320;
export const RICH_BLOCK = 420;

function MoreLess({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      className="text-xs text-accent"
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {open ? 'Show less' : 'Show more'}
    </button>
  );
}

/** Plain text cut at 320 characters. */
export function TextBlock({ text, className }: { text: string; className?: string }) {
  const [open, setOpen] = useState(false);
  const long = text.length > PLAIN_BLOCK;
  return (
    <div className={`whitespace-pre-wrap break-words ${className ?? ''}`}>
      {long && !open ? `${text.slice(0, PLAIN_BLOCK)}…` : text}
      {long && <MoreLess open={open} onToggle={() => setOpen(!open)} />}
    </div>
  );
}

/** Rendered content cut at 420 characters. */
export function ContentBlock({ event, blurMedia, depth, onViewThread }: { event: NostrEvent; blurMedia?: boolean; depth?: number; onViewThread?: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  if (!event.content.trim()) return null;
  const long = event.content.length > RICH_BLOCK;
  return (
    <div>
      <NoteContent
        event={event}
        content={long && !open ? `${event.content.slice(0, RICH_BLOCK)}…` : undefined}
        blurMedia={blurMedia}
        depth={depth}
        onViewThread={onViewThread}
      />
      {long && <MoreLess open={open} onToggle={() => setOpen(!open)} />}
    </div>
  );
}

export function Chips({ tags }: { tags: string[] }) {
  if (!tags.length) return null;
  return (
    <div className="my-1 flex flex-wrap gap-1">
      {tags.map((t, i) => (
        <span key={i} className="rounded-full bg-surface-2 px-2 py-0.5 text-xs">
          #{t}
        </span>
      ))}
    </div>
  );
}

export function Label({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={`text-xs font-semibold uppercase tracking-wide text-muted ${className ?? ''}`}>{children}</div>;
}

/** A link that is drawn only for http(s) addresses; anything else as muted text. */
export function SafeLink({ href, children, title }: { href: string | undefined; children: ReactNode; title?: string }) {
  const safe = safeHref(href);
  if (!safe) return <span className="text-muted">{children}</span>;
  return (
    <a href={safe} title={title} target="_blank" rel="noopener noreferrer nofollow" className="text-accent underline" onClick={(e) => e.stopPropagation()}>
      {children}
    </a>
  );
}

export function useDisplayName(pubkey: string): string {
  const author = useAuthor(pubkey);
  return profileName(author.data?.metadata as Record<string, unknown> | undefined) ?? pseudonym(pubkey);
}

const FETCH_MS = 6_000;
const FRESH_MS = 30 * 60_000;
const KEEP_MS = 60 * 60_000;

/** The repository announcement of a Git event, fetched when the event lacks name, web and clone. */
export function useRepoAnnouncement(event: NostrEvent) {
  const { pool } = useNostr();
  const ref = repoRef(event);
  const own = !!(tagValue(event, 'name') || tagValue(event, 'web') || tagValue(event, 'clone'));
  return useQuery({
    queryKey: ['git-repo', ref?.pubkey ?? '', ref?.identifier ?? ''],
    queryFn: async () => {
      const r = ref as NonNullable<typeof ref>;
      const found = await pool.query([{ kinds: [30617], authors: [r.pubkey], '#d': [r.identifier], limit: 1 }], {
        signal: AbortSignal.timeout(FETCH_MS),
      });
      return found.filter((e) => e.pubkey === r.pubkey && e.kind === 30617).sort((a, b) => b.created_at - a.created_at)[0] ?? null;
    },
    enabled: !!ref && !own && event.kind !== 30617,
    staleTime: FRESH_MS,
    gcTime: KEEP_MS,
    retry: false,
  });
}

/** The subject of a Git event's root (a patch, pull request or issue). */
export function useRootSubject(event: NostrEvent) {
  const { pool } = useNostr();
  const root = gitRootId(event);
  return useQuery({
    queryKey: ['git-root-subject', root ?? ''],
    queryFn: async () => {
      const found = await pool.query([{ ids: [root as string], kinds: [1617, 1618, 1621], limit: 1 }], { signal: AbortSignal.timeout(FETCH_MS) });
      const e = found.find((x) => x.id === root);
      return e ? (gitSubject(e) ?? null) : null;
    },
    enabled: !!root && /^[0-9a-f]{64}$/.test(root),
    staleTime: FRESH_MS,
    gcTime: KEEP_MS,
    retry: false,
  });
}

/** " · <name>" (linking the repository's web page) or " · in <owner>". */
export function RepoLine({ event }: { event: NostrEvent }) {
  const announcement = useRepoAnnouncement(event);
  const ref = repoRef(event);
  const fromAnnouncement = announcement.data ? repositoryName(announcement.data) : undefined;
  const name = gitRepoName(event) ?? (fromAnnouncement !== 'Untitled repository' ? fromAnnouncement : undefined);
  const web = tagValue(event, 'web') ?? (announcement.data ? tagValue(announcement.data, 'web') : undefined);
  const owner = ref?.pubkey ?? event.pubkey;
  const ownerName = useDisplayName(owner);
  if (name) {
    return (
      <span>
        {' · '}
        {safeHref(web) ? (
          <SafeLink href={web} title={`Open ${name}`}>
            {name}
          </SafeLink>
        ) : (
          name
        )}
      </span>
    );
  }
  return (
    <span>
      {' · in '}
      <Link to={`/${nip19.npubEncode(owner)}`} className="text-accent" onClick={(e) => e.stopPropagation()}>
        {ownerName}
      </Link>
    </span>
  );
}

/** An audio player whose source follows the media rules and the media mode. */
export function AudioPlayer({ src, blurMedia }: { src: string | undefined; blurMedia?: boolean }) {
  const settings = useMediaSettings();
  const withheld = settings.mode !== 'full' || !!blurMedia;
  const [revealed, reveal] = useOpened('audio', src ?? '', withheld ? 'w' : '');
  if (!src) return null;
  const url = mediaSourceUrl(src, settings.proxyTemplate);
  if (settings.textOnly || !url) return <PlainLink url={src} />;
  if (withheld && !revealed) {
    return (
      <button
        type="button"
        className="w-full rounded border border-border bg-surface-2 px-2 py-1 text-left text-sm"
        onClick={(e) => {
          e.stopPropagation();
          reveal();
        }}
      >
        ▶ Click to load audio
      </button>
    );
  }
  return <audio controls preload="metadata" src={url} className="w-full" onClick={(e) => e.stopPropagation()} />;
}
