// The board editor dialog: name, source scope, people, relays, content-type
// chips, kinds, hashtags with their mode, feeds, quick-fill from people lists
// and the follows picker; and the confirmations that remove a board or tab.
import type { NostrEvent } from '@nostrify/types';
import { useQuery } from '@tanstack/react-query';
import { AlertDialog, Dialog } from 'radix-ui';
import { useEffect, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import { toast } from '../ui/notices';
import { ResizableDialog } from '../compose';
import { RSS_PROXY } from '../notes';
import { useAuthor, useNostr } from '../relay';
import type { RelayPool } from '../relay';
import { pseudonym } from '../cards';
import { mergeFollowedPeople, useFollowedPeople, useFollows } from '../social';
import type { FollowedPerson } from '../social';
import { Button, TextInput, X, cn } from '../ui/input';
import { CONTENT_CHIPS, SCOPE_CHOICES, chipOn, clearChips, editorFromBoard, emptyEditor, saveBoard, submitEditor, toggleChip } from './editor';
import type { EditorState } from './editor';
import {
  RELAY_NOT_RESPONDING,
  RSS_UNREACHABLE,
  addHashtagField,
  addKindField,
  addPeopleField,
  addRelayField,
  addRssField,
  editorBadges,
  privateMembers,
  probeVerdict,
  readPeopleLists,
  relayPingLog,
  removeBadge,
  selectAllState,
} from './editorFields';
import type { Badge, FieldResult, PeopleList } from './editorFields';
import type { Board } from './record';
import { shortNpub } from './tabs';

const PING_MS = 5_000;
const PROBE_MS = 8_000;
const LISTS_MS = 8_000;
const LISTS_FRESH_MS = 5 * 60_000;

/** A relay passes when it completes a query for one kind-1 note (an empty answer counts) in time. */
export async function pingRelay(pool: Pick<RelayPool, 'relay'>, url: string): Promise<boolean> {
  try {
    for await (const m of pool.relay(url).req([{ kinds: [1], limit: 1 }], { signal: AbortSignal.timeout(PING_MS) })) {
      if (m[0] === 'EOSE') return true;
      if (m[0] === 'CLOSED') return false;
    }
  } catch {
    return false;
  }
  return false;
}

/** Tries a feed through the feed proxy; answers the warning to show, or null. */
export async function probeFeed(url: string, fetcher: typeof fetch = fetch): Promise<string | null> {
  try {
    const res = await fetcher(`${RSS_PROXY}?url=${encodeURIComponent(url)}&max=1`, { signal: AbortSignal.timeout(PROBE_MS) });
    return probeVerdict(await res.json());
  } catch {
    return RSS_UNREACHABLE;
  }
}

function usePeopleLists(enabled: boolean): { lists: PeopleList[]; loading: boolean } {
  const { pool, user } = useNostr();
  const pubkey = user?.pubkey ?? null;
  const q = useQuery({
    queryKey: ['people-lists', pubkey],
    enabled: enabled && !!pubkey,
    staleTime: LISTS_FRESH_MS,
    queryFn: async () => {
      const events = await pool.query([{ kinds: [30000], authors: [pubkey as string], limit: 100 }], { signal: AbortSignal.timeout(LISTS_MS) });
      const privates = new Map<string, string[]>();
      const nip44 = user?.signer.nip44;
      if (nip44) {
        for (const e of events as NostrEvent[]) {
          if (!e.content) continue;
          try {
            privates.set(e.id, privateMembers(await nip44.decrypt(pubkey as string, e.content)));
          } catch {
            // a private part that does not decrypt adds nobody
          }
        }
      }
      return readPeopleLists(events as NostrEvent[], privates);
    },
  });
  return { lists: q.data ?? [], loading: q.isLoading };
}

function PersonLabel({ pubkey }: { pubkey: string }) {
  const meta = useAuthor(pubkey).data?.metadata;
  return <>{meta?.display_name || meta?.name || shortNpub(pubkey)}</>;
}

function BadgeChip({ badge, onRemove }: { badge: Badge; onRemove: () => void }) {
  const label = badge.type === 'person' ? <PersonLabel pubkey={badge.value} /> : badge.label;
  return (
    <span className="inline-flex max-w-full items-center gap-1 rounded-full border border-border bg-surface-2 py-0.5 pl-2 pr-1 text-xs" data-badge={badge.type}>
      <span className="truncate">{label}</span>
      <button type="button" className="rounded-full p-0.5 text-muted hover:bg-surface hover:text-foreground" aria-label="Remove" onClick={onRemove}>
        <X className="size-3" />
      </button>
    </span>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="grid gap-1">
      <span className="text-xs font-medium text-muted">{label}</span>
      {children}
      {hint && <span className="text-xs text-muted">{hint}</span>}
    </div>
  );
}

/** A text field with an "Add" button that runs on Enter too. */
function AddField(props: { placeholder: string; value: string; onChange: (v: string) => void; onAdd: () => void; name: string; inputMode?: 'numeric' }) {
  return (
    <div className="flex gap-2">
      <TextInput
        name={props.name}
        placeholder={props.placeholder}
        value={props.value}
        inputMode={props.inputMode}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            props.onAdd();
          }
        }}
      />
      <Button type="button" variant="outline" onClick={props.onAdd}>
        Add
      </Button>
    </div>
  );
}

function HelpDialog() {
  return (
    <Dialog.Root>
      <Dialog.Trigger asChild>
        <Button type="button" variant="ghost" size="sm" aria-label="Help: adding sources">
          ?
        </Button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid w-[min(92vw,28rem)] -translate-x-1/2 -translate-y-1/2 gap-2 rounded-lg border border-border bg-background p-4 text-sm shadow-xl">
          <Dialog.Title className="font-semibold">Adding Sources to a Sorvaline</Dialog.Title>
          <Dialog.Description asChild>
            <div className="grid gap-2 text-muted">
              <p>A sorvaline reads from one source: people you pick, everyone you follow, or chosen relays (everything they carry, unfiltered).</p>
              <p>Content types narrow it to the kinds of notes you want, such as posts, images or articles; type a kind number for anything else.</p>
              <p>Hashtags mix in notes from the whole network (additive) or keep only the notes that carry them (subtractive). RSS feeds add their items as cards.</p>
            </div>
          </Dialog.Description>
          <Dialog.Close asChild>
            <Button type="button" variant="outline" className="justify-self-end">
              Close
            </Button>
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function FollowsPicker({ state, setState }: { state: EditorState; setState: (f: (s: EditorState) => EditorState) => void }) {
  const { contacts } = useFollows();
  const [offset, setOffset] = useState(0);
  const page = useFollowedPeople(offset, pseudonym);
  const [people, setPeople] = useState<FollowedPerson[]>([]);
  useEffect(() => {
    if (page.people.length) setPeople((list) => mergeFollowedPeople(list, page.people));
  }, [page.people]);
  const shown = people.map((p) => p.pubkey);
  const all = selectAllState(shown, state.pubkeys);
  const toggle = (k: string, on: boolean) =>
    setState((s) => ({ ...s, pubkeys: on ? (s.pubkeys.includes(k) ? s.pubkeys : [...s.pubkeys, k]) : s.pubkeys.filter((p) => p !== k) }));
  if (contacts && contacts.length === 0) return <p className="text-xs text-muted">No follows found.</p>;
  if (!people.length) return <p className="text-xs text-muted">{page.isLoading || !contacts ? 'Loading…' : 'No follows found.'}</p>;
  return (
    <div className="grid gap-1" data-follows-picker="">
      <label className="flex items-center gap-2 text-xs font-medium">
        <input
          type="checkbox"
          checked={all === true}
          ref={(el) => {
            if (el) el.indeterminate = all === 'indeterminate';
          }}
          onChange={() =>
            setState((s) =>
              all === true ? { ...s, pubkeys: s.pubkeys.filter((k) => !shown.includes(k)) } : { ...s, pubkeys: [...s.pubkeys, ...shown.filter((k) => !s.pubkeys.includes(k))] },
            )
          }
        />
        Select all
      </label>
      <div className="grid max-h-56 gap-0.5 overflow-auto rounded-md border border-border p-1">
        {people.map((p) => (
          <label key={p.pubkey} className="flex items-center gap-2 rounded px-1 py-0.5 text-xs hover:bg-surface-2">
            <input type="checkbox" checked={state.pubkeys.includes(p.pubkey)} onChange={(e) => toggle(p.pubkey, e.target.checked)} />
            <span className="truncate">{p.name}</span>
          </label>
        ))}
      </div>
      {page.hasMore && (
        <Button type="button" variant="ghost" size="sm" className="justify-self-start" onClick={() => setOffset((o) => o + 500)}>
          Load more...
        </Button>
      )}
    </div>
  );
}

export interface BoardEditorProps {
  open: boolean;
  /** The board being edited; absent for a new board. */
  board?: Board;
  boards: readonly Board[];
  onClose: () => void;
  /** The new list; `created` opens the new board. */
  onSave: (boards: Board[], board: Board, created: boolean) => void;
}

export function BoardEditor({ open, board, boards, onClose, onSave }: BoardEditorProps) {
  const { pool } = useNostr();
  const [state, setStateRaw] = useState<EditorState>(() => (board ? editorFromBoard(board) : emptyEditor()));
  const [inputs, setInputs] = useState({ relay: '', hashtag: '', rss: '', kind: '' });
  const setState = (f: (s: EditorState) => EditorState) => setStateRaw(f);
  useEffect(() => {
    if (!open) return;
    setStateRaw(board ? editorFromBoard(board) : emptyEditor());
    setInputs({ relay: '', hashtag: '', rss: '', kind: '' });
    // Opening only: the board is loaded once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, board?.id]);
  const lists = usePeopleLists(open && state.scope === 'some-follows');
  const badges = useMemo(() => editorBadges(state), [state]);

  const apply = (r: FieldResult, clear?: keyof typeof inputs) => {
    if (r.error) {
      toast({ title: r.error, variant: 'destructive', duration: 4_000 });
      return;
    }
    setStateRaw(r.state);
    if (clear) setInputs((i) => ({ ...i, [clear]: '' }));
    if (r.notice) toast({ title: r.notice, duration: 3_000 });
    if (r.ping) {
      const url = r.ping;
      void pingRelay(pool, url).then((ok) => {
        if (ok) return;
        toast({ title: RELAY_NOT_RESPONDING, variant: 'destructive', duration: 5_000 });
        console.warn(relayPingLog(url));
      });
    }
    if (r.probe) {
      void probeFeed(r.probe).then((warning) => {
        if (warning) toast({ title: warning, variant: 'destructive', duration: 6_000 });
      });
    }
  };

  const submit = () => {
    const r = submitEditor(state, boards);
    if (!r.ok) {
      toast({ title: r.error.title, description: r.error.description, variant: 'destructive', duration: 6_000 });
      return;
    }
    onSave(saveBoard(boards, r.board), r.board, r.created);
    toast(
      r.created
        ? { title: 'Sorvaline created!', description: `"${r.board.title}" has been added`, duration: 4_000 }
        : { title: 'Sorvaline updated!', description: `"${r.board.title}" has been saved`, duration: 4_000 },
    );
    onClose();
  };

  const hasKinds = state.categories.length > 0 || state.chipKinds.length > 0;
  return (
    <ResizableDialog
      open={open}
      onClose={onClose}
      title={state.editingId ? 'Edit Sorvaline' : 'New Sorvaline'}
      description="Configure sorvaline sources and filters"
      defaultSize={() => ({ w: 600, h: 700 })}
      minSize={{ w: 400, h: 350 }}
      storageKey="board-editor"
    >
      <form
        className="flex min-h-full flex-col gap-4 p-4 text-sm"
        data-board-editor=""
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <p className="-mt-1 text-xs text-muted">Configure sorvaline sources and filters</p>
        <Field label="Sorvaline Name">
          <TextInput name="title" value={state.title} autoFocus onChange={(e) => setState((s) => ({ ...s, title: e.target.value }))} />
        </Field>

        <section className="grid gap-2">
          <div className="flex items-center gap-1">
            <h3 className="text-xs font-semibold uppercase tracking-wide text-muted">Sources</h3>
            <HelpDialog />
          </div>
          <div className="grid grid-cols-3 gap-2" role="radiogroup" aria-label="Sources">
            {SCOPE_CHOICES.map((c) => (
              <button
                key={c.scope}
                type="button"
                role="radio"
                aria-checked={state.scope === c.scope}
                onClick={() => setState((s) => ({ ...s, scope: c.scope }))}
                className={cn(
                  'grid gap-0.5 rounded-md border px-2 py-1.5 text-left',
                  state.scope === c.scope ? 'border-accent bg-accent/10' : 'border-border hover:bg-surface-2',
                )}
              >
                <span className="text-sm font-medium">{c.title}</span>
                <span className="text-xs text-muted">{c.description}</span>
              </button>
            ))}
          </div>
          {state.scope === 'relays' && (
            <>
              <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs">
                <p className="font-semibold">Relay boards show ALL notes from that relay</p>
                <p className="text-muted">
                  Nothing is filtered or moderated here — this is the one global view. Some relays have no censorship, spam protection, or parental controls, so you may see anything on
                  them.
                </p>
              </div>
              <Field label="Relays" hint="Each relay is pinged when added so a typo warns right away.">
                <AddField name="relay" placeholder="wss://relay.example.com" value={inputs.relay} onChange={(v) => setInputs((i) => ({ ...i, relay: v }))} onAdd={() => apply(addRelayField(state, inputs.relay), 'relay')} />
              </Field>
            </>
          )}
          {state.scope === 'some-follows' && (
            <Field label="People" hint="Add each person below or pick from your follows.">
              <AddField
                name="people"
                placeholder="npub1…, npub1…"
                value={state.personText}
                onChange={(v) => setState((s) => ({ ...s, personText: v }))}
                onAdd={() => apply(addPeopleField(state, state.personText))}
              />
            </Field>
          )}
        </section>

        {badges.length > 0 && (
          <div className="flex flex-wrap gap-1.5" data-badges="">
            {badges.map((b) => (
              <BadgeChip key={`${b.type}:${b.value}`} badge={b} onRemove={() => setState((s) => removeBadge(s, b))} />
            ))}
          </div>
        )}

        <section className="grid gap-2">
          <div className="flex items-center justify-between">
            <h3 className="text-xs font-semibold uppercase tracking-wide text-muted">Filter by content type</h3>
            {hasKinds && (
              <Button type="button" variant="ghost" size="sm" onClick={() => setState(clearChips)}>
                Clear filter
              </Button>
            )}
          </div>
          <div className="flex flex-wrap gap-1.5">
            {CONTENT_CHIPS.map((c) => {
              const on = chipOn(state, c.select);
              return (
                <button
                  key={c.label}
                  type="button"
                  aria-pressed={on}
                  data-chip={c.label}
                  onClick={() => setState((s) => toggleChip(s, c.select))}
                  className={cn('rounded-full border px-2.5 py-0.5 text-xs', on ? 'border-accent bg-accent text-accent-foreground' : 'border-border hover:bg-surface-2')}
                >
                  {c.label}
                </button>
              );
            })}
          </div>
          <Field label="Kind number">
            <AddField name="kind" inputMode="numeric" placeholder="e.g. 30023" value={inputs.kind} onChange={(v) => setInputs((i) => ({ ...i, kind: v.replace(/\D/g, '').slice(0, 5) }))} onAdd={() => apply(addKindField(state, inputs.kind), 'kind')} />
          </Field>
        </section>

        <section className="grid gap-2">
          <h3 className="text-xs font-semibold uppercase tracking-wide text-muted">Also mix in</h3>
          <Field label="Hashtags">
            <AddField name="hashtag" placeholder="#bitcoin" value={inputs.hashtag} onChange={(v) => setInputs((i) => ({ ...i, hashtag: v }))} onAdd={() => apply(addHashtagField(state, inputs.hashtag), 'hashtag')} />
          </Field>
          {state.hashtags.length > 0 && (
            <div className="grid grid-cols-2 gap-2" role="radiogroup" aria-label="Hashtag mode">
              {(
                [
                  ['additive', 'Additive — sources + these hashtags'],
                  ['subtractive', 'Subtractive — only notes with these hashtags'],
                ] as const
              ).map(([mode, label]) => (
                <button
                  key={mode}
                  type="button"
                  role="radio"
                  aria-checked={state.hashtagMode === mode}
                  onClick={() => setState((s) => ({ ...s, hashtagMode: mode }))}
                  className={cn('rounded-md border px-2 py-1 text-left text-xs', state.hashtagMode === mode ? 'border-accent bg-accent/10' : 'border-border hover:bg-surface-2')}
                >
                  {label}
                </button>
              ))}
            </div>
          )}
          <Field label="RSS feeds">
            <AddField name="rss" placeholder="https://example.com/feed.xml" value={inputs.rss} onChange={(v) => setInputs((i) => ({ ...i, rss: v }))} onAdd={() => apply(addRssField(state, inputs.rss), 'rss')} />
          </Field>
        </section>

        {state.scope === 'some-follows' && (
          <section className="grid gap-2">
            <h3 className="text-xs font-semibold text-muted">Quick-fill from your Nostr lists:</h3>
            {lists.loading ? (
              <p className="text-xs text-muted">Loading…</p>
            ) : lists.lists.length === 0 ? (
              <p className="text-xs text-muted">No lists found — create people lists in any Nostr client to use them here</p>
            ) : (
              <div className="flex flex-wrap gap-1.5">
                {lists.lists.map((l) => (
                  <Button
                    key={l.id}
                    type="button"
                    variant="outline"
                    size="sm"
                    onClick={() => setState((s) => ({ ...s, pubkeys: [...s.pubkeys, ...l.members.filter((k) => !s.pubkeys.includes(k))] }))}
                  >
                    {l.name} ({l.members.length})
                  </Button>
                ))}
              </div>
            )}
            <h3 className="text-xs font-semibold text-muted">Select from your follows.</h3>
            <FollowsPicker state={state} setState={setState} />
          </section>
        )}

        <div className="sticky bottom-0 -mx-4 -mb-4 mt-auto flex justify-end gap-2 border-t border-border bg-background px-4 py-2">
          <Button type="button" variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit">{state.editingId ? 'Save Changes' : 'Create Sorvaline'}</Button>
        </div>
      </form>
    </ResizableDialog>
  );
}

/** "Remove sorvaline?" and the other removal confirmations. */
export function RemoveDialog(props: { open: boolean; title: string; text: string; onCancel: () => void; onConfirm: () => void }) {
  return (
    <AlertDialog.Root open={props.open} onOpenChange={(o) => !o && props.onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-50 grid w-[min(92vw,26rem)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl">
          <AlertDialog.Title className="font-semibold">{props.title}</AlertDialog.Title>
          <AlertDialog.Description className="text-sm text-muted">{props.text}</AlertDialog.Description>
          <div className="flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="outline">Cancel</Button>
            </AlertDialog.Cancel>
            <AlertDialog.Action asChild>
              <Button variant="destructive" onClick={props.onConfirm}>
                Remove
              </Button>
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

/** The text of the board removal: the title when the board still exists. */
export function removeBoardText(board: Board | undefined): string {
  return board ? `"${board.title}" will be removed. This cannot be undone.` : 'This sorvaline will be removed.';
}
