// The profile card at the head of the Me tab.
import { useQuery } from '@tanstack/react-query';
import { ChevronUp } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { NameText, pseudonym, useDisplayImage, useProfileEmoji } from '../cards';
import { Avatar } from '../cards/media/Avatar';
import { fetchRelaysForPubkey, useAuthor, useNostr } from '../relay';
import { STORAGE_KEYS, useDeviceStoredValue } from '../storage';
import { Button, ChevronDown, Skeleton } from '../ui/input';
import { BadgesSection } from './BadgesSection';
import { useProfileModal } from './ProfileView';
import { Nip05Badge } from './Nip05Badge';
import { cardCut, cardWebsite, shortNpub } from './profileText';

export interface ProfileCardStats {
  followCount?: number;
  totalNotes: number;
  visibleNotes: number;
  /** Dismissed among the tab's notes, and dismissed in all. */
  dismissedHere: number;
  dismissedTotal: number;
  hoursLoaded?: number;
  multiplier?: number;
}

/** The statistics line of the card, or null. */
export function statsLine(s: ProfileCardStats): string | null {
  if (s.totalNotes === 0) {
    const n = s.hoursLoaded || s.multiplier || 1;
    return `No notes in past ${n} ${n === 1 ? 'hour' : 'hours'}. Click Load more below.`;
  }
  if (s.visibleNotes === 0 && s.dismissedHere > 0) {
    return `All ${s.totalNotes} notes are dismissed (${s.dismissedTotal} total dismissed). Use gear → Bring back to restore.`;
  }
  return null;
}

export interface ProfileCardProps {
  pubkey: string;
  compact?: boolean;
  stats?: ProfileCardStats;
  placeholder?: boolean;
  onEditProfile?: () => void;
  /** The tab's filter panel, shown after the card in every state. */
  filterPanel?: ReactNode;
}

const smallScreen = () => typeof window !== 'undefined' && window.innerWidth < 768;

export function ProfileCard({ pubkey, compact = false, stats, placeholder = false, onEditProfile, filterPanel }: ProfileCardProps) {
  const author = useAuthor(pubkey);
  const { pool } = useNostr();
  const { openProfile } = useProfileModal();
  const [collapsed, setCollapsed] = useDeviceStoredValue<boolean>(STORAGE_KEYS.PROFILE_CARD_COLLAPSED, smallScreen());
  const [relaysOpen, setRelaysOpen] = useState(false);
  const relays = useQuery({
    queryKey: ['profile-relays', pubkey],
    queryFn: ({ signal }) => fetchRelaysForPubkey(pool, pubkey, signal),
    staleTime: 300_000,
  });
  const meta = author.data?.metadata;
  const nameEmoji = useProfileEmoji(pubkey, author.data?.event);
  const name = meta?.display_name || meta?.name || pseudonym(pubkey);
  const line = stats ? statsLine(stats) : null;
  const bannerImage = useDisplayImage(placeholder ? null : meta?.banner);

  if (author.isPending && !placeholder) {
    return (
      <>
        <Skeleton className="h-24 rounded-lg" />
        {filterPanel}
      </>
    );
  }
  if (collapsed) {
    return (
      <>
        <button type="button" title="Expand profile" className="flex w-full items-center gap-2 rounded-lg border border-border bg-surface p-2 text-sm" onClick={() => setCollapsed(false)}>
          <Avatar src={meta?.picture} name={name} className="size-6 rounded-full" />
          <span className="truncate font-medium">
            <NameText name={name} emoji={nameEmoji} />
          </span>
          <span className="ml-auto text-xs text-muted">Profile</span>
        </button>
        {filterPanel}
      </>
    );
  }
  const banner = bannerImage;
  const website = typeof meta?.website === 'string' && meta.website.trim() ? cardWebsite(meta.website) : null;
  return (
    <>
      <section className="grid max-h-[70vh] overflow-y-auto rounded-lg border border-border bg-surface text-sm md:max-h-none">
        <div className="h-24 overflow-hidden rounded-t-lg bg-gradient-to-br from-indigo-300 via-sky-300 to-emerald-200">
          {banner && <img src={banner} alt="" referrerPolicy="no-referrer" className="size-full object-cover" />}
        </div>
        <div className="grid gap-2 p-3">
          <div className="flex items-start justify-between gap-2">
            <button type="button" className="-mt-10 flex items-end gap-2 text-left" onClick={() => openProfile(pubkey)}>
              <Avatar src={meta?.picture} name={name} className="size-16 rounded-full border-4 border-surface" />
              <span className="truncate text-base font-semibold">
                <NameText name={name} emoji={nameEmoji} />
              </span>
            </button>
            {onEditProfile && (
              <Button size="sm" variant="outline" onClick={onEditProfile}>
                Customize Profile
              </Button>
            )}
          </div>
          <div className="flex flex-wrap items-center gap-2 text-xs">
            {meta?.bot === true && <span className="rounded bg-surface-2 px-1">BOT</span>}
            {typeof meta?.nip05 === 'string' && meta.nip05 && <Nip05Badge nip05={meta.nip05} pubkey={pubkey} />}
            <span className="font-mono text-muted">{shortNpub(pubkey, 12)}</span>
            {stats?.followCount !== undefined && <span>{stats.followCount} following</span>}
          </div>
          {!compact && typeof meta?.about === 'string' && meta.about && <p className="line-clamp-4 whitespace-pre-wrap break-words">{meta.about}</p>}
          {website &&
            (website.href ? (
              <a href={website.href} target="_blank" rel="noopener noreferrer nofollow" className="text-xs text-accent hover:underline">
                {website.label}
              </a>
            ) : (
              <span className="text-xs">{website.label}</span>
            ))}
          {typeof meta?.lud16 === 'string' && meta.lud16 && <span className="text-xs text-muted">⚡ {cardCut(meta.lud16)}</span>}
          <BadgesSection pubkey={pubkey} isOwn />
          <button type="button" className="flex items-center gap-1 text-xs text-muted" onClick={() => setRelaysOpen((o) => !o)}>
            Relays <span className="rounded bg-surface-2 px-1">{relays.data?.length ?? 0}</span>
            <ChevronDown className="size-3" />
          </button>
          {relaysOpen &&
            (relays.data?.length ? (
              <ul className="grid gap-0.5 font-mono text-xs">
                {relays.data.map((r) => (
                  <li key={r}>{r.replace(/^wss?:\/\//, '').replace(/\/$/, '')}</li>
                ))}
              </ul>
            ) : (
              <p className="text-xs text-muted">No relays published</p>
            ))}
          {line && <p className="text-xs text-muted">{line}</p>}
          <button type="button" title="Collapse profile" className="mx-auto text-muted" onClick={() => setCollapsed(true)}>
            <ChevronUp className="size-4" />
          </button>
        </div>
      </section>
      {filterPanel}
    </>
  );
}
