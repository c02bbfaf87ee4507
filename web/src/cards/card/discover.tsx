// The discover tab's author block: a note that someone the user follows
// reposted or reacted to, headed by its author large, with a follow button,
// the author's profile lines and the author's other recent notes.
import type { NostrEvent } from 'nostr-tools';
import { Heart, Repeat2, UserPlus } from 'lucide-react';
import { replyTargetId } from '../../notes';
import { useAuthor } from '../../relay';
import { useParentNote } from '../../lookups';
import { MoreFromAuthor, ParentBox } from './boxes';
import { NotePreview } from '../kinds/NotePreview';
import { fullDate, relativeTime } from '../../notes/names';
import { AuthorAvatar, AuthorName, ProfileButton } from './pieces';

/** The date line of a card: local date and time, " | ", the age, and the note's client. */
export function dateLine(note: NostrEvent): string {
  const client = note.tags.find((t) => t[0] === 'client')?.[1];
  return `${fullDate(note.created_at)} | ${relativeTime(note.created_at).replace(/ ago$/, '')}${client ? ` · ${client}` : ''}`;
}

/** A website as shown: without its scheme and trailing slash; only http(s) addresses. */
export function websiteLabel(website: string | undefined): string | null {
  const w = website?.trim() ?? '';
  if (!/^https?:\/\/[^\s/]/i.test(w)) return null;
  return w.replace(/^https?:\/\//i, '').replace(/\/$/, '');
}

export function followAuthor(pubkey: string): void {
  window.dispatchEvent(new CustomEvent('profile:follow', { detail: { pubkey } }));
}

export function DiscoverAuthorBlock({
  contact,
  verb,
  target,
  followed,
  onOpenThread,
}: {
  contact: string;
  verb: 'reposted' | 'reacted';
  target: NostrEvent;
  followed: boolean;
  onOpenThread: (id: string) => void;
}) {
  const meta = useAuthor(target.pubkey).data?.metadata;
  const parentId = target.kind === 1 || target.kind === 1111 ? replyTargetId(target) : null;
  const parent = useParentNote(parentId);
  const site = websiteLabel(meta?.website);
  return (
    <div className="grid gap-3" data-discover-author={target.pubkey}>
      <div className="flex items-center gap-1 text-xs text-muted">
        {verb === 'reposted' ? <Repeat2 className="h-3 w-3" /> : <Heart className="h-3 w-3" />}
        <ProfileButton pubkey={contact}>
          <AuthorName pubkey={contact} className="text-foreground" />
        </ProfileButton>
        <span>{verb}</span>
      </div>
      <div className="flex flex-wrap items-start gap-4">
        <ProfileButton pubkey={target.pubkey}>
          <AuthorAvatar pubkey={target.pubkey} size={160} />
        </ProfileButton>
        <div className="grid min-w-0 flex-1 content-start gap-1">
          <div className="flex flex-wrap items-center gap-2">
            <ProfileButton pubkey={target.pubkey}>
              <span className="text-lg">
                <AuthorName pubkey={target.pubkey} />
              </span>
            </ProfileButton>
            {!followed && (
              <button
                type="button"
                className="inline-flex items-center gap-1 rounded-full bg-accent px-3 py-1 text-xs font-semibold text-accent-foreground"
                onClick={(e) => {
                  e.stopPropagation();
                  followAuthor(target.pubkey);
                }}
              >
                <UserPlus className="h-3.5 w-3.5" />
                Follow
              </button>
            )}
          </div>
          {meta?.nip05 && <span className="truncate text-xs text-muted">{meta.nip05}</span>}
          {meta?.about && <p className="line-clamp-4 whitespace-pre-line text-sm">{meta.about}</p>}
          {site && (
            <a href={meta?.website?.trim()} className="truncate text-xs text-accent underline" target="_blank" rel="noopener noreferrer">
              {site}
            </a>
          )}
          <span className="text-xs text-muted" title={fullDate(target.created_at)}>
            {dateLine(target)}
          </span>
        </div>
      </div>
      {parent.data && <ParentBox parent={parent.data} onOpenThread={onOpenThread} />}
      <NotePreview event={target} onViewThread={onOpenThread} />
      <MoreFromAuthor pubkey={target.pubkey} currentId={target.id} onOpenThread={onOpenThread} />
    </div>
  );
}
