// The profile view: the dialog every avatar and name opens.
import type { NostrEvent } from '@nostrify/types';
import { useQuery } from '@tanstack/react-query';
import { Check, Copy } from 'lucide-react';
import { nip19 } from 'nostr-tools';
import { Collapsible, Dialog, DropdownMenu } from 'radix-ui';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { copyText, KindBody, NameText, pseudonym, relativeTime, useDisplayImage, useProfileEmoji } from '../cards';
import { Avatar } from '../cards/media/Avatar';
import { fetchRelaysForPubkey, useAuthor, useNostr } from '../relay';
import { getProfileNameHistory } from '../storage';
import { Button, ChevronDown, Skeleton } from '../ui/input';
import { AboutText } from './AboutText';
import { BadgesSection } from './BadgesSection';
import { Nip05Badge } from './Nip05Badge';
import { formerNames, seenDates, shortNpub, viewWebsite } from './profileText';
import { raiseProfileAction, useProfileSocialLists } from './social';

export interface ProfileViewContextValue {
  openProfile(pubkey: string): void;
  closeProfile(): void;
}

const ProfileViewContext = createContext<ProfileViewContextValue | null>(null);

export function useProfileModal(): ProfileViewContextValue {
  const ctx = useContext(ProfileViewContext);
  if (!ctx) throw new Error('useProfileModal must be used within ProfileModalProvider');
  return ctx;
}

export function ProfileViewProvider({ children }: { children?: ReactNode }) {
  const [pubkey, setPubkey] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const forget = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const openProfile = useCallback((pk: string) => {
    clearTimeout(forget.current);
    setPubkey(pk);
    setOpen(true);
  }, []);
  const closeProfile = useCallback(() => {
    setOpen(false);
    // The key stays while the closing animation runs.
    clearTimeout(forget.current);
    forget.current = setTimeout(() => setPubkey(null), 200);
  }, []);
  useEffect(() => () => clearTimeout(forget.current), []);
  const value = useMemo(() => ({ openProfile, closeProfile }), [openProfile, closeProfile]);
  return (
    <ProfileViewContext.Provider value={value}>
      {children}
      <Dialog.Root open={open} onOpenChange={(o) => !o && closeProfile()}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 max-h-[90vh] w-full max-w-lg -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-lg bg-surface text-sm shadow-lg">
            <Dialog.Title className="sr-only">User profile</Dialog.Title>
            <Dialog.Description className="sr-only">View profile details, notes, and social actions</Dialog.Description>
            {pubkey && <ProfilePanel pubkey={pubkey} onClose={closeProfile} />}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </ProfileViewContext.Provider>
  );
}

function CopyNpub({ pubkey, head }: { pubkey: string; head: number }) {
  const [done, setDone] = useState(false);
  const npubText = shortNpub(pubkey, head);
  return (
    <button
      type="button"
      className="flex items-center gap-1 font-mono text-xs text-muted hover:text-foreground"
      onClick={async () => {
        // A failure is told once, by the copy itself.
        if (await copyText(nip19.npubEncode(pubkey))) {
          setDone(true);
          setTimeout(() => setDone(false), 2_000);
        }
      }}
    >
      {npubText}
      {done ? <Check className="size-3" /> : <Copy className="size-3" />}
    </button>
  );
}

function NameHistory({ pubkey, current }: { pubkey: string; current: { display_name?: string; name?: string } }) {
  const history = getProfileNameHistory()[pubkey] ?? [];
  const former = formerNames(history, current);
  const [open, setOpen] = useState(false);
  if (former.length === 0) return null;
  const currentNames = new Set([current.display_name, current.name]);
  return (
    <Collapsible.Root open={open} onOpenChange={setOpen} className="text-xs">
      <Collapsible.Trigger className="text-muted hover:text-foreground">
        Formerly known as {former[0]!.name}
        {former.length > 1 ? ` +${former.length - 1}` : ''}
      </Collapsible.Trigger>
      <Collapsible.Content className="mt-1 grid gap-1 rounded-md border border-border p-2">
        <p className="font-medium">Name history</p>
        <ul className="grid gap-0.5">
          {history.map((e) => (
            <li key={e.name}>
              {e.name}
              {currentNames.has(e.name) ? ' (current)' : ''} <span className="text-muted">{seenDates(e)}</span>
            </li>
          ))}
        </ul>
        <p className="text-muted">Only names this account has seen on this device. Nostr profiles are replaceable, so relays do not keep old versions.</p>
      </Collapsible.Content>
    </Collapsible.Root>
  );
}

function RelaysSection({ pubkey }: { pubkey: string }) {
  const { pool } = useNostr();
  const [opened, setOpened] = useState(false);
  const relays = useQuery({
    queryKey: ['profile-relays', pubkey],
    queryFn: ({ signal }) => fetchRelaysForPubkey(pool, pubkey, signal),
    enabled: opened,
    staleTime: 300_000,
  });
  const list = relays.data ?? [];
  return (
    <Collapsible.Root onOpenChange={(o) => o && setOpened(true)}>
      <Collapsible.Trigger className="flex items-center gap-1 text-xs font-semibold uppercase tracking-wide text-muted">
        Relays {relays.data && <span className="rounded bg-surface-2 px-1">{list.length}</span>}
        <ChevronDown className="size-3" />
      </Collapsible.Trigger>
      <Collapsible.Content className="mt-1 text-xs">
        {relays.isFetching ? (
          <Skeleton className="h-4 w-40" />
        ) : list.length === 0 ? (
          <p className="text-muted">No relays published</p>
        ) : (
          <ul className="grid gap-0.5 font-mono">
            {list.map((r) => (
              <li key={r}>{r.replace(/^wss?:\/\//, '').replace(/\/$/, '')}</li>
            ))}
          </ul>
        )}
      </Collapsible.Content>
    </Collapsible.Root>
  );
}

function RecentNotes({ pubkey }: { pubkey: string }) {
  const { pool } = useNostr();
  const notes = useQuery({
    queryKey: ['profile-recent', pubkey],
    queryFn: async () => {
      const events = await pool.query([{ kinds: [1], authors: [pubkey], limit: 5 }], { signal: AbortSignal.timeout(5_000) }).catch(() => [] as NostrEvent[]);
      return events
        .filter((e) => e.pubkey === pubkey && e.kind === 1 && !e.tags.some((t) => t[0] === 'e'))
        .sort((a, b) => b.created_at - a.created_at)
        .slice(0, 5);
    },
    staleTime: 120_000,
  });
  if (notes.isPending) {
    return (
      <div className="grid gap-2">
        <Skeleton className="h-12" />
        <Skeleton className="h-12" />
      </div>
    );
  }
  if (!notes.data?.length) return null;
  return (
    <section className="grid gap-2">
      <h3 className="text-xs font-semibold uppercase tracking-wide text-muted">Recent notes</h3>
      {notes.data.map((e) => (
        <article key={e.id} className="grid gap-1 rounded-md border border-border p-2">
          <time className="text-xs text-muted">{relativeTime(e.created_at)}</time>
          <div className="line-clamp-3">
            <KindBody event={e} />
          </div>
        </article>
      ))}
    </section>
  );
}

export function ProfilePanel({ pubkey, onClose }: { pubkey: string; onClose?: () => void }) {
  const author = useAuthor(pubkey);
  const meta = author.data?.metadata;
  const nameEmoji = useProfileEmoji(pubkey, author.data?.event);
  const { contacts, mutes, boards } = useProfileSocialLists();
  const { user } = useNostr();
  const name = meta?.display_name || meta?.name || pseudonym(pubkey);
  // The banner follows the media rules: none in the text-only mode, else through the image proxy; else a gradient.
  const banner = useDisplayImage(meta?.banner);
  const picture = typeof meta?.picture === 'string' ? meta.picture : undefined;
  const website = typeof meta?.website === 'string' && meta.website.trim() ? viewWebsite(meta.website) : null;
  const following = contacts.includes(pubkey);
  const muted = mutes.includes(pubkey);
  const act = (action: Parameters<typeof raiseProfileAction>[0], close: boolean, feedId?: string) => {
    raiseProfileAction(action, pubkey, feedId);
    if (close) onClose?.();
  };

  return (
    <div className="grid">
      <div className="h-32 overflow-hidden rounded-t-lg bg-gradient-to-br from-indigo-400 via-sky-400 to-emerald-300">
        {banner && <img src={banner} alt="" referrerPolicy="no-referrer" className="size-full object-cover" />}
      </div>
      <div className="grid gap-3 p-4">
        <div className="-mt-16 flex items-end gap-3">
          {author.isPending ? (
            <Skeleton className="size-24 rounded-full" />
          ) : (
            <Avatar src={picture} name={name} className="size-24 rounded-full border-4 border-surface" />
          )}
        </div>
        <div className="grid gap-1">
          <h2 className="flex items-center gap-2 text-lg font-semibold">
            <span className="truncate">
              <NameText name={name} emoji={nameEmoji} />
            </span>
            {meta?.bot === true && <span className="rounded bg-surface-2 px-1 text-xs">BOT</span>}
          </h2>
          {typeof meta?.nip05 === 'string' && meta.nip05 && <Nip05Badge nip05={meta.nip05} pubkey={pubkey} />}
          <CopyNpub pubkey={pubkey} head={16} />
          <NameHistory pubkey={pubkey} current={{ ...(meta?.display_name ? { display_name: meta.display_name } : {}), ...(meta?.name ? { name: meta.name } : {}) }} />
        </div>
        {typeof meta?.about === 'string' && meta.about && <AboutText text={meta.about} />}
        {website &&
          (website.href ? (
            <a href={website.href} target="_blank" rel="noopener noreferrer nofollow" className="text-xs text-accent hover:underline">
              {website.label}
            </a>
          ) : (
            <span className="text-xs">{website.label}</span>
          ))}
        {typeof meta?.lud16 === 'string' && meta.lud16 && <span className="text-xs text-muted">⚡ {meta.lud16}</span>}
        <BadgesSection pubkey={pubkey} isOwn={user?.pubkey === pubkey} />
        <RelaysSection pubkey={pubkey} />
        {user && user.pubkey !== pubkey && (
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" onClick={() => act('new-sorvaline', true)}>
              Open in new sorvaline
            </Button>
            {boards.length > 0 && (
              <DropdownMenu.Root>
                <DropdownMenu.Trigger asChild>
                  <Button size="sm" variant="outline">
                    Add to sorvaline
                  </Button>
                </DropdownMenu.Trigger>
                <DropdownMenu.Portal>
                  <DropdownMenu.Content className="z-50 grid min-w-40 gap-0.5 rounded-md border border-border bg-surface p-1 text-sm shadow-md">
                    {boards.map((b) => (
                      <DropdownMenu.Item key={b.id} className="cursor-pointer rounded px-2 py-1 hover:bg-surface-2" onSelect={() => act('add-to-sorvaline', true, b.id)}>
                        {b.title}
                      </DropdownMenu.Item>
                    ))}
                  </DropdownMenu.Content>
                </DropdownMenu.Portal>
              </DropdownMenu.Root>
            )}
            <Button size="sm" onClick={() => act(following ? 'unfollow' : 'follow', true)}>
              {following ? 'Unfollow' : 'Follow'}
            </Button>
            <Button size="sm" variant="outline" onClick={() => act(muted ? 'unmute' : 'mute', false)}>
              {muted ? 'Unmute' : 'Mute'}
            </Button>
          </div>
        )}
        <RecentNotes pubkey={pubkey} />
      </div>
    </div>
  );
}
