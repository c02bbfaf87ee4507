// The reply box of the thread view: a kind-1111 comment without the preview step.
import { useEffect, useRef, useState } from 'react';
import type { ChangeEvent, KeyboardEvent } from 'react';
import { ImagePlus, Redo2, Undo2, X } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { AlertDialog } from 'radix-ui';
import { toast } from '../app/notices';
import { pseudonym } from '../cards';
import { getWriteRelays, useNostr } from '../relay';
import { getCachedMetadataSync, idbGetSync } from '../storage';
import { Button, Loader2 } from '../ui/input';
import { publishAnonymously } from './anon';
import { mediaOfTags, uploadMedia, uploadServers } from './blossom';
import { buildComposeEvent } from './build';
import { currentHints, readAnonSettings } from './hints';
import { useBlossomServers } from './useBlossomServers';
import { useMentions } from './useMentions';
import { useUndoableText } from './useUndoableText';

export const REPLY_ANON_CONFIRM_TEXT =
  'It will be signed by a throwaway key, not your account. This keeps most readers from knowing who posted — but it is not true anonymity when it matters: the relays it is sent to, and your network provider, still see your IP. Avoid content that identifies you.';
const REPLY_ANON_TITLE =
  "Reply anonymously — signed by a throwaway key, not your account. Keeps most readers from knowing who posted, but not true anonymity: the relays it's sent to still see your IP.";
const REPLY_ANON_BANNER =
  "🕶 Replying anonymously — signed by a throwaway key, not your account. It keeps most readers from knowing who posted, but it is not true anonymity: the relays it's sent to (and your network provider) still see your IP. Avoid content that identifies you.";

export interface InlineReplyBoxProps {
  replyTo: NostrEvent;
  onCancel: () => void;
  onPublished?: (event: NostrEvent) => void;
  onOpenEmojiSets?: () => void;
}

/** The reply content: the text, then the uploaded file URLs after a blank line. */
export function inlineReplyContent(text: string, urls: readonly string[]): string {
  const t = text.trim();
  if (!urls.length) return t;
  return t ? `${t}\n\n${urls.join('\n')}` : urls.join('\n');
}

export function InlineReplyBox({ replyTo, onCancel, onPublished }: InlineReplyBoxProps) {
  const { user, publish } = useNostr();
  const text = useUndoableText('');
  const field = useRef<HTMLTextAreaElement>(null);
  const mentions = useMentions(text.value, text.setValue, field);
  const servers = useBlossomServers();
  const [urls, setUrls] = useState<string[]>([]);
  const [anon, setAnon] = useState(false);
  const [busy, setBusy] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [askAnon, setAskAnon] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const m = getCachedMetadataSync(replyTo.pubkey);
  const name = m?.display_name?.trim() || m?.name?.trim() || pseudonym(replyTo.pubkey);

  useEffect(() => {
    const t = setTimeout(() => field.current?.focus(), 100);
    return () => clearTimeout(t);
  }, []);

  const send = async () => {
    const r = buildComposeEvent({
      content: inlineReplyContent(text.value, urls),
      links: mentions.links,
      replyTo,
      userPubkey: user?.pubkey ?? '',
      hints: currentHints(),
      now: Date.now(),
    });
    if (!r.ok) {
      if (r.error) toast({ title: r.error, variant: 'destructive' });
      return;
    }
    setBusy(true);
    try {
      const signed = anon
        ? await publishAnonymously({ template: r.template, mode: readAnonSettings(idbGetSync).mode }, { writeRelaysOf: getWriteRelays })
        : await publish(r.template);
      text.reset('');
      setUrls([]);
      onPublished?.(signed);
    } catch (err) {
      toast({ title: 'Failed to post reply', description: err instanceof Error ? err.message : String(err), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const submit = () => {
    if (busy) return;
    if (anon && readAnonSettings(idbGetSync).warn) setAskAnon(true);
    else void send();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (mentions.onKeyDown(e) || text.onKeyDown(e)) return;
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      e.preventDefault();
      submit();
    }
  };

  const onFiles = async (e: ChangeEvent<HTMLInputElement>) => {
    const files = [...(e.target.files ?? [])];
    e.target.value = '';
    if (!user) {
      toast({ title: 'Please log in to upload images', variant: 'destructive' });
      return;
    }
    setUploading(true);
    try {
      for (const f of files) {
        const tags = await uploadMedia(f, { signer: user.signer, servers: uploadServers(servers) });
        const url = mediaOfTags(tags).url;
        if (url) setUrls((u) => [...u, url]);
      }
      toast({ title: 'Image uploaded', duration: 3_000 });
    } catch (err) {
      toast({ title: 'Upload failed', description: err instanceof Error ? err.message : 'Unknown error', variant: 'destructive' });
    } finally {
      setUploading(false);
    }
  };

  return (
    <div className="grid gap-2 rounded-md border border-border p-2 text-sm">
      <div className="flex items-center gap-2 text-xs text-muted">
        <span>
          Replying to <strong>{name}</strong>
        </span>
        <button type="button" className="ml-auto rounded p-0.5 hover:bg-surface" aria-label="Close" onClick={onCancel}>
          <X className="size-3.5" />
        </button>
      </div>
      {anon && <p className="rounded bg-surface px-2 py-1 text-xs">{REPLY_ANON_BANNER}</p>}
      <textarea
        ref={field}
        aria-label="Reply"
        rows={3}
        className="w-full resize-y rounded border border-border bg-background p-2"
        placeholder="Write your reply...  (@ to mention someone)"
        value={text.value}
        onChange={(e) => {
          text.setValue(e.target.value);
          mentions.onCaret(e.target.selectionStart ?? e.target.value.length);
        }}
        onKeyDown={onKeyDown}
      />
      {mentions.open && mentions.candidates.length > 0 && (
        <div role="listbox" className="grid rounded border border-border bg-background">
          {mentions.candidates.map((c, i) => (
            <button key={c.pubkey} type="button" role="option" aria-selected={i === mentions.highlighted} className="px-2 py-1 text-left" onMouseDown={(e) => { e.preventDefault(); mentions.select(c); }}>
              {c.name}
            </button>
          ))}
        </div>
      )}
      {urls.length > 0 && <ul className="text-xs text-muted">{urls.map((u) => <li key={u} className="truncate">{u}</li>)}</ul>}
      <div className="flex items-center gap-1">
        <input ref={fileInput} type="file" accept="image/*,video/*" multiple hidden onChange={(e) => void onFiles(e)} />
        <Button size="icon" variant="ghost" title="Upload image or video" aria-label="Upload image or video" disabled={uploading} onClick={() => fileInput.current?.click()}>
          {uploading ? <Loader2 className="size-4 animate-spin" /> : <ImagePlus className="size-4" />}
        </Button>
        <Button size="icon" variant="ghost" title="Undo (Ctrl+Z)" aria-label="Undo (Ctrl+Z)" disabled={!text.canUndo} onClick={text.undo}>
          <Undo2 className="size-4" />
        </Button>
        <Button size="icon" variant="ghost" title="Redo (Ctrl+Y)" aria-label="Redo (Ctrl+Y)" disabled={!text.canRedo} onClick={text.redo}>
          <Redo2 className="size-4" />
        </Button>
        <Button size="sm" variant={anon ? 'secondary' : 'ghost'} title={REPLY_ANON_TITLE} onClick={() => setAnon((a) => !a)}>
          🕶 Anon
        </Button>
        <Button size="sm" className="ml-auto" disabled={busy} onClick={submit}>
          {busy && <Loader2 className="size-4 animate-spin" />}
          Reply
        </Button>
      </div>
      <AlertDialog.Root open={askAnon} onOpenChange={setAskAnon}>
        <AlertDialog.Portal>
          <AlertDialog.Overlay className="fixed inset-0 z-[60] bg-black/40" />
          <AlertDialog.Content className="fixed left-1/2 top-1/2 z-[61] grid w-[min(92vw,440px)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl">
            <AlertDialog.Title className="font-semibold">Reply ANONYMOUSLY?</AlertDialog.Title>
            <AlertDialog.Description className="text-sm text-muted">{REPLY_ANON_CONFIRM_TEXT}</AlertDialog.Description>
            <div className="flex justify-end gap-2">
              <AlertDialog.Cancel asChild>
                <Button variant="outline">Cancel</Button>
              </AlertDialog.Cancel>
              <AlertDialog.Action asChild>
                <Button onClick={() => void send()}>Reply anonymously</Button>
              </AlertDialog.Action>
            </div>
          </AlertDialog.Content>
        </AlertDialog.Portal>
      </AlertDialog.Root>
    </div>
  );
}
