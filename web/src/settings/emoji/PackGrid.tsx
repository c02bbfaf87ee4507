// A pack's emoji in a grid, and the menu that saves one emoji into a set.
import { useState } from 'react';
import { DropdownMenu } from 'radix-ui';
import { useNostr } from '../../relay';
import { toast } from '../../ui/notices';
import { Button } from '../../ui/input';
import { applyImageProxy } from '../templates';
import { useOwnEmojiSets } from '../../social/useEmojiCollection';
import { DEFAULT_SET_NAME, type EmojiItem, type EmojiPack } from '../../social/emoji/sets';
import { NameSetDialog } from './NameSetDialog';
import { errorText } from '../../bridge';

/** The address an emoji image is shown from (https only, through the image proxy), or null. */
export function emojiDisplayUrl(url: string): string | null {
  try {
    if (new URL(url).protocol !== 'https:') return null;
  } catch {
    return null;
  }
  const out = applyImageProxy(url);
  return /^https:\/\//i.test(out) ? out : null;
}

export function AddToSetMenu({ emoji, excludeDTag, trigger, align = 'end' }: { emoji: EmojiItem; excludeDTag?: string; trigger: React.ReactNode; align?: 'start' | 'center' | 'end' }) {
  const { user } = useNostr();
  const { ownSets, addEmojiToSet } = useOwnEmojiSets();
  const [busy, setBusy] = useState(false);
  const [naming, setNaming] = useState(false);
  if (!user) return null;
  const add = async (set: EmojiPack | null, newName: string) => {
    if (busy) return;
    setBusy(true);
    try {
      const added = await addEmojiToSet(emoji, set, newName);
      if (added) toast({ title: `Added :${emoji.shortcode}:`, description: `Saved to ${set?.name ?? (newName.trim() || DEFAULT_SET_NAME)}` });
      else toast({ title: 'Already in that set' });
    } catch (err) {
      toast({ title: 'Could not add emoji', description: errorText(err), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>{trigger}</DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align={align} className="z-[70] min-w-40 rounded-md border border-border bg-background p-1 text-sm shadow-lg">
            {ownSets
              .filter((s) => s.dTag !== excludeDTag)
              .map((s) => (
                <DropdownMenu.Item key={s.dTag} className="rounded px-2 py-1 outline-none data-[highlighted]:bg-surface-2" onSelect={() => void add(s, '')}>
                  {s.name} <span className="text-muted">({s.emojis.length})</span>
                </DropdownMenu.Item>
              ))}
            <DropdownMenu.Separator className="my-1 h-px bg-border" />
            <DropdownMenu.Item className="rounded px-2 py-1 outline-none data-[highlighted]:bg-surface-2" onSelect={() => setNaming(true)}>
              {' New set…'}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <NameSetDialog
        open={naming}
        onCancel={() => setNaming(false)}
        onCreate={(name) => {
          setNaming(false);
          void add(null, name);
        }}
      />
    </>
  );
}

export function PackGrid({ pack, max }: { pack: EmojiPack; max?: number }) {
  const { user } = useNostr();
  const shown = max === undefined ? pack.emojis : pack.emojis.slice(0, max);
  return (
    <div className="grid grid-cols-4 gap-2">
      {shown.map((e) => {
        const src = emojiDisplayUrl(e.url);
        return (
          <div key={`${e.shortcode}:${e.url}`} className="grid justify-items-center gap-0.5 text-center">
            {src ? <img src={src} alt={`:${e.shortcode}:`} className="size-8 object-contain" loading="lazy" /> : <span className="grid size-8 place-items-center text-muted">?</span>}
            <span className="max-w-full truncate text-[10px] text-muted">:{e.shortcode}:</span>
            {user && src && <AddToSetMenu emoji={e} trigger={<Button size="sm" variant="ghost" className="h-5 px-1 text-[10px]">Add to my emoji</Button>} />}
          </div>
        );
      })}
    </div>
  );
}
