// An emoji pack (kind 30030): a preview and the dialog that adds it.
import { useState } from 'react';
import { Dialog } from 'radix-ui';
import type { NostrEvent } from 'nostr-tools';
import { useNostr } from '../../relay';
import { EmojiImage } from '../content/EmojiImage';
import { useDisplayName } from './blocks';
import { useKindHandlers } from './context';
import { readEmojiPack } from './parse';

export function EmojiPackCard({ event }: { event: NostrEvent }) {
  const pack = readEmojiPack(event);
  const author = useDisplayName(event.pubkey);
  const { user } = useNostr();
  const { emojiPacks } = useKindHandlers();
  const [open, setOpen] = useState(false);
  const [adding, setAdding] = useState(false);
  const [added, setAdded] = useState(false);
  const address = `30030:${event.pubkey}:${pack.d}`;
  const owned = added || !!emojiPacks?.has(address);
  const first = pack.emoji[0]?.[0] ?? pack.name;
  return (
    <div className="rounded border border-border p-2" data-kind-body="emoji-pack">
      <div className="text-sm">
        Emoji pack by {author} · {pack.emoji.length} emoji
      </div>
      <div className="my-1 flex flex-wrap items-center gap-1">
        {pack.emoji.slice(0, 10).map(([code, url]) => (
          <EmojiImage key={code} url={url} alt={`:${code}:`} />
        ))}
        {pack.emoji.length > 10 && <span className="text-xs text-muted">+{pack.emoji.length - 10}</span>}
      </div>
      <button
        type="button"
        className="rounded border border-border px-2 py-0.5 text-sm"
        onClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
      >
        View pack
      </button>
      <Dialog.Root open={open} onOpenChange={setOpen}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 w-[min(92vw,36rem)] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-surface p-4">
            <Dialog.Title className="font-semibold">{pack.name}</Dialog.Title>
            <Dialog.Description className="mt-1 text-sm text-muted">
              {pack.emoji.length} custom emoji by {author} — shortcodes like :{first}: work anywhere emoji do.
            </Dialog.Description>
            <div className="my-2 max-h-72 overflow-y-auto">
              {emojiPacks?.renderPack?.(event) ?? (
                <div className="flex flex-wrap gap-1">
                  {pack.emoji.map(([code, url]) => (
                    <EmojiImage key={code} url={url} alt={`:${code}:`} />
                  ))}
                </div>
              )}
            </div>
            {!user ? (
              <button type="button" className="rounded border border-border px-2 py-1 text-sm" disabled>
                Log in to save packs
              </button>
            ) : owned ? (
              <button type="button" className="rounded border border-border px-2 py-1 text-sm" disabled>
                In your emoji picker
              </button>
            ) : (
              <button
                type="button"
                className="rounded bg-accent px-2 py-1 text-sm text-accent-foreground"
                disabled={adding || !emojiPacks}
                onClick={async () => {
                  setAdding(true);
                  try {
                    await emojiPacks?.add(address);
                    setAdded(true);
                  } catch (err) {
                    console.error('[emojiSetCard] add failed:', err);
                  } finally {
                    setAdding(false);
                  }
                }}
              >
                {adding ? 'Adding…' : 'Add to my emoji'}
              </button>
            )}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}
