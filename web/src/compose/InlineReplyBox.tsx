// The reply box of the thread view: a kind-1111 comment without the preview step.
import { useEffect, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { X } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { toast } from '../ui/notices';
import { pseudonym } from '../cards';
import { useNostr } from '../relay';
import { getCachedMetadataSync } from '../storage';
import { Button, Loader2 } from '../ui/input';
import { buildComposeEvent } from './build';
import { errorText } from '../bridge';
import { AnonConfirm, ComposeTools, MentionList, insertEmoji, useComposeSend, useMediaUploads } from './ComposeParts';
import { currentHints } from './hints';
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

export function InlineReplyBox({ replyTo, onCancel, onPublished, onOpenEmojiSets }: InlineReplyBoxProps) {
  const { user } = useNostr();
  const text = useUndoableText('');
  const field = useRef<HTMLTextAreaElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const mentions = useMentions(text.value, text.setValue, field);
  const { send: sendTemplate, needsConfirm } = useComposeSend();
  const [urls, setUrls] = useState<string[]>([]);
  const [emojiTags, setEmojiTags] = useState<string[][]>([]);
  const [anon, setAnon] = useState(false);
  const [busy, setBusy] = useState(false);
  const [askAnon, setAskAnon] = useState(false);
  const { uploading, onFiles } = useMediaUploads((m) => {
    if (m.url) setUrls((u) => [...u, m.url]);
  });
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
      emojiTags,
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
      const signed = await sendTemplate(r.template, anon);
      text.reset('');
      setUrls([]);
      setEmojiTags([]);
      onPublished?.(signed);
    } catch (err) {
      toast({ title: 'Failed to post reply', description: errorText(err), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const submit = () => {
    if (busy) return;
    if (needsConfirm(anon)) setAskAnon(true);
    else void send();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (mentions.onKeyDown(e) || text.onKeyDown(e)) return;
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      e.preventDefault();
      submit();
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
      <div className="relative" ref={frame}>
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
          onSelect={(e) => mentions.onCaret(e.currentTarget.selectionStart ?? 0)}
          onKeyDown={onKeyDown}
        />
        <MentionList mentions={mentions} field={field} frame={frame} />
      </div>
      {urls.length > 0 && <ul className="text-xs text-muted">{urls.map((u) => <li key={u} className="truncate">{u}</li>)}</ul>}
      <div className="flex items-center gap-1">
        <ComposeTools
          text={text}
          uploading={uploading}
          onFiles={(e) => void onFiles(e)}
          onEmoji={(pick) => insertEmoji(pick, text, field, setEmojiTags)}
          onOpenEmojiSets={onOpenEmojiSets}
        />
        <Button size="sm" variant={anon ? 'secondary' : 'ghost'} title={REPLY_ANON_TITLE} onClick={() => setAnon((a) => !a)}>
          🕶 Anon
        </Button>
        <Button size="sm" className="ml-auto" disabled={busy} onClick={submit}>
          {busy && <Loader2 className="size-4 animate-spin" />}
          Reply
        </Button>
      </div>
      <AnonConfirm
        open={askAnon}
        title="Reply ANONYMOUSLY?"
        text={REPLY_ANON_CONFIRM_TEXT}
        confirm="Reply anonymously"
        onCancel={() => setAskAnon(false)}
        onConfirm={() => {
          setAskAnon(false);
          void send();
        }}
      />
    </div>
  );
}
