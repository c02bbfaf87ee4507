// The Saved tab: the notes saved for later (the saved list and the bookmark
// ids), optionally sorted into categories that accept dropped notes, with
// the notes relays could not give back and the privacy settings.
import { useQuery } from '@tanstack/react-query';
import type { NostrEvent } from '@nostrify/types';
import { useMemo, useState } from 'react';
import type { DragEvent } from 'react';
import { toast } from '../ui/notices';
import { NoteCard } from '../cards';
import { openCompose } from '../compose';
import { useNostr } from '../relay';
import { useReplyParents } from '../threads';
import { STORAGE_KEYS, getNotesFromMemory, useStoredValue } from '../storage';
import { Button, TextInput, cn } from '../ui/input';
import { allRelaysOf } from '../saved/io';
import { loadSavedNotes, MISSING_TIMEOUT_MS, SAVED_BATCH_TIMEOUT_MS } from '../saved/savedNotes';
import { pinToBoard, togglePinWithNotice } from '../saved/pinActions';
import { CategorizeDialog, ConfirmDialog, PinToBoardDialog, PrivacyDialog } from '../saved/SavedDialogs';
import type { ConfirmState } from '../saved/SavedDialogs';
import { useBookmarks, useCategories, useCategoriesEnabled, useDismissalVersion, usePins, useSavedLists } from '../saved/SavedProvider';
import {
  MISSING_NOTES_REST,
  REMOVED_MISSING_DESCRIPTION,
  emptyCategoryTitle,
  missingNotesLead,
  notFoundDescription,
  removeMissingConfirm,
  removedMissingTitle,
  savedHeaderCount,
} from '../saved/texts';

export const NOTE_DRAG_TYPE = 'application/x-sorvaline-note';
const HEX64 = /^[0-9a-f]{64}$/;

/** The note id a drop carries (the note type first, then plain text), or null. */
export function droppedNoteId(data: Pick<DataTransfer, 'getData'>): string | null {
  const id = (data.getData(NOTE_DRAG_TYPE) || data.getData('text/plain')).trim();
  return HEX64.test(id) ? id : null;
}

function dealColumns<T>(items: readonly T[], n: number): T[][] {
  const cols: T[][] = Array.from({ length: Math.max(1, n) }, () => []);
  items.forEach((item, i) => cols[i % cols.length]!.push(item));
  return cols;
}

export function SavedTab({ columns = 3 }: { columns?: number }) {
  const { pool, user } = useNostr();
  const { dismissals } = useSavedLists();
  useDismissalVersion(dismissals);
  const bookmarks = useBookmarks();
  const categories = useCategories();
  const pins = usePins();
  const categoriesOn = useCategoriesEnabled();
  const [listPublic, setListPublicStored] = useStoredValue<boolean | string>(STORAGE_KEYS.PUBLIC_BOOKMARKS, false);
  const isListPublic = listPublic === true || listPublic === 'true';
  const [minimized, setMinimized] = useStoredValue<string[]>(STORAGE_KEYS.SAVED_MINIMIZED_NOTES, []);
  const [selected, setSelected] = useState<string | null>(null);
  const [newName, setNewName] = useState('');
  const [privacyOpen, setPrivacyOpen] = useState(false);
  const [categorize, setCategorize] = useState<string | null>(null);
  const [pinNote, setPinNote] = useState<NostrEvent | null>(null);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  const [dragging, setDragging] = useState(false);

  const savedSet = useMemo(
    () => new Set([...dismissals.savedIds, ...bookmarks.bookmarkIds]),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [dismissals.version, bookmarks.bookmarkIds],
  );
  const pending = dismissals.pendingSavedIds;
  const wanted = useMemo(() => [...new Set([...savedSet, ...pending])].sort(), [savedSet, pending.join(',')]); // eslint-disable-line react-hooks/exhaustive-deps
  const pubkey = user?.pubkey ?? '';
  const notes = useQuery({
    queryKey: ['saved-notes', wanted.join(',')],
    enabled: wanted.length > 0,
    staleTime: 60_000,
    queryFn: () =>
      loadSavedNotes(wanted, {
        known: (ids) => {
          const want = new Set(ids);
          return getNotesFromMemory().filter((e) => want.has(e.id));
        },
        pool: (filter) => pool.query([filter], { signal: AbortSignal.timeout(SAVED_BATCH_TIMEOUT_MS) }).catch(() => []),
        relay: (url, filter) => pool.relay(url).query([filter], { signal: AbortSignal.timeout(MISSING_TIMEOUT_MS) }),
        relays: allRelaysOf(pubkey),
      }),
  });

  const category = categoriesOn && selected ? categories.sets.find((c) => c.d === selected) : undefined;
  const shown = useMemo(() => {
    const events = (notes.data?.events ?? []).filter((e) => savedSet.has(e.id) || dismissals.isPendingSavedDismissal(e.id));
    const inCategory = category ? events.filter((e) => category.itemIds.includes(e.id)) : events;
    const pinned = inCategory.filter((e) => pins.isPinned(e.id));
    return [...pinned, ...inCategory.filter((e) => !pins.isPinned(e.id))];
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [notes.data, savedSet, category, pins.pinnedIds, dismissals.version]);
  const parents = useReplyParents(shown);
  const missing = (notes.data?.missing ?? []).filter((id) => savedSet.has(id));
  const total = savedSet.size;

  const setListPublic = async (value: boolean): Promise<boolean> => {
    const ok = await bookmarks.setListPublic(value);
    setListPublicStored(ok ? value : isListPublic);
    return ok;
  };

  const acceptsDrop = (e: DragEvent) => {
    if ([...e.dataTransfer.types].some((t) => t === NOTE_DRAG_TYPE || t === 'text/plain')) {
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    }
  };
  const dropOn = (d: string | null) => (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    const id = droppedNoteId(e.dataTransfer);
    if (!id) return;
    if (d) {
      const c = categories.sets.find((x) => x.d === d);
      if (!c) return;
      void categories.addToSet(d, id).then((r) => r.ok && toast({ title: `Added to ${c.title}`, duration: 3_000 }));
    } else if (category) {
      const c = category;
      void categories.removeFromSet(c.d, id).then((r) => r.ok && toast({ title: `Removed from ${c.title}`, duration: 3_000 }));
    }
  };

  const removeMissing = () => {
    const ids = [...missing];
    for (const id of ids) {
      if (dismissals.isCollapsed(id)) dismissals.expand(id);
      bookmarks.remove(id);
    }
    setConfirmRemove(false);
    toast({ title: removedMissingTitle(ids.length), description: REMOVED_MISSING_DESCRIPTION });
  };

  const cols = dealColumns(shown, columns);
  const uncategorized = [...savedSet].filter((id) => !categories.sets.some((c) => c.itemIds.includes(id))).length;

  return (
    <section className="flex flex-col gap-3" data-saved-tab="">
      <header className="flex flex-wrap items-center gap-2 rounded-lg border border-border p-3">
        <div className="mr-auto">
          <h2 className="text-lg font-semibold">Saved for Later</h2>
          <p className="text-sm text-muted" data-saved-count="">
            {savedHeaderCount(total, missing.length)}
          </p>
        </div>
        <Button size="sm" variant="outline" onClick={() => setPrivacyOpen(true)}>
          {isListPublic ? 'Public' : 'Private'}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          title="Categories and privacy settings"
          onClick={() => window.dispatchEvent(new CustomEvent('sorvaline:open-advanced', { detail: {} }))}
        >
          Advanced Settings
        </Button>
      </header>

      {categoriesOn ? (
        <div className="grid gap-2 rounded-lg border border-border p-3 text-sm">
          <div className="flex flex-wrap gap-1" data-categories="">
            <button
              type="button"
              data-category=""
              className={cn('rounded-md border px-3 py-1', !selected ? 'border-accent bg-accent text-accent-foreground' : 'border-border', dragging && selected && 'ring-2 ring-green-600')}
              onClick={() => setSelected(null)}
              onDragOver={acceptsDrop}
              onDrop={dropOn(null)}
            >
              All
            </button>
            {categories.sets.map((c) => (
              <button
                key={c.d}
                type="button"
                data-category={c.d}
                className={cn('rounded-md border px-3 py-1', selected === c.d ? 'border-accent bg-accent text-accent-foreground' : 'border-border', dragging && 'ring-2 ring-green-600')}
                onClick={() => setSelected(c.d)}
                onDragOver={acceptsDrop}
                onDrop={dropOn(c.d)}
              >
                {c.title} <span className="text-muted">{c.itemIds.length}</span>
              </button>
            ))}
          </div>
          <form
            className="flex items-center gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              if (!newName.trim()) return;
              void categories.createSet(newName, [], false);
              setNewName('');
            }}
          >
            <span className="font-medium">New category</span>
            <TextInput className="max-w-xs" placeholder="Category name" aria-label="Category name" value={newName} onChange={(e) => setNewName(e.target.value)} />
            <Button size="sm" type="submit" disabled={!newName.trim()}>
              Add
            </Button>
          </form>
          <p className="text-xs text-muted">
            <em className="font-semibold not-italic">Category names and descriptions are always public</em> — Sorvalines can’t hide them without breaking how other Nostr clients read the list. Only the notes inside can be private.
          </p>
          <p className="text-xs text-muted">
            Drag a note by its <em className="font-semibold not-italic text-green-700">green striped corner</em> onto a category, or click that corner to choose.
          </p>
        </div>
      ) : (
        <p className="text-sm text-muted">Categories are off. Turn them on in Advanced Settings.</p>
      )}

      {notes.isError && (
        <div className="rounded-lg border border-destructive p-3 text-sm">
          <p className="font-medium">Failed to load saved notes</p>
          <p className="text-muted">Some notes may not be available on your relays.</p>
        </div>
      )}

      {missing.length > 0 && shown.length > 0 && (
        <div className="rounded-lg border border-border bg-surface p-3 text-sm" data-missing-notes="">
          <p>
            <strong>{missingNotesLead(missing.length, total)}</strong>
            {MISSING_NOTES_REST}
          </p>
          <div className="mt-2 flex flex-wrap gap-2">
            <Button size="sm" variant="outline" disabled={notes.isFetching} onClick={() => void notes.refetch()}>
              {notes.isFetching ? 'Retrying…' : 'Try again'}
            </Button>
            {confirmRemove ? (
              <Button size="sm" variant="destructive" onClick={removeMissing}>
                {removeMissingConfirm(missing.length)}
              </Button>
            ) : (
              <Button size="sm" variant="ghost" onClick={() => setConfirmRemove(true)}>
                Remove them from my saved list
              </Button>
            )}
          </div>
        </div>
      )}

      {notes.isLoading && wanted.length > 0 ? (
        <p className="text-sm text-muted" role="status">
          Loading...
        </p>
      ) : shown.length === 0 ? (
        <SavedEmpty total={total} categoryTitle={category?.title} onShowAll={() => setSelected(null)} onRetry={() => void notes.refetch()} />
      ) : (
        <div className="grid gap-3" style={{ gridTemplateColumns: `repeat(${Math.max(1, columns)}, minmax(0, 1fr))` }}>
          {cols.map((col, i) => (
            <div key={i} className="flex min-w-0 flex-col gap-3" data-column="">
              {col.map((note) =>
                dismissals.isPendingSavedDismissal(note.id) ? (
                  <div key={note.id} data-note-id={note.id} data-pending-dismissal="" className="flex items-center justify-between rounded-lg border border-dashed border-border p-3 text-sm text-muted">
                    Dismissed
                    {dismissals.canUndoDismiss(note.id) && (
                      <Button size="sm" variant="outline" onClick={() => dismissals.undoDismiss(note.id)}>
                        Undo
                      </Button>
                    )}
                  </div>
                ) : (
                  <div key={note.id} data-note-id={note.id} data-saved-note="">
                    <NoteCard
                      note={note}
                      parentNote={parents.get(note.id)}
                      isOnSavedForLaterPage
                      isMinimized={minimized.includes(note.id)}
                      onMinimize={() => setMinimized([...minimized.filter((x) => x !== note.id), note.id])}
                      onExpand={() => setMinimized(minimized.filter((x) => x !== note.id))}
                      onDismiss={() => dismissals.dismissFromSaved(note.id)}
                      isPinned={pins.isPinned(note.id)}
                      showPinButton
                      onPinClick={() => void togglePinWithNotice(pins, note.id)}
                      onPinToBoard={() => setPinNote(note)}
                      showCategoryHandle={categoriesOn}
                      onCategorize={() => setCategorize(note.id)}
                      onCategoryDragStart={() => setDragging(true)}
                      onCategoryDragEnd={() => setDragging(false)}
                    />
                  </div>
                ),
              )}
            </div>
          ))}
        </div>
      )}

      <PrivacyDialog
        open={privacyOpen}
        onOpenChange={setPrivacyOpen}
        listPublic={isListPublic}
        uncategorized={uncategorized}
        categories={categoriesOn ? categories.sets : []}
        store={categories}
        setListPublic={setListPublic}
      />
      <CategorizeDialog noteId={categorize} onClose={() => setCategorize(null)} store={categories} />
      <PinToBoardDialog
        note={pinNote}
        pinned={pinNote ? pins.isPinned(pinNote.id) : false}
        onClose={() => setPinNote(null)}
        pin={(n, repin) => void pinToBoard(pins, n, repin)}
        compose={(n, published) => {
          openCompose({ quotedEvent: n });
          published();
        }}
      />
      <ConfirmDialog confirm={confirm} onClose={() => setConfirm(null)} />
    </section>
  );
}

function SavedEmpty({ total, categoryTitle, onShowAll, onRetry }: { total: number; categoryTitle?: string; onShowAll: () => void; onRetry: () => void }) {
  let title = 'No saved notes';
  let hint = 'Click the minimize button (↗) on any note to save it for later. Saved notes appear here and persist across all your sorvalines.';
  let action: { label: string; run: () => void } | null = null;
  if (categoryTitle !== undefined) {
    title = emptyCategoryTitle(categoryTitle);
    hint = 'Hover a saved note and use the tag button to add it to this category.';
    action = { label: 'Show all saved notes', run: onShowAll };
  } else if (total > 0) {
    title = 'Notes not found';
    hint = notFoundDescription(total);
    action = { label: 'Try Again', run: onRetry };
  }
  return (
    <div className="rounded-lg border border-dashed border-border p-8 text-center" data-empty="">
      <p className="font-medium">{title}</p>
      <p className="text-sm text-muted">{hint}</p>
      {action && (
        <Button className="mt-3" size="sm" variant="outline" onClick={action.run}>
          {action.label}
        </Button>
      )}
    </div>
  );
}
