// The save-emoji popover: a custom emoji (or a standard one, as its image)
// seen on a card can be added to one of the user's emoji sets, and the packs
// of the person who used it can be subscribed to or copied. The emoji
// collection itself is loaded on first use.
import { useEffect, useState, type ReactNode } from 'react';
import { Popover } from 'radix-ui';
import { toast } from '../../ui/notices';
import { useNostr } from '../../relay';
import { Button, Skeleton, cn } from '../../ui/input';
import { EmojiImage } from '../content/EmojiImage';
import { standardEmojiShortcode, type Glyph } from './labels';
import { EmojiGlyphImage } from './glyphImage';
import { errorText } from '../../bridge';

type Collection = typeof import('../../social/useEmojiCollection');
type Pack = import('../../social/useEmojiCollection').EmojiPack;

export interface SavableEmoji {
  shortcode: string;
  url: string;
}

/** The public image set standard emoji are offered from (72 × 72 px, named by code points). */
export const STANDARD_EMOJI_IMAGES = 'https://cdn.jsdelivr.net/gh/jdecked/twemoji@14.0.2/assets/72x72/';

/** The emoji a glyph can be saved as: a custom emoji as it is, a standard one as its image; else null. */
export function savableEmoji(glyph: Glyph): SavableEmoji | null {
  if (glyph.type === 'custom') return /^https?:\/\//i.test(glyph.url) ? { shortcode: glyph.shortcode, url: glyph.url } : null;
  if (glyph.type !== 'emoji') return null;
  const shortcode = standardEmojiShortcode(glyph.text);
  return { shortcode, url: `${STANDARD_EMOJI_IMAGES}${shortcode.slice('emoji_'.length)}.png` };
}

export const SAVE_HINT = ' Click to save this emoji';
export const DEFAULT_NEW_SET = 'My Emojis';


let loading: Promise<Collection> | null = null;
function loadCollection(): Promise<Collection> {
  loading ??= import('../../social/useEmojiCollection');
  return loading;
}

function useCollection(enabled: boolean): Collection | null {
  const [mod, setMod] = useState<Collection | null>(null);
  useEffect(() => {
    if (!enabled || mod) return;
    let alive = true;
    loadCollection().then(
      (m) => alive && setMod(m),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [enabled, mod]);
  return mod;
}

function NewSetForm({ onCreate }: { onCreate: (name: string) => void }) {
  const [name, setName] = useState<string | null>(null);
  if (name === null) {
    return (
      <button type="button" className="rounded px-2 py-1 text-left text-sm hover:bg-surface-2" onClick={() => setName(DEFAULT_NEW_SET)}>
        New set…
      </button>
    );
  }
  return (
    <form
      className="grid gap-1 rounded border border-border p-2"
      onSubmit={(e) => {
        e.preventDefault();
        onCreate(name.trim() || DEFAULT_NEW_SET);
        setName(null);
      }}
    >
      <label className="grid gap-1 text-xs">
        Name your new emoji set
        <input autoFocus value={name} onChange={(e) => setName(e.target.value)} className="rounded border border-border bg-surface px-2 py-1 text-sm" />
      </label>
      <div className="flex justify-end gap-1">
        <Button type="button" size="sm" variant="outline" onClick={() => setName(null)}>
          Cancel
        </Button>
        <Button type="submit" size="sm">
          Create
        </Button>
      </div>
    </form>
  );
}

function PackRow({ pack, mod, ops }: { pack: Pack; mod: Collection; ops: ReturnType<Collection['useOwnEmojiSets']> }) {
  const [shown, setShown] = useState(false);
  const builtIn = pack.pubkey === mod.BUILT_IN_PACK.pubkey;
  const subscribed = ops.isPackSubscribed(pack);
  return (
    <div className="grid gap-1 border-t border-border pt-2" data-source-pack={pack.name}>
      <span className="text-xs font-semibold">From “{pack.name}”</span>
      <div className="flex flex-wrap gap-1">
        <Button
          size="sm"
          variant="outline"
          disabled={builtIn || subscribed}
          onClick={async () => {
            try {
              await ops.subscribePack(pack);
              toast({ title: `Subscribed to “${pack.name}”` });
            } catch (e) {
              toast({ title: 'Could not subscribe', description: errorText(e), variant: 'destructive' });
            }
          }}
        >
          {subscribed ? 'Subscribed' : 'Subscribe to pack'}
        </Button>
        <Button
          size="sm"
          variant="outline"
          onClick={async () => {
            try {
              await ops.copyPack(pack);
              toast({ title: `Copied “${pack.name}”`, description: 'Editable copy in your emoji sets' });
            } catch (e) {
              toast({ title: 'Could not copy pack', description: errorText(e), variant: 'destructive' });
            }
          }}
        >
          Copy to my sets
        </Button>
        <Button size="sm" variant="ghost" aria-expanded={shown} onClick={() => setShown((s) => !s)}>
          {shown ? 'Hide pack' : 'Show pack'}
        </Button>
      </div>
      {shown && (
        <div className="flex max-h-32 flex-wrap gap-1 overflow-y-auto">
          {pack.emojis.map((e) => (
            <EmojiImage key={`${e.shortcode} ${e.url}`} url={e.url} alt={`:${e.shortcode}:`} />
          ))}
        </div>
      )}
    </div>
  );
}

function CollectionBody({ mod, emoji, author }: { mod: Collection; emoji: SavableEmoji; author: string | null }) {
  const ops = mod.useOwnEmojiSets();
  const packs = mod.useReactionSourcePacks(author, emoji, true);
  const add = async (set: Pack | null, newName = '') => {
    const label = set?.name ?? (newName.trim() || DEFAULT_NEW_SET);
    try {
      const added = await ops.addEmojiToSet(emoji, set, newName);
      if (added) toast({ title: `Added :${emoji.shortcode}:`, description: `Saved to ${label}` });
      else toast({ title: 'Already in that set' });
    } catch (e) {
      toast({ title: 'Could not add emoji', description: errorText(e), variant: 'destructive' });
    }
  };
  return (
    <div className="grid gap-2">
      <span className="text-xs font-semibold text-muted">Add to my emoji</span>
      {ops.isLoading ? (
        <Skeleton className="h-7" />
      ) : (
        ops.ownSets.map((set) => (
          <button
            key={set.dTag}
            type="button"
            className="flex items-center justify-between gap-2 rounded px-2 py-1 text-left text-sm hover:bg-surface-2"
            onClick={() => void add(set)}
          >
            <span className="truncate">{set.name}</span>
            <span className="text-xs text-muted">{set.emojis.length}</span>
          </button>
        ))
      )}
      <NewSetForm onCreate={(name) => void add(null, name)} />
      {author && packs.isLoading && <span className="text-xs text-muted"> Looking for the pack…</span>}
      {(packs.data ?? []).map((pack) => (
        <PackRow key={`${pack.pubkey}:${pack.dTag}`} pack={pack} mod={mod} ops={ops} />
      ))}
    </div>
  );
}

function PopoverBody({ emoji, author }: { emoji: SavableEmoji; author: string | null }) {
  const { user } = useNostr();
  const mod = useCollection(!!user);
  return (
    <div className="grid w-72 gap-2 p-3 text-sm" onClick={(e) => e.stopPropagation()} data-save-emoji={emoji.shortcode}>
      <div className="flex items-center gap-2">
        <EmojiGlyphImage url={emoji.url} shortcode={emoji.shortcode} className="h-7 w-7" />
        <span className="font-mono text-xs">:{emoji.shortcode}:</span>
      </div>
      {!user ? (
        <p className="text-muted">Log in to save emoji to your collection.</p>
      ) : mod ? (
        <CollectionBody mod={mod} emoji={emoji} author={author} />
      ) : (
        <Skeleton className="h-16" />
      )}
    </div>
  );
}

/**
 * Wraps an emoji glyph: a click opens the popover that saves it. `author` is
 * whoever used the emoji (their packs are searched for it).
 */
export function SaveEmojiPopover({
  emoji,
  author,
  children,
  className,
}: {
  emoji: SavableEmoji;
  author: string | null;
  children: ReactNode;
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button type="button" className={cn('inline-flex items-center', className)} onClick={(e) => e.stopPropagation()}>
          {children}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="z-50 rounded-lg border border-border bg-surface shadow-lg" sideOffset={4}>
          {open && <PopoverBody emoji={emoji} author={author} />}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
