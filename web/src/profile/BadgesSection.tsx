// Badge chips with their details, and the own-profile badge options.
import { Award, MoreHorizontal } from 'lucide-react';
import { Dialog, DropdownMenu, HoverCard } from 'radix-ui';
import { useState } from 'react';
import { toast } from '../ui/notices';
import { pseudonym, useDisplayImage } from '../cards';
import { useAuthor, useNostr } from '../relay';
import { BADGE_TEXTS, type Badge } from './badges';
import { useBadgeActions, useBadges } from './useBadges';
import { errorText } from '../bridge';


function BadgeImage({ badge, size }: { badge: Badge; size: number }) {
  const src = useDisplayImage(badge.image || null);
  return src ? (
    <img src={src} alt="" width={size} height={size} referrerPolicy="no-referrer" className="rounded object-cover" style={{ width: size, height: size }} />
  ) : (
    <Award aria-hidden style={{ width: size, height: size }} className="text-amber-500" />
  );
}

function IssuerName({ pubkey }: { pubkey: string }) {
  const meta = useAuthor(pubkey).data?.metadata;
  return <>{meta?.display_name || meta?.name || pseudonym(pubkey)}</>;
}

function BadgeOptions({ badge, own }: { badge: Badge; own: string }) {
  const { remove, reject, deleteBadge } = useBadgeActions();
  const run = async (what: 'remove' | 'reject' | 'delete') => {
    try {
      if (what === 'remove') {
        await remove(badge);
        toast({ title: BADGE_TEXTS.removed });
      } else if (what === 'reject') {
        await reject(badge);
        toast({ title: BADGE_TEXTS.hidden, description: BADGE_TEXTS.hiddenDetail });
      } else {
        await deleteBadge(badge);
        toast({ title: BADGE_TEXTS.deleted });
      }
    } catch (err) {
      const title = what === 'delete' ? BADGE_TEXTS.deleteFailed : BADGE_TEXTS.removeFailed;
      toast({ title, description: errorText(err), variant: 'destructive' });
    }
  };
  const item = 'cursor-pointer rounded px-2 py-1 hover:bg-surface-2';
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger className="rounded p-0.5 hover:bg-surface-2" title="Badge options" aria-label="Badge options">
        <MoreHorizontal className="size-3.5" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="z-50 grid min-w-48 gap-0.5 rounded-md border border-border bg-surface p-1 text-sm shadow-md">
          <DropdownMenu.Item className={item} onSelect={() => void run('remove')}>
            Remove from my profile
          </DropdownMenu.Item>
          {badge.awardId && badge.issuer !== own && (
            <DropdownMenu.Item className={item} onSelect={() => void run('reject')}>
              Reject this award
            </DropdownMenu.Item>
          )}
          {badge.issuer === own && (
            <DropdownMenu.Item className={item} onSelect={() => void run('delete')}>
              Delete badge from Nostr
            </DropdownMenu.Item>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function BadgesSection({ pubkey, isOwn = false }: { pubkey: string; isOwn?: boolean }) {
  const { data } = useBadges(pubkey);
  const { user } = useNostr();
  const [open, setOpen] = useState<Badge | null>(null);
  const badges = data?.badges ?? [];
  if (badges.length === 0) return null;
  const own = isOwn && user?.pubkey === pubkey ? user.pubkey : null;
  return (
    <section className="grid gap-1.5">
      <h3 className="text-xs font-semibold uppercase tracking-wide text-muted">Badges</h3>
      <ul className="flex flex-wrap gap-1.5">
        {badges.map((b) => (
          <li key={b.coordinate} className="flex items-center gap-1 rounded-full border border-border bg-surface-2 py-0.5 pl-1 pr-2 text-xs">
            <HoverCard.Root openDelay={300}>
              <HoverCard.Trigger asChild>
                <button type="button" className="flex items-center gap-1" onClick={() => setOpen(b)}>
                  <BadgeImage badge={b} size={18} />
                  <span className="max-w-40 truncate">{b.name}</span>
                </button>
              </HoverCard.Trigger>
              <HoverCard.Portal>
                <HoverCard.Content className="z-50 max-w-64 rounded-md border border-border bg-surface p-2 text-xs shadow-md">
                  <p className="font-medium">{b.name}</p>
                  {b.description && <p className="text-muted">{b.description}</p>}
                </HoverCard.Content>
              </HoverCard.Portal>
            </HoverCard.Root>
            {own && <BadgeOptions badge={b} own={own} />}
          </li>
        ))}
      </ul>
      <Dialog.Root open={open !== null} onOpenChange={(o) => !o && setOpen(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid w-full max-w-xs -translate-x-1/2 -translate-y-1/2 justify-items-center gap-2 rounded-lg bg-surface p-5 text-center text-sm">
            {open && (
              <>
                <BadgeImage badge={open} size={96} />
                <Dialog.Title className="font-semibold">{open.name}</Dialog.Title>
                <Dialog.Description className="text-muted">{open.description || 'NIP-58 badge'}</Dialog.Description>
                <p className="text-xs">
                  Issued by <IssuerName pubkey={open.issuer} />
                </p>
                {own && <BadgeOptions badge={open} own={own} />}
              </>
            )}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </section>
  );
}
