// The emoji picker and the card's "React" action.
import { useMemo, useState } from 'react';
import { Popover } from 'radix-ui';
import { SmilePlus } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { toast } from '../../ui/notices';
import { DEFAULT_RELAYS, getWriteRelays, useNostr } from '../../relay';
import { Skeleton, cn } from '../../ui/input';
import {
  EMOJI_CATEGORIES,
  FAVORITES_KEY,
  readFavorites,
  recordUse,
  searchEmoji,
  topFavorites,
  type CustomEmojiSet,
} from './emoji';
import { ownReactions } from './caches';
import { EmojiGlyphImage } from './glyphImage';
import { publishableEmoji, reactionContent, reactionTags, type ReactionChoice } from './labels';

export interface EmojiPickerProps {
  onSelectEmoji(emoji: string): void;
  onSelectCustomEmoji?(shortcode: string, url: string): void;
  customSets?: readonly CustomEmojiSet[];
  setsLoading?: boolean;
  onManageSets?(): void;
}

type Tab = { type: 'favorites' } | { type: 'default' } | { type: 'category'; index: number } | { type: 'set'; index: number };

export function EmojiPicker({ onSelectEmoji, onSelectCustomEmoji, customSets = [], setsLoading, onManageSets }: EmojiPickerProps) {
  const [favorites, setFavorites] = useState(() => readFavorites());
  const favs = topFavorites(favorites);
  const [tab, setTab] = useState<Tab>(favs.length ? { type: 'favorites' } : { type: 'category', index: 0 });
  const [query, setQuery] = useState('');
  const found = useMemo(() => searchEmoji(query, customSets), [query, customSets]);

  const pickStandard = (emoji: string) => {
    const next = recordUse(favorites, emoji);
    setFavorites(next);
    try {
      localStorage.setItem(FAVORITES_KEY, JSON.stringify(next));
    } catch {
      // storage full or blocked: favourites stay for this page
    }
    onSelectEmoji(emoji);
  };

  const grid = (emoji: string[]) => (
    <div className="grid grid-cols-8 gap-0.5">
      {emoji.map((e) => (
        <button key={e} type="button" className="rounded p-1 text-xl hover:bg-surface-2" onClick={() => pickStandard(e)}>
          {e}
        </button>
      ))}
    </div>
  );
  const customGrid = (list: Array<{ shortcode: string; url: string }>) => (
    <div className="grid grid-cols-6 gap-1">
      {list.map((e) => (
        <button
          key={`${e.shortcode} ${e.url}`}
          type="button"
          title={`:${e.shortcode}:`}
          className="rounded p-1 hover:bg-surface-2"
          onClick={() => onSelectCustomEmoji?.(e.shortcode, e.url)}
        >
          <EmojiGlyphImage url={e.url} shortcode={e.shortcode} className="h-7 w-7" />
        </button>
      ))}
    </div>
  );

  let body;
  if (query.trim()) {
    body =
      found.standard.length === 0 && found.custom.length === 0 ? (
        <p className="p-3 text-center text-sm text-muted">No matches</p>
      ) : (
        <>
          {found.standard.length > 0 && grid(found.standard)}
          {found.custom.length > 0 && customGrid(found.custom)}
        </>
      );
  } else if (tab.type === 'favorites') body = grid(favs);
  else if (tab.type === 'category') body = grid(EMOJI_CATEGORIES[tab.index]!.emoji);
  else if (tab.type === 'default') body = grid(['👍', '❤️', '🤙', '🔥', '😂', '🫡', '⚡', '👀', '🙏', '💯', '🎉', '🤔']);
  else body = customGrid((customSets[tab.index]?.emojis ?? []).filter((e) => /^https?:\/\//i.test(e.url)));

  const tabButton = (t: Tab, label: React.ReactNode, title: string, key: string) => (
    <button
      key={key}
      type="button"
      title={title}
      className={cn('rounded px-1.5 py-1 text-base', JSON.stringify(t) === JSON.stringify(tab) && 'bg-surface-2')}
      onClick={() => setTab(t)}
    >
      {label}
    </button>
  );

  return (
    <div className="grid w-80 gap-2 p-2" onClick={(e) => e.stopPropagation()} data-emoji-picker="">
      <input
        type="search"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        placeholder="Search emoji..."
        className="w-full rounded border border-border bg-surface px-2 py-1 text-sm"
      />
      <div className="flex flex-wrap items-center gap-0.5 border-b border-border pb-1">
        {favs.length > 0 && tabButton({ type: 'favorites' }, '⭐', 'Favorites', 'fav')}
        {tabButton(
          { type: 'default' },
          <span className="flex flex-col items-center leading-none">
            📌<span className="text-[8px]">default</span>
          </span>,
          'Sorvalines Default',
          'default',
        )}
        {EMOJI_CATEGORIES.map((c, index) => tabButton({ type: 'category', index }, c.icon, c.name, c.name))}
        {customSets.length > 0 && <span className="mx-1 h-5 w-px bg-border" />}
        {customSets.map((s, index) => tabButton({ type: 'set', index }, <span className="text-xs">{s.name}</span>, s.name, `set-${index}`))}
      </div>
      <div className="max-h-64 overflow-y-auto">
        {setsLoading && tab.type === 'set' ? (
          <div className="grid grid-cols-8 gap-1">{Array.from({ length: 16 }, (_, i) => <Skeleton key={i} className="h-7 w-7" />)}</div>
        ) : (
          body
        )}
      </div>
      {onManageSets && (
        <button type="button" className="justify-self-end text-xs underline" onClick={onManageSets}>
          Manage Sets
        </button>
      )}
    </div>
  );
}

/** Publishes a reaction to `note` as the current user. */
export function useSendReaction(note: NostrEvent, onPublished?: (reaction: NostrEvent) => void) {
  const { publish, user } = useNostr();
  return async (choice: ReactionChoice): Promise<boolean> => {
    if (!user) return false;
    // A custom emoji goes out only with a checked shortcode and an https image.
    if (choice.url !== undefined && !publishableEmoji(choice.emoji, choice.url)) {
      toast({ title: 'Reaction failed', variant: 'destructive' });
      return false;
    }
    const hint = getWriteRelays(note.pubkey)[0] ?? DEFAULT_RELAYS[0] ?? '';
    try {
      const signed = await publish({
        kind: 7,
        content: reactionContent(choice),
        tags: reactionTags(note, choice, hint),
      });
      ownReactions.set(note.id, choice.url ? { emoji: choice.emoji, url: choice.url } : { emoji: choice.emoji });
      onPublished?.(signed);
      return true;
    } catch {
      toast({ title: 'Reaction failed', variant: 'destructive' });
      return false;
    }
  };
}

/** "React" (logged in only); once reacted from this page, the glyph titled "You reacted". */
export function ReactButton({
  note,
  onReactionPublished,
  onOpenEmojiSets,
}: {
  note: NostrEvent;
  onReactionPublished?: (reaction: NostrEvent) => void;
  onOpenEmojiSets?: () => void;
}) {
  const { user } = useNostr();
  const [own, setOwn] = useState(() => ownReactions.get(note.id));
  const [open, setOpen] = useState(false);
  const send = useSendReaction(note, onReactionPublished);
  if (!user) return null;
  if (own) {
    return (
      <span title="You reacted" className="inline-flex items-center px-1 text-base" data-own-reaction="">
        {own.url ? <EmojiGlyphImage url={own.url} shortcode={own.emoji} /> : own.emoji}
      </span>
    );
  }
  const choose = async (choice: ReactionChoice) => {
    if (await send(choice)) {
      setOwn(choice);
      setOpen(false);
    }
  };
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button type="button" className="inline-flex items-center gap-1 rounded px-2 py-1 text-xs hover:bg-surface-2" onClick={(e) => e.stopPropagation()}>
          <SmilePlus className="h-4 w-4" />
          React
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="z-50 rounded-lg border border-border bg-surface shadow-lg" sideOffset={4}>
          <EmojiPicker
            onSelectEmoji={(emoji) => void choose({ emoji })}
            onSelectCustomEmoji={(shortcode, url) => void choose({ emoji: shortcode, url })}
            onManageSets={onOpenEmojiSets}
          />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
