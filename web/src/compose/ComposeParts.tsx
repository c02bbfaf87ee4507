// The pieces the compose dialog and the inline reply box share: sending
// (signed by the account or anonymously), uploads, the tool row (upload,
// emoji, undo and redo), the anonymous-post confirmation and the mention
// list that floats at the caret.
import { AlertDialog, Popover } from 'radix-ui';
import { Suspense, lazy, useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { ChangeEvent, ReactNode, RefObject } from 'react';
import { ImagePlus, Redo2, Smile, Undo2 } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { toast } from '../ui/notices';
import { checkedSigner, getWriteRelays, useNostr } from '../relay';
import { idbGetSync } from '../storage';
import { Button, Loader2, cn } from '../ui/input';
import { publishAnonymously } from './anon';
import { caretBox } from './caret';
import { mediaOfTags, uploadMedia, uploadServers } from './blossom';
import { readAnonSettings } from './hints';
import { mentionListPlace } from './mentions';
import { useComposeEmoji, type EmojiPick } from './emoji';
import { useBlossomServers } from './useBlossomServers';
import type { useMentions } from './useMentions';
import type { useUndoableText } from './useUndoableText';
import type { EventTemplate, UploadedMedia } from './types';

// The picker reads the emoji collection; it loads when first opened.
const EmojiPicker = lazy(() => import('./EmojiPicker').then((m) => ({ default: m.EmojiPicker })));


/**
 * Sending a built template: through the account's publish operation, or
 * anonymously; `needsConfirm` tells whether an anonymous send must be
 * confirmed first (the stored warning setting).
 */
export function useComposeSend() {
  const { publish } = useNostr();
  const send = useCallback(
    (template: EventTemplate, anon: boolean): Promise<NostrEvent> =>
      anon
        ? publishAnonymously({ template, mode: readAnonSettings(idbGetSync).mode }, { writeRelaysOf: getWriteRelays })
        : publish(template),
    [publish],
  );
  const needsConfirm = useCallback((anon: boolean) => anon && readAnonSettings(idbGetSync).warn, []);
  return { send, needsConfirm };
}

/** Uploads chosen files one after another to the user's media servers; each stored file is handed to `onAdded`. */
export function useMediaUploads(onAdded: (media: UploadedMedia) => void) {
  const { user } = useNostr();
  const servers = useBlossomServers();
  const [uploading, setUploading] = useState(false);
  const onFiles = async (e: ChangeEvent<HTMLInputElement>) => {
    const files = [...(e.target.files ?? [])];
    e.target.value = '';
    if (!user) {
      toast({ title: 'Please log in to upload images', variant: 'destructive' });
      return;
    }
    setUploading(true);
    try {
      for (const f of files) onAdded(mediaOfTags(await uploadMedia(f, { signer: checkedSigner(user), servers: uploadServers(servers) })));
      toast({ title: 'Image uploaded', duration: 3_000 });
    } catch (err) {
      toast({ title: 'Upload failed', description: err instanceof Error ? err.message : 'Unknown error', variant: 'destructive' });
    } finally {
      setUploading(false);
    }
  };
  return { uploading, onFiles };
}

/** Adds a picked emoji to the text; a custom one also to the emoji tags (once per shortcode). */
export function insertEmoji(
  pick: EmojiPick,
  text: ReturnType<typeof useUndoableText>,
  field: RefObject<HTMLTextAreaElement | null>,
  setEmojiTags: (update: (tags: string[][]) => string[][]) => void,
): void {
  const insert = pick.url ? `:${pick.shortcode}:` : pick.shortcode;
  // A text field keeps its selection while the picker has the focus.
  const el = field.current;
  const at = Math.min(el?.selectionStart ?? text.value.length, text.value.length);
  const end = Math.max(at, Math.min(el?.selectionEnd ?? at, text.value.length));
  text.setValue(text.value.slice(0, at) + insert + text.value.slice(end));
  requestAnimationFrame(() => {
    field.current?.focus();
    field.current?.setSelectionRange(at + insert.length, at + insert.length);
  });
  if (pick.url) {
    const url = pick.url;
    setEmojiTags((ts) => (ts.some((t) => t[1] === pick.shortcode) ? ts : [...ts, ['emoji', pick.shortcode, url]]));
  }
}

export function ComposeTools(props: {
  text: ReturnType<typeof useUndoableText>;
  uploading: boolean;
  onFiles: (e: ChangeEvent<HTMLInputElement>) => void;
  onEmoji: (pick: EmojiPick) => void;
  onOpenEmojiSets?: () => void;
  children?: ReactNode;
}) {
  const { text, uploading, onFiles, onEmoji, onOpenEmojiSets } = props;
  const fileInput = useRef<HTMLInputElement>(null);
  const override = useComposeEmoji();
  const [emojiOpen, setEmojiOpen] = useState(false);
  const pick = (p: EmojiPick) => {
    onEmoji(p);
    setEmojiOpen(false);
  };
  return (
    <>
      <input ref={fileInput} type="file" accept="image/*,video/*" multiple hidden onChange={onFiles} />
      <Button size="icon" variant="ghost" title="Upload image or video" aria-label="Upload image or video" disabled={uploading} onClick={() => fileInput.current?.click()}>
        {uploading ? <Loader2 className="size-4 animate-spin" /> : <ImagePlus className="size-4" />}
      </Button>
      <Popover.Root open={emojiOpen} onOpenChange={setEmojiOpen}>
        <Popover.Trigger asChild>
          <Button size="icon" variant="ghost" title="Emoji" aria-label="Emoji">
            <Smile className="size-4" />
          </Button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            align="start"
            collisionPadding={8}
            className="z-[70] rounded-md border border-border bg-background p-2 shadow-lg"
            onOpenAutoFocus={(e) => e.preventDefault()}
          >
            {override.available ? (
              override.renderPicker(pick)
            ) : (
              <Suspense fallback={<Loader2 className="m-2 size-4 animate-spin" />}>
                <EmojiPicker
                  onPick={pick}
                  onOpenEmojiSets={
                    onOpenEmojiSets
                      ? () => {
                          setEmojiOpen(false);
                          onOpenEmojiSets();
                        }
                      : undefined
                  }
                />
              </Suspense>
            )}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <Button size="icon" variant="ghost" title="Undo (Ctrl+Z)" aria-label="Undo (Ctrl+Z)" disabled={!text.canUndo} onClick={text.undo}>
        <Undo2 className="size-4" />
      </Button>
      <Button size="icon" variant="ghost" title="Redo (Ctrl+Y)" aria-label="Redo (Ctrl+Y)" disabled={!text.canRedo} onClick={text.redo}>
        <Redo2 className="size-4" />
      </Button>
    </>
  );
}

/** A small confirmation over the composer (anonymous posting, discarding a draft). */
export function AnonConfirm(props: { open: boolean; title: string; text: string; confirm: string; cancel?: string; onCancel: () => void; onConfirm: () => void }) {
  return (
    <AlertDialog.Root open={props.open} onOpenChange={(o) => !o && props.onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-[60] bg-black/40" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-[61] grid w-[min(92vw,440px)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl">
          <AlertDialog.Title className="font-semibold">{props.title}</AlertDialog.Title>
          <AlertDialog.Description className="text-sm text-muted">{props.text}</AlertDialog.Description>
          <div className="flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="outline">{props.cancel ?? 'Cancel'}</Button>
            </AlertDialog.Cancel>
            <AlertDialog.Action asChild>
              <Button onClick={props.onConfirm}>{props.confirm}</Button>
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

/**
 * The mention list, floating at the caret of `field`. It is placed inside
 * `frame` (the field's positioned wrapper) with window coordinates turned
 * into the frame's, so a moved or resized dialog carries it along.
 */
export function MentionList({
  mentions,
  field,
  frame,
}: {
  mentions: ReturnType<typeof useMentions>;
  field: RefObject<HTMLTextAreaElement | null>;
  frame: RefObject<HTMLElement | null>;
}) {
  const [place, setPlace] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  const shown = mentions.open && (mentions.candidates.length > 0 || mentions.askToLoad || !!mentions.loading);
  useLayoutEffect(() => {
    const el = field.current;
    const box = frame.current;
    if (!shown || !el || !box) {
      setPlace(null);
      return;
    }
    const win = { width: window.innerWidth, height: window.innerHeight };
    const p = mentionListPlace(caretBox(el, el.selectionStart ?? el.value.length), el.getBoundingClientRect().width, win, 224);
    const origin = box.getBoundingClientRect();
    setPlace({ left: p.left - origin.left, top: p.top - origin.top, width: p.width, height: p.height });
  }, [shown, field, frame, mentions.candidates, mentions.askToLoad, mentions.loading]);
  if (!shown) return null;
  return (
    <div
      role="listbox"
      aria-label="Mention someone"
      data-testid="mention-list"
      className="absolute z-10 overflow-auto rounded-md border border-border bg-background text-sm shadow-lg"
      style={place ? { left: place.left, top: place.top, width: place.width, maxHeight: place.height } : { visibility: 'hidden' }}
    >
      {mentions.askToLoad && (
        <div className="grid gap-2 p-2">
          <span>Load profile names for {mentions.missingCount} follows?</span>
          <div className="flex gap-1">
            <Button size="sm" onClick={() => void mentions.loadProfiles()}>Load</Button>
            <Button size="sm" variant="outline" onClick={() => { mentions.setConsent('always'); void mentions.loadProfiles(); }}>Always</Button>
            <Button size="sm" variant="ghost" onClick={() => mentions.setConsent('never')}>Not now</Button>
          </div>
        </div>
      )}
      {mentions.loading && (
        <div className="p-2 text-xs text-muted">
          Loading names… {mentions.loading.done}/{mentions.loading.total}
        </div>
      )}
      {mentions.candidates.map((c, i) => (
        <button
          key={c.pubkey}
          type="button"
          role="option"
          aria-selected={i === mentions.highlighted}
          className={cn('block w-full truncate px-3 py-1.5 text-left', i === mentions.highlighted && 'bg-surface')}
          onMouseDown={(e) => {
            e.preventDefault();
            mentions.select(c);
          }}
        >
          {c.name}
        </button>
      ))}
    </div>
  );
}
