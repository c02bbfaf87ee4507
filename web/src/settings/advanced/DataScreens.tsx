// "Feed & Display", "Data & History" with its recovery dialog and the
// scheduled notes.
import { useEffect, useState } from 'react';
import { Dialog } from 'radix-ui';
import { CalendarClock, Database, ListChecks, RotateCcw, Trash2, UserCheck } from 'lucide-react';
import { getStoredTombstones, STORAGE_KEYS, useStoredValue } from '../../storage';
import { ProfileCacheStats, useNostr } from '../../relay';
import { useOptionalSavedLists } from '../../saved';
import { toast } from '../../ui/notices';
import { Button } from '../../ui/input';
import { restoreConfirmText, scheduledPreview } from '../dataActions';
import { readScheduledPosts, removeScheduledPost, retryScheduledPost, SCHEDULED_POSTS_EVENT } from '../../compose';
import { Confirm, Group, MenuEntry, ScreenHeader } from './parts';
import { errorText } from '../../bridge';

export function FeedDisplayScreen({
  onBack,
  collapseReactions,
  onToggleCollapseReactions,
  renderMarkdown,
  onToggleRenderMarkdown,
  showFeedStats,
  onToggleShowFeedStats,
}: {
  onBack: () => void;
  collapseReactions?: boolean;
  onToggleCollapseReactions?: () => void;
  renderMarkdown?: boolean;
  onToggleRenderMarkdown?: () => void;
  showFeedStats?: boolean;
  onToggleShowFeedStats?: () => void;
}) {
  const [categories, setCategories] = useStoredValue<boolean>(STORAGE_KEYS.CATEGORIES_ENABLED, false);
  const noop = () => {};
  return (
    <div>
      <ScreenHeader title="Feed & Display" subtitle="How notes look and how much the feed groups together." onBack={onBack} />
      <Group title="Notes">
        <MenuEntry title="Collapse reactions" description="Group reactions, reposts, and zaps into badges on the original note." checked={!!collapseReactions} chevron={false} onClick={onToggleCollapseReactions ?? noop} />
        <MenuEntry title="Render Markdown" description="Format bold, lists, and headings. Off shows raw text." checked={!!renderMarkdown} chevron={false} onClick={onToggleRenderMarkdown ?? noop} />
        <MenuEntry title="Feed statistics" description="Show the green coverage card above the feed." checked={!!showFeedStats} chevron={false} onClick={onToggleShowFeedStats ?? noop} />
      </Group>
      <Group title="Saved notes">
        <MenuEntry title="Saved-note categories" description="Group saved notes into NIP-51 kind-30003 categories." checked={categories} chevron={false} onClick={() => setCategories(!categories)} />
      </Group>
    </div>
  );
}

// ---------------------------------------------------------------- saved-note recovery

const fmt = (n: number) => n.toLocaleString();

function RecoverDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [ignore, setIgnore] = useState(false);
  const [running, setRunning] = useState(false);
  const saved = useOptionalSavedLists();
  const tombstones = Object.keys(getStoredTombstones()[STORAGE_KEYS.BOOKMARK_IDS] ?? {}).length;
  const run = async () => {
    setRunning(true);
    try {
      if (!saved) throw new Error('Saved notes are not loaded yet.');
      const r = await saved.bookmarks.recoverBookmarks(ignore);
      if (r.published) {
        toast({
          title: `Recovered ${fmt(r.recovered)} saved notes`,
          description: `${fmt(r.fromRelays)} relay copies merged${ignore ? ` · ${fmt(r.tombstoned)} tombstones ignored` : ''}`,
        });
        onClose();
      } else {
        toast({
          title: 'Recovery could not publish',
          description:
            'Your saved notes are intact on this device, but the merged list was not accepted for publishing. Try again, or check that your signer supports NIP-44.',
          variant: 'destructive',
        });
      }
    } catch (err) {
      toast({ title: 'Recovery failed', description: errorText(err), variant: 'destructive' });
    } finally {
      setRunning(false);
    }
  };
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && !running && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-[60] bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-[61] grid w-[min(92vw,400px)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl text-sm">
          <Dialog.Title className="font-semibold">Recover saved notes</Dialog.Title>
          <Dialog.Description className="text-muted text-xs">
            Every kind-10003 bookmark list found on your relays, this device's saved notes and the legacy saved-for-later list are merged and
            republished to your write relays. Nothing is deleted.
          </Dialog.Description>
          <label className="flex items-start gap-2">
            <input type="checkbox" checked={ignore} disabled={running} onChange={() => setIgnore(!ignore)} />
            <span>
              Ignore tombstones (recover everything)
              <span className="block text-xs text-muted">
                {fmt(tombstones)} removed item{tombstones === 1 ? '' : 's'} would come back.
              </span>
            </span>
          </label>
          <div className="flex justify-end gap-2">
            <Button variant="outline" disabled={running} onClick={onClose}>
              Cancel
            </Button>
            <Button disabled={running} onClick={() => void run()}>
              {running ? 'Recovering…' : 'Recover & republish'}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

type Asking = null | 'restore' | 'restore-own' | 'profile-cache' | 'clear-fetched';

export function DataScreen({
  onBack,
  openScheduled,
  dismissedCount = 0,
  onClearDismissed,
  onRestoreOwnDismissed,
  onOpenProfileCache,
  openProfileCacheScreen,
  onClearFetchedNotes,
  closeDialog,
}: {
  onBack: () => void;
  openScheduled: () => void;
  dismissedCount?: number;
  onClearDismissed?: () => void;
  onRestoreOwnDismissed?: () => void;
  onOpenProfileCache?: () => void;
  /** Opens the profile cache screen inside this dialog (when the app opens none of its own). */
  openProfileCacheScreen?: () => void;
  onClearFetchedNotes?: () => void;
  closeDialog: () => void;
}) {
  const { user } = useNostr();
  const [asking, setAsking] = useState<Asking>(null);
  const [recovering, setRecovering] = useState(false);
  const n = dismissedCount;
  const done = (fn?: () => void, close = false) => () => {
    setAsking(null);
    if (close) closeDialog();
    fn?.();
  };
  return (
    <div>
      <ScreenHeader title="Data & History" subtitle="Recover, refresh, or inspect what this account stores." onBack={onBack} />
      <Group title="History">
        {n > 0 && <MenuEntry icon={<RotateCcw />} title={`Bring back dismissed (${n})`} chevron={false} onClick={() => setAsking('restore')} />}
        {n > 0 && user && <MenuEntry icon={<UserCheck />} title="Bring back only my own notes" chevron={false} onClick={() => setAsking('restore-own')} />}
        <MenuEntry icon={<CalendarClock />} title="Scheduled notes" onClick={openScheduled} />
      </Group>
      <Group title="Saved notes">
        <MenuEntry icon={<ListChecks />} title="Recover saved notes" chevron={false} onClick={() => setRecovering(true)} />
      </Group>
      <Group title="Maintenance">
        <MenuEntry icon={<Database />} title="Profile Cache" chevron={false} onClick={() => setAsking('profile-cache')} />
        <MenuEntry icon={<Trash2 />} title="Clear all fetched notes" chevron={false} onClick={() => setAsking('clear-fetched')} />
      </Group>
      <Confirm open={asking === 'restore'} title="Bring back dismissed notes?" description={restoreConfirmText(n)} action="Restore notes" onCancel={() => setAsking(null)} onConfirm={done(onClearDismissed)} />
      <Confirm open={asking === 'restore-own'} title="Bring back only your own notes?" action="Restore my notes" onCancel={() => setAsking(null)} onConfirm={done(onRestoreOwnDismissed)} />
      <Confirm open={asking === 'profile-cache'} title="Open Profile Cache?" action="Open" onCancel={() => setAsking(null)} onConfirm={onOpenProfileCache ? done(onOpenProfileCache, true) : done(openProfileCacheScreen)} />
      <Confirm open={asking === 'clear-fetched'} title="Clear all fetched notes?" action="Clear fetched notes" onCancel={() => setAsking(null)} onConfirm={done(onClearFetchedNotes, true)} />
      <RecoverDialog open={recovering} onClose={() => setRecovering(false)} />
    </div>
  );
}


export function ScheduledScreen({ onBack }: { onBack: () => void }) {
  const { user } = useNostr();
  const [posts, setPosts] = useState(() => readScheduledPosts());
  useEffect(() => {
    const on = () => setPosts(readScheduledPosts());
    window.addEventListener(SCHEDULED_POSTS_EVENT, on);
    return () => window.removeEventListener(SCHEDULED_POSTS_EVENT, on);
  }, []);
  const mine = posts.filter((p) => !user || p.authorPubkey === user.pubkey);
  return (
    <div className="grid gap-3 text-sm">
      <ScreenHeader title="Scheduled notes" onBack={onBack} />
      <p className="text-xs text-muted">
        This device publishes scheduled notes when Sorvalines is next open at or after their time. There is no server-side scheduler: clearing app
        data or logging out deletes the queue.
      </p>
      {mine.length === 0 ? (
        <p className="text-muted">No scheduled notes.</p>
      ) : (
        <ul className="grid divide-y divide-border rounded-lg border border-border">
          {mine.map((p) => (
            <li key={p.id} className="flex items-center gap-2 px-3 py-2">
              <span className="grid min-w-0 flex-1">
                <span className="truncate">{scheduledPreview(p.content)}</span>
                <span className="text-xs text-muted">{new Date(p.publishAt * 1000).toLocaleString()}</span>
                {p.failedAt !== undefined && <span className="text-xs text-red-600">Failed: {p.error ?? 'unknown error'}</span>}
              </span>
              {p.failedAt !== undefined && (
                <Button size="sm" variant="outline" onClick={() => retryScheduledPost(p.id)}>
                  Retry
                </Button>
              )}
              <Button size="sm" variant="outline" onClick={() => removeScheduledPost(p.id)}>
                Cancel
              </Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function ProfileCacheScreen({ onBack }: { onBack: () => void }) {
  return (
    <div className="grid gap-3">
      <ScreenHeader title="Profile Cache" onBack={onBack} />
      <ProfileCacheStats Confirm={Confirm} />
    </div>
  );
}
