// The composer's emoji picker: the sets of the user's emoji collection (the
// built-in pack first), searchable by shortcode. A built-in standard emoji
// goes into the text as the character itself; any other is a custom emoji
// (":shortcode:" with its image in an "emoji" tag).
import { useMemo, useState } from 'react';
import { displayImageUrl } from '../cards';
import { builtInEmojiChar, useEmojiSets, type EmojiPack } from '../social/useEmojiCollection';
import type { EmojiPick } from './emoji';

const SHOWN_MAX = 300;

/** The packs cut down to the emoji whose shortcode holds `query` (case-insensitive); empty packs are left out. */
export function filterPacks(packs: readonly EmojiPack[], query: string): EmojiPack[] {
  const q = query.trim().toLowerCase().replace(/^:|:$/g, '');
  let left = SHOWN_MAX;
  const out: EmojiPack[] = [];
  for (const p of packs) {
    if (left <= 0) break;
    const emojis = (q ? p.emojis.filter((e) => e.shortcode.toLowerCase().includes(q)) : p.emojis).slice(0, left);
    left -= emojis.length;
    if (emojis.length) out.push({ ...p, emojis });
  }
  return out;
}

/** What a chosen emoji puts into the note. */
export function pickOf(shortcode: string, url: string): EmojiPick {
  const char = builtInEmojiChar(shortcode);
  return char ? { shortcode: char } : { shortcode, url };
}

export function EmojiPicker({ onPick, onOpenEmojiSets }: { onPick: (pick: EmojiPick) => void; onOpenEmojiSets?: () => void }) {
  const { sets, isLoading } = useEmojiSets();
  const [query, setQuery] = useState('');
  const shown = useMemo(() => filterPacks(sets, query), [sets, query]);
  return (
    <div className="grid w-72 gap-2 text-sm" data-testid="compose-emoji-picker">
      <input
        className="rounded border border-border bg-background px-2 py-1"
        placeholder="Search emoji…"
        aria-label="Search emoji"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        autoFocus
      />
      <div className="max-h-64 overflow-auto">
        {shown.map((p) => (
          <section key={`${p.pubkey}:${p.dTag}`} className="mb-2">
            <h4 className="mb-1 truncate text-xs text-muted">{p.name}</h4>
            <div className="grid grid-cols-8 gap-1">
              {p.emojis.map((e) => {
                const src = displayImageUrl(e.url, '', 'small');
                return src && (
                <button
                  key={e.shortcode}
                  type="button"
                  title={`:${e.shortcode}:`}
                  aria-label={e.shortcode}
                  className="flex size-8 items-center justify-center rounded hover:bg-surface"
                  onClick={() => onPick(pickOf(e.shortcode, e.url))}
                >
                  <img src={src} alt="" loading="lazy" referrerPolicy="no-referrer" className="size-6 object-contain" />
                </button>
                );
              })}
            </div>
          </section>
        ))}
        {!shown.length && <p className="p-2 text-xs text-muted">{isLoading ? 'Loading your emoji…' : 'No emoji found.'}</p>}
      </div>
      {onOpenEmojiSets && (
        <button type="button" className="justify-self-start text-xs text-accent underline" onClick={onOpenEmojiSets}>
          Manage emoji sets
        </button>
      )}
    </div>
  );
}
