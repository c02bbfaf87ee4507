// The compose dialog: new notes, replies, quotes, articles and polls, with
// uploads, mentions, custom emoji, undo, drafts, preview and confirm,
// anonymous posting, scheduling, and the repost dialog.
import { AlertDialog, Popover } from 'radix-ui';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { BarChart3, Clock } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { toast } from '../ui/notices';
import { AuthorName, KindBody, KindHandlersContext, addOwnRepost, useKindHandlers } from '../cards';
import { renderPoll } from './polls/PollCard';
import { useNostr } from '../relay';
import { ACTIVE_USER_KEY, STORAGE_KEYS, idbGetSync } from '../storage';
import { Button, Loader2, TextInput } from '../ui/input';
import { errorText } from '../bridge';
import { AnonConfirm, ComposeTools, MentionList, insertEmoji, useComposeSend, useMediaUploads } from './ComposeParts';
import { buildComposeEvent, buildRepost } from './build';
import { currentHints, localToUnix } from './hints';
import { PollEditor } from './PollEditor';
import { ResizableDialog } from './ResizableDialog';
import { addScheduledPost, clearDraft, restorableDraft, saveDraft } from './store';
import { useMentions } from './useMentions';
import { useUndoableText } from './useUndoableText';
import { emptyPollDraft, type EventTemplate, type PollDraft, type UploadedMedia } from './types';

export interface ComposeDialogProps {
  open: boolean;
  onClose: () => void;
  replyTo?: NostrEvent | null;
  quotedEvent?: NostrEvent | null;
  repostEvent?: NostrEvent | null;
  onPublished?: (event: NostrEvent) => void;
  onRepostWithComment?: (event: NostrEvent) => void;
  onOpenEmojiSets?: () => void;
}

export const ANON_CONFIRM_TEXT =
  'It will be signed by a throwaway key, not your account. This keeps most readers from knowing who posted — but it is not true anonymity when it matters: the relays it is sent to, and your network provider, still see your IP and could link it back to you. Avoid content that identifies you.';
const ANON_BANNER =
  '🕶 Posting anonymously — signed by a throwaway key, not your account. It keeps most readers from knowing who posted, but it is not true anonymity: the relays this note is sent to (and your network provider) still see your IP. Avoid content that identifies you.';
const ANON_TITLE =
  "Post anonymously — signed by a throwaway key, not your account. Keeps most readers from knowing who posted, but not true anonymity: the relays it's sent to still see your IP.";
const SCHEDULE_NOTE =
  'Local only: it posts when Sorvalines is next open at or after this time. If the app is closed then, it goes out on the next launch. Scheduled notes live in this device\'s app data — clearing site data/app data, or logging out, removes them and they will NOT be posted.';


export function ComposeDialog(props: ComposeDialogProps) {
  if (props.repostEvent) return <RepostDialog {...props} repostEvent={props.repostEvent} />;
  return <ComposeEditor {...props} />;
}
export default ComposeDialog;

function ComposeEditor({ open, onClose, replyTo, quotedEvent, onPublished, onOpenEmojiSets }: ComposeDialogProps) {
  const { user } = useNostr();
  const me = user?.pubkey ?? '';
  const text = useUndoableText('');
  const field = useRef<HTMLTextAreaElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const mentions = useMentions(text.value, text.setValue, field);
  const { send, needsConfirm } = useComposeSend();
  const [title, setTitle] = useState('');
  const [isLongForm, setLongForm] = useState(false);
  const [media, setMedia] = useState<UploadedMedia[]>([]);
  const [emojiTags, setEmojiTags] = useState<string[][]>([]);
  const [anon, setAnon] = useState(false);
  const [poll, setPoll] = useState<PollDraft | null>(null);
  const [preview, setPreview] = useState<EventTemplate | null>(null);
  const [busy, setBusy] = useState(false);
  const { uploading, onFiles } = useMediaUploads((m) => setMedia((ms) => [...ms, m]));
  const [draftBanner, setDraftBanner] = useState(false);
  const [askDiscard, setAskDiscard] = useState(false);
  const [askAnon, setAskAnon] = useState(false);
  const [scheduleAt, setScheduleAt] = useState('');
  const touched = useRef(false);
  const isNew = !replyTo && !quotedEvent;

  // Opening: reset the poll editor and restore or clear the draft.
  useEffect(() => {
    if (!open) return;
    setPoll(null);
    setPreview(null);
    touched.current = false;
    const d = me ? restorableDraft(me, replyTo, quotedEvent) : null;
    text.reset(d?.content ?? '');
    setTitle(d?.title ?? '');
    setLongForm(d?.isLongForm ?? false);
    setMedia(d?.images ?? []);
    setEmojiTags(d?.customEmojiTags ?? []);
    setDraftBanner(!!d);
    mentions.setLinks([]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // The draft: saved 400 ms after the last change once text or media were non-empty in this opening.
  useEffect(() => {
    if (!open || !me) return;
    if (text.value.trim() || media.length) touched.current = true;
    if (!touched.current) return;
    const timer = setTimeout(() => {
      const active = idbGetSync(ACTIVE_USER_KEY);
      if (active && active !== me) return;
      saveDraft({
        content: text.value,
        title,
        isLongForm,
        images: media,
        customEmojiTags: emojiTags,
        replyTo: replyTo ?? null,
        quotedEvent: quotedEvent ?? null,
        savedAt: Date.now(),
        ownerPubkey: me,
      });
    }, 400);
    return () => clearTimeout(timer);
  }, [open, me, text.value, title, isLongForm, media, emojiTags, replyTo, quotedEvent]);

  const build = () =>
    buildComposeEvent({
      content: text.value,
      title,
      isLongForm: isNew && isLongForm,
      media,
      emojiTags,
      links: mentions.links,
      replyTo: replyTo ?? null,
      quoted: quotedEvent ?? null,
      poll: isNew ? poll : null,
      pollEndsAt: poll ? localToUnix(poll.endsAt) : null,
      userPubkey: me,
      hints: currentHints(),
      now: Date.now(),
    });

  const onPreview = () => {
    const r = build();
    if (!r.ok) {
      if (r.error) toast({ title: r.error, variant: 'destructive' });
      return;
    }
    setPreview(r.template);
  };

  const what = replyTo ? 'reply' : quotedEvent ? 'quote' : 'note';
  const outerHandlers = useKindHandlers();
  const previewHandlers = useMemo(() => ({ ...outerHandlers, renderPoll }), [outerHandlers]);

  const doPublish = async () => {
    if (!preview) return;
    setBusy(true);
    try {
      const signed = await send(preview, anon);
      toast({ title: anon ? 'Posted anonymously' : replyTo ? 'Reply posted' : quotedEvent ? 'Quote posted' : 'Note posted', duration: 4_000 });
      clearDraft();
      onPublished?.(signed);
      onClose();
    } catch (err) {
      toast({ title: 'Failed to post', description: errorText(err), variant: 'destructive' });
      setPreview(null);
    } finally {
      setBusy(false);
    }
  };

  const onConfirm = () => {
    if (needsConfirm(anon)) setAskAnon(true);
    else void doPublish();
  };

  const onSchedule = () => {
    const at = localToUnix(scheduleAt);
    if (!at) return;
    const r = build();
    if (!r.ok) {
      if (r.error) toast({ title: r.error, variant: 'destructive' });
      return;
    }
    addScheduledPost(me, r.template, at);
    clearDraft();
    toast({ title: 'Note scheduled', description: 'It will post the next time Sorvalines is open at or after the scheduled time.', duration: 5_000 });
    onClose();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (mentions.onKeyDown(e)) return;
    if (text.onKeyDown(e)) return;
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      e.preventDefault();
      onPreview();
    }
  };

  const placeholder = poll
    ? 'Ask a question…'
    : replyTo
      ? 'Write your reply...  (@ to mention someone)'
      : isLongForm
        ? 'Write your article...'
        : 'What\'s happening?  (@ to mention someone)';
  const dialogTitle = replyTo ? 'Reply' : quotedEvent ? 'Quote' : isLongForm ? 'New Article' : 'New Post';
  const previewEvent = useMemo<NostrEvent | null>(
    () =>
      preview
        ? { ...preview, id: '0'.repeat(64), sig: '', pubkey: me || '0'.repeat(64), created_at: Math.floor(Date.now() / 1000), tags: preview.tags, content: preview.content }
        : null,
    [preview, me],
  );

  return (
    <ResizableDialog
      open={open}
      onClose={onClose}
      title={preview ? 'Preview' : dialogTitle}
      description={preview ? 'Preview your note before posting' : dialogTitle}
      storageKey={STORAGE_KEYS.COMPOSE_DIALOG_GEOMETRY}
      defaultSize={(w) => ({ w: Math.round(w.w * 0.5), h: Math.round(w.h * 0.65) })}
      minSize={{ w: 350, h: 280 }}
    >
      {preview && previewEvent ? (
        <div className="grid gap-3 p-4" data-testid="compose-preview">
          <p className="text-sm text-muted">Preview your note before posting</p>
          <p className="text-sm">
            This is how your {what} will appear. Nothing is posted until you confirm.
          </p>
          {replyTo && (
            <div className="rounded border border-border p-2 text-xs text-muted">
              <KindBody event={replyTo} pollStatic />
            </div>
          )}
          <div className="rounded-lg border border-border p-3">
            <KindHandlersContext.Provider value={previewHandlers}>
              <KindBody event={previewEvent} forceExpand pollStatic />
            </KindHandlersContext.Provider>
          </div>
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => setPreview(null)} disabled={busy}>
              Back to edit
            </Button>
            <Button onClick={onConfirm} disabled={busy}>
              {busy && <Loader2 className="size-4 animate-spin" />}
              {anon ? 'Confirm anonymous post' : replyTo ? 'Confirm reply' : 'Confirm post'}
            </Button>
          </div>
        </div>
      ) : (
        <div className="grid gap-3 p-4">
          {draftBanner && (
            <div className="flex items-center gap-2 rounded border border-border bg-surface px-3 py-2 text-sm">
              <span>Draft restored — your unsent {replyTo ? 'reply' : 'note'} was saved.</span>
              <Button size="sm" variant="ghost" className="ml-auto" onClick={() => setAskDiscard(true)}>
                Discard
              </Button>
            </div>
          )}
          {anon && <p className="rounded border border-border bg-surface px-3 py-2 text-xs">{ANON_BANNER}</p>}
          {isNew && !poll && (
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" checked={isLongForm} onChange={(e) => setLongForm(e.target.checked)} />
              Long-form article
            </label>
          )}
          {isNew && isLongForm && !poll && (
            <TextInput placeholder="Article title..." value={title} onChange={(e) => setTitle(e.target.value)} />
          )}
          {quotedEvent && (
            <div className="rounded border border-border p-2 text-xs text-muted">
              <KindBody event={quotedEvent} pollStatic />
            </div>
          )}
          <div className="relative" ref={frame}>
            <textarea
              ref={field}
              aria-label={dialogTitle}
              autoFocus
              className="w-full resize-y rounded-md border border-border bg-background p-3 text-sm focus-visible:outline-2 focus-visible:outline-ring"
              style={{ minHeight: Math.min(window.innerHeight * 0.5, 360) }}
              placeholder={placeholder}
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
          {poll && <PollEditor value={poll} onChange={setPoll} me={me} />}
          {media.length > 0 && (
            <div className="flex flex-wrap gap-2">
              {media.map((m) => (
                <div key={m.url} className="relative">
                  {m.mime?.startsWith('video/') ? (
                    <video src={m.url} className="size-20 rounded object-cover" muted />
                  ) : (
                    <img src={m.url} alt="" className="size-20 rounded object-cover" />
                  )}
                  <button
                    type="button"
                    aria-label="Remove image"
                    title="Remove image"
                    className="absolute right-0.5 top-0.5 rounded bg-black/60 px-1 text-xs text-white"
                    onClick={() => setMedia((ms) => ms.filter((x) => x.url !== m.url))}
                  >
                    ×
                  </button>
                </div>
              ))}
            </div>
          )}
          <div className="flex flex-wrap items-center gap-1">
            <ComposeTools
              text={text}
              uploading={uploading}
              onFiles={(e) => void onFiles(e)}
              onEmoji={(pick) => insertEmoji(pick, text, field, setEmojiTags)}
              onOpenEmojiSets={onOpenEmojiSets}
            />
            {isNew && (
              <Button size="icon" variant={poll ? 'secondary' : 'ghost'} title="Create a poll" aria-label="Poll" onClick={() => setPoll((p) => (p ? null : emptyPollDraft(me)))}>
                <BarChart3 className="size-4" />
              </Button>
            )}
            <Popover.Root>
              <Popover.Trigger asChild>
                <Button size="icon" variant="ghost" title="Schedule for later" aria-label="Schedule for later">
                  <Clock className="size-4" />
                </Button>
              </Popover.Trigger>
              <Popover.Portal>
                <Popover.Content className="z-[70] grid w-80 gap-2 rounded-md border border-border bg-background p-3 text-sm shadow-lg">
                  <strong>Schedule this note</strong>
                  <input type="datetime-local" className="rounded border border-border bg-background p-1" value={scheduleAt} onChange={(e) => setScheduleAt(e.target.value)} />
                  <p className="text-xs text-muted">{SCHEDULE_NOTE}</p>
                  <Button size="sm" disabled={!scheduleAt} onClick={onSchedule}>
                    Schedule
                  </Button>
                </Popover.Content>
              </Popover.Portal>
            </Popover.Root>
            <Button size="sm" variant={anon ? 'secondary' : 'ghost'} title={ANON_TITLE} onClick={() => setAnon((a) => !a)}>
              {anon ? '🕶 Anonymous ✓' : '🕶 Anonymous'}
            </Button>
            <span className="ml-auto text-xs text-muted" aria-label="Character count">
              {[...text.value].length}
            </span>
            <Button onClick={onPreview}>Preview</Button>
          </div>
        </div>
      )}
      <AnonConfirm
        open={askDiscard}
        title="Discard draft?"
        text="This throws away the saved draft for good — there's no way to get it back. (Just closing keeps it; it'll be here when you come back.)"
        cancel="Keep it"
        confirm="Discard"
        onCancel={() => setAskDiscard(false)}
        onConfirm={() => {
          setAskDiscard(false);
          clearDraft();
          setDraftBanner(false);
          touched.current = false;
          text.reset('');
          setTitle('');
          setMedia([]);
          setEmojiTags([]);
        }}
      />
      <AnonConfirm
        open={askAnon}
        title="Post ANONYMOUSLY?"
        text={ANON_CONFIRM_TEXT}
        confirm="Post anonymously"
        onCancel={() => setAskAnon(false)}
        onConfirm={() => {
          setAskAnon(false);
          void doPublish();
        }}
      />
    </ResizableDialog>
  );
}

function RepostDialog({ open, onClose, repostEvent, onRepostWithComment, onPublished }: ComposeDialogProps & { repostEvent: NostrEvent }) {
  const { publish } = useNostr();
  const [withComment, setWithComment] = useState(false);
  const [busy, setBusy] = useState(false);
  const text = repostEvent.content.length > 300 ? `${repostEvent.content.slice(0, 300)}...` : repostEvent.content;
  const onRepost = async () => {
    if (withComment && onRepostWithComment) {
      onRepostWithComment(repostEvent);
      onClose();
      return;
    }
    setBusy(true);
    try {
      const signed = await publish(buildRepost(repostEvent, currentHints()));
      // The card counts it and marks its button at once, before the relays hand it back.
      addOwnRepost(repostEvent.id, signed);
      toast({ title: 'Reposted', duration: 3_000 });
      onPublished?.(signed);
      onClose();
    } catch (err) {
      toast({ title: 'Failed to repost', description: errorText(err), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <AlertDialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-50 grid w-[min(92vw,480px)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl">
          <AlertDialog.Title className="font-semibold">Repost</AlertDialog.Title>
          <AlertDialog.Description className="text-sm text-muted">Repost this note to your followers</AlertDialog.Description>
          <div className="rounded border border-border p-2 text-sm">
            <div className="text-xs font-medium" data-repost-author="">
              <AuthorName pubkey={repostEvent.pubkey} />
            </div>
            <p className="whitespace-pre-wrap break-words">{text}</p>
          </div>
          {onRepostWithComment && (
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" checked={withComment} onChange={(e) => setWithComment(e.target.checked)} />
              Add a comment
            </label>
          )}
          <div className="flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="outline">Cancel</Button>
            </AlertDialog.Cancel>
            <Button disabled={busy} onClick={() => void onRepost()}>
              {withComment && onRepostWithComment ? 'Write comment & repost' : 'Repost'}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
