// The Saved tab's dialogs: privacy of the list and of each category (with a
// confirmation), choosing the categories of a note, deleting a category,
// and pinning a note to the user's board.
import { AlertDialog, Dialog } from 'radix-ui';
import { useState } from 'react';
import type { ReactNode } from 'react';
import type { NostrEvent } from '@nostrify/types';
import { toast } from '../ui/notices';
import { Button, TextInput } from '../ui/input';
import type { Category, CategoryStore } from './categories';
import {
  DELETE_CATEGORY_DESCRIPTION,
  PRIVACY_INTRO,
  PRIVACY_PERMANENT,
  PRIVACY_TITLE,
  categoryCountText,
  deleteCategoryTitle,
  pinToBoardAction,
  pinToBoardTitle,
  plural,
  privacyConfirm,
} from './texts';

const contentClass =
  'fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-full max-w-md -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg border border-border bg-surface p-5 text-sm shadow-xl';

function Shell({ open, onOpenChange, title, description, children }: { open: boolean; onOpenChange: (o: boolean) => void; title: string; description?: string; children: ReactNode }) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content className={contentClass} aria-describedby={description ? undefined : undefined}>
          <Dialog.Title className="text-base font-semibold">{title}</Dialog.Title>
          {description && <Dialog.Description className="text-muted">{description}</Dialog.Description>}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export interface ConfirmState {
  title: string;
  lines: string[];
  action: string;
  destructive?: boolean;
  run: () => void;
}

export function ConfirmDialog({ confirm, onClose }: { confirm: ConfirmState | null; onClose: () => void }) {
  return (
    <AlertDialog.Root open={confirm !== null} onOpenChange={(o) => !o && onClose()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-[60] bg-black/40" />
        <AlertDialog.Content className={contentClass.replace('z-50', 'z-[70]')}>
          <AlertDialog.Title className="text-base font-semibold">{confirm?.title}</AlertDialog.Title>
          <AlertDialog.Description asChild>
            <div className="grid gap-2">{confirm?.lines.map((l) => <p key={l}>{l}</p>)}</div>
          </AlertDialog.Description>
          <div className="flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="outline">Cancel</Button>
            </AlertDialog.Cancel>
            <AlertDialog.Action asChild>
              <Button variant={confirm?.destructive ? 'destructive' : 'default'} onClick={() => confirm?.run()}>
                {confirm?.action}
              </Button>
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

export function deleteConfirm(c: Category, store: CategoryStore, after?: () => void): ConfirmState {
  return {
    title: deleteCategoryTitle(c.title),
    lines: [DELETE_CATEGORY_DESCRIPTION],
    action: 'Delete category',
    destructive: true,
    run: () => {
      void store.deleteSet(c.d);
      after?.();
    },
  };
}

export function PrivacyDialog({
  open,
  onOpenChange,
  listPublic,
  uncategorized,
  categories,
  store,
  setListPublic,
}: {
  open: boolean;
  onOpenChange: (o: boolean) => void;
  listPublic: boolean;
  uncategorized: number;
  categories: readonly Category[];
  store: CategoryStore;
  setListPublic: (value: boolean) => Promise<boolean>;
}) {
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  const askList = () => {
    const c = privacyConfirm(!listPublic);
    setConfirm({
      ...c,
      run: () => {
        void setListPublic(!listPublic).then((ok) => {
          if (!ok) toast({ title: 'Could not change list privacy', variant: 'destructive' });
        });
      },
    });
  };
  const askCategory = (cat: Category) => {
    const c = privacyConfirm(!cat.public, cat.title);
    setConfirm({
      ...c,
      run: () => {
        void store.setSetPublic(cat.d, !cat.public).then((r) => {
          if (!r.ok) toast({ title: 'Could not change category privacy', description: r.reason, variant: 'destructive' });
        });
      },
    });
  };
  return (
    <>
      <Shell open={open} onOpenChange={onOpenChange} title={PRIVACY_TITLE} description={PRIVACY_INTRO}>
        <ul className="grid gap-2" data-privacy-rows="">
          <li className="flex items-center justify-between gap-2 rounded border border-border p-2">
            <span>
              <span className="font-medium">Saved list</span>
              <span className="block text-xs text-muted">Uncategorized notes · {uncategorized}</span>
            </span>
            <Button size="sm" variant="outline" onClick={askList}>
              {listPublic ? 'Public' : 'Private'}
            </Button>
          </li>
          {categories.map((c) => (
            <li key={c.d} className="flex items-center justify-between gap-2 rounded border border-border p-2">
              <span className="min-w-0">
                <span className="block truncate font-medium">{c.title}</span>
                <span className="block text-xs text-muted">{categoryCountText(c.itemIds.length)}</span>
              </span>
              <span className="flex gap-1">
                <Button size="sm" variant="outline" onClick={() => askCategory(c)}>
                  {c.public ? 'Public' : 'Private'}
                </Button>
                <Button size="sm" variant="ghost" onClick={() => setConfirm(deleteConfirm(c, store))}>
                  Delete {c.title}
                </Button>
              </span>
            </li>
          ))}
        </ul>
        <p className="text-xs text-muted">{PRIVACY_PERMANENT}</p>
      </Shell>
      <ConfirmDialog confirm={confirm} onClose={() => setConfirm(null)} />
    </>
  );
}

export function CategorizeDialog({ noteId, onClose, store }: { noteId: string | null; onClose: () => void; store: CategoryStore }) {
  const [name, setName] = useState('');
  return (
    <Shell open={noteId !== null} onOpenChange={(o) => !o && onClose()} title="Categorize note" description="Choose the categories this note belongs to.">
      {store.sets.length === 0 ? (
        <p className="text-muted">No categories yet — create one below.</p>
      ) : (
        <ul className="grid gap-1">
          {store.sets.map((c) => (
            <li key={c.d}>
              <label className="flex items-center gap-2">
                <input
                  type="checkbox"
                  checked={noteId !== null && c.itemIds.includes(noteId)}
                  onChange={() => noteId && void store.toggleInSet(c.d, noteId)}
                />
                <span className="flex-1 truncate">{c.title}</span>
                <span className="text-xs text-muted">{c.itemIds.length}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
      <form
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (!noteId || !name.trim()) return;
          void store.createSet(name, [noteId], false);
          setName('');
        }}
      >
        <TextInput placeholder="New category name" aria-label="New category name" value={name} onChange={(e) => setName(e.target.value)} />
        <Button type="submit" disabled={!name.trim()}>
          Create
        </Button>
      </form>
    </Shell>
  );
}

/** The card's "Pin to board" dialog: pins (or moves to the end) a note, optionally after a comment. */
export function PinToBoardDialog({
  note,
  pinned,
  onClose,
  pin,
  compose,
}: {
  note: NostrEvent | null;
  pinned: boolean;
  onClose: () => void;
  pin: (note: NostrEvent, repin: boolean) => void;
  /** Opens the composer quoting the note; `published` runs after the comment is sent. */
  compose: (note: NostrEvent, published: () => void) => void;
}) {
  const [comment, setComment] = useState(false);
  return (
    <Shell open={note !== null} onOpenChange={(o) => !o && onClose()} title={pinToBoardTitle(pinned)}>
      <blockquote className="max-h-40 overflow-hidden whitespace-pre-wrap rounded border border-border p-2 text-muted">
        {note?.content.slice(0, 300)}
      </blockquote>
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={comment} onChange={(e) => setComment(e.target.checked)} />
        Add a comment
      </label>
      <div className="flex justify-end">
        <Button
          onClick={() => {
            if (!note) return;
            if (comment) compose(note, () => pin(note, pinned));
            else pin(note, pinned);
            onClose();
          }}
        >
          {pinToBoardAction(pinned, comment)}
        </Button>
      </div>
    </Shell>
  );
}

export { plural };
