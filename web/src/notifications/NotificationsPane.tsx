// The Notifications and Replies tabs: header with the type filter, the
// columns of cards, the empty states and the tab's status bar.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { STORAGE_KEYS, useStoredValue } from '../storage';
import { Button, Skeleton, cn } from '../ui/input';
import { NotificationCard, type CardState } from './NotificationCard';
import { useNotificationDismissals, type NotificationDismissals } from './dismissals';
import { useNotificationList, useTargetPrefetch, useUnreadCount } from './hooks';
import {
  NOTIFICATION_TYPES,
  TYPE_NAMES,
  collapsedTitle,
  dealItems,
  notificationBarStats,
  notificationsView,
  placeholderCount,
  reactionsByTarget,
  readHiddenTypes,
  repliesView,
  showingLine,
  subjectId,
  type BarStats,
  type NotificationItem,
  type NotificationType,
} from './model';

export type NotificationTab = 'notifications' | 'replies';

export const isNotificationTab = (key: string): key is NotificationTab => key === 'notifications' || key === 'replies';

/** The two tabs of the tab row (signed-in users only), after Me. */
export function notificationTabs(pubkey: string | null): Array<{ key: NotificationTab; label: string }> {
  return pubkey
    ? [
        { key: 'notifications', label: 'Notifications' },
        { key: 'replies', label: 'Replies' },
      ]
    : [];
}

function Badge({ tab, active }: { tab: NotificationTab; active: boolean }) {
  const { count, markSeen } = useUnreadCount(tab);
  // Seen whenever the tab is chosen or active (also when a refresh finds more while it is open).
  useEffect(() => {
    if (active) markSeen();
  }, [active, count, markSeen]);
  if (active || !count) return null;
  return (
    <span
      data-badge={tab}
      className="ml-1.5 inline-flex h-4 min-w-4 items-center justify-center rounded-full bg-red-600 px-1 align-[1px] text-[10px] font-semibold leading-none text-white"
    >
      {count}
    </span>
  );
}

/** The unread badge of a tab button; nothing for other tabs. */
export function NotificationTabBadge({ tab, active }: { tab: string; active: boolean }) {
  return isNotificationTab(tab) ? <Badge tab={tab} active={active} /> : null;
}

function cardState(d: NotificationDismissals, e: NostrEvent): CardState {
  const s = d.sessionState(e.id);
  return s ?? 'live';
}

const NO_REACTIONS: readonly NostrEvent[] = [];

function Columns({ items, columns, render }: { items: NotificationItem[]; columns: number; render: (item: NotificationItem) => ReactNode }) {
  const cols = useMemo(() => dealItems(items, columns), [items, columns]);
  return (
    <div className="grid gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-notification-grid="">
      {cols.map((c, i) => (
        <div key={i} className="flex min-w-0 flex-col gap-3" data-column="">
          {c.map(render)}
        </div>
      ))}
    </div>
  );
}

function Placeholders({ columns }: { columns: number }) {
  return (
    <div className="grid gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} role="status" aria-label="Loading notifications">
      {Array.from({ length: placeholderCount(columns) }, (_, i) => (
        <div key={i} className="grid gap-2 rounded-lg border border-border bg-surface p-3">
          <div className="flex items-center gap-2">
            <Skeleton className="h-7 w-7 rounded-full" />
            <Skeleton className="h-3 w-32" />
          </div>
          <Skeleton className="h-3 w-full" />
          <Skeleton className="h-3 w-2/3" />
        </div>
      ))}
    </div>
  );
}

function Empty({ title, hint, children }: { title: string; hint?: string; children?: ReactNode }) {
  return (
    <div className="grid justify-items-center gap-1 rounded-lg border border-dashed border-border p-8 text-center" data-empty="">
      <p className="font-medium">{title}</p>
      {hint && <p className="text-sm text-muted">{hint}</p>}
      {children}
    </div>
  );
}

interface BarProps {
  columns: number;
  onColumns?: (n: number) => void;
  onStats?: (s: BarStats) => void;
}

function StatusBar({ stats, list, onStats, columns, onColumns }: BarProps & { stats: BarStats; list: ReturnType<typeof useNotificationList> }) {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => onStats?.(stats), [stats.total, stats.visible, stats.dismissed, stats.filtered, stats.blanks, onStats]);
  const busy = list.isFetching;
  return (
    <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-2 border-t border-border bg-background py-2 text-sm" data-status-bar="">
      <span title="Notes in this feed you can scroll to (not dismissed or filtered)">Visible {stats.visible}</span>
      <span title="Notes you dismissed (including blank placeholders not yet consolidated)">Dismissed {stats.dismissed}</span>
      <span title="Notes hidden by the current kind, hashtag, or content filters">Filtered {stats.filtered}</span>
      <Button size="sm" variant="outline" title="Load 25 more notifications" disabled={!list.hasMore || busy} onClick={() => void list.loadMore()}>
        +25
      </Button>
      <Button size="sm" variant="outline" title="Load 100 more notifications" disabled={!list.hasMore || busy} onClick={() => void list.loadMore()}>
        +100
      </Button>
      <Button size="sm" variant="outline" disabled={busy} onClick={() => void list.loadNewer()}>
        Load newer notifications
      </Button>
      {onColumns && (
        <span className="flex items-center gap-1">
          <Button size="sm" variant="ghost" aria-label="Fewer columns" onClick={() => onColumns(columns - 1)}>
            -
          </Button>
          <span data-columns={columns}>{columns}</span>
          <Button size="sm" variant="ghost" aria-label="More columns" onClick={() => onColumns(columns + 1)}>
            +
          </Button>
        </span>
      )}
      {busy && <span className="text-muted">Loading…</span>}
      {list.error && (
        <span role="status" className="text-muted" data-list-error="">
          {list.error}
        </span>
      )}
    </footer>
  );
}

function NotificationsTab({ columns, onColumns, onStats }: BarProps) {
  const list = useNotificationList();
  const d = useNotificationDismissals();
  const [rawHidden, setHidden] = useStoredValue<unknown>(STORAGE_KEYS.NOTIFICATIONS_HIDDEN_TYPES, []);
  const hidden = readHiddenTypes(rawHidden);
  const [expanded, setExpanded] = useState(false);
  useTargetPrefetch(list.notifications);
  const reactions = useMemo(() => reactionsByTarget(list.notifications), [list.notifications]);
  const view = notificationsView(list.notifications, hidden, {
    isDismissed: d.isDismissed,
    isBlank: (id) => d.sessionState(id) !== null,
  });
  const stats = notificationBarStats(view);
  const toggle = (t: NotificationType) => setHidden(hidden.includes(t) ? hidden.filter((h) => h !== t) : [...hidden, t]);

  let content: ReactNode;
  if (list.isLoading && list.notifications.length === 0) content = <Placeholders columns={columns} />;
  else if (list.notifications.length === 0) content = <Empty title="No notifications yet" hint="Reactions, replies, mentions, reposts, and zaps will appear here" />;
  else if (hidden.length === NOTIFICATION_TYPES.length)
    content = (
      <Empty title="All notification types are hidden">
        <Button size="sm" variant="outline" onClick={() => setHidden([])}>
          Show all
        </Button>
      </Empty>
    );
  else
    content = (
      <Columns
        items={view.shown}
        columns={columns}
        render={(item) => (
          <NotificationCard
            key={item.event.id}
            item={item}
            state={cardState(d, item.event)}
            reactions={reactions.get(subjectId(item) ?? '') ?? NO_REACTIONS}
            onDismiss={() => d.dismiss(item.event)}
            onSave={() => d.save(item.event)}
            onUndo={() => d.undo(item.event.id)}
            onExpand={() => d.expand(item.event.id)}
          />
        )}
      />
    );

  return (
    <>
      <header className="rounded-lg border border-border p-3" data-notifications-header="">
        <div className="flex items-center gap-2">
          <h2 className="text-lg font-semibold">{expanded ? `Notifications (${view.total})` : collapsedTitle(view.total, hidden.length)}</h2>
          <button type="button" className="ml-auto text-xs text-muted hover:underline" onClick={() => setExpanded(!expanded)}>
            {expanded ? 'Collapse filters' : 'Expand filters'}
          </button>
        </div>
        {expanded && (
          <div className="mt-2 flex flex-wrap items-center gap-3 text-sm" data-type-filter="">
            {NOTIFICATION_TYPES.map((t) => (
              <label key={t} className="inline-flex items-center gap-1.5">
                <input type="checkbox" checked={!hidden.includes(t)} onChange={() => toggle(t)} data-type={t} />
                {TYPE_NAMES[t]} ({view.counts[t]})
              </label>
            ))}
            {hidden.length > 0 && (
              <button type="button" className="text-xs text-muted hover:underline" onClick={() => setHidden([])}>
                ✕ Show all types
              </button>
            )}
            <span className="text-xs text-muted" data-showing="">
              {showingLine(stats.visible, view.total, view.dismissed)}
            </span>
          </div>
        )}
      </header>
      {content}
      <StatusBar stats={stats} list={list} onStats={onStats} columns={columns} onColumns={onColumns} />
    </>
  );
}

function RepliesTab({ columns, onColumns, onStats }: BarProps) {
  const list = useNotificationList();
  const [gone, setGone] = useState<ReadonlySet<string>>(new Set());
  const view = repliesView(list.notifications, gone);
  useTargetPrefetch(list.notifications, true);
  const reactions = useMemo(() => reactionsByTarget(list.notifications), [list.notifications]);
  const stats: BarStats = { total: view.total, visible: view.shown.length, dismissed: view.dismissed, filtered: 0, blanks: 0 };

  let content: ReactNode;
  if (list.isLoading && list.notifications.length === 0) content = <Placeholders columns={columns} />;
  else if (view.total === 0) content = <Empty title="No replies yet" hint="When someone replies to one of your notes, the conversation will land here." />;
  else if (view.shown.length === 0) content = <Empty title="All caught up — every conversation is dismissed" hint="New replies will appear here as they arrive." />;
  else
    content = (
      <Columns
        items={view.shown}
        columns={columns}
        render={(item) => (
          <NotificationCard key={item.event.id} item={item} repliesTab reactions={reactions.get(item.event.id) ?? NO_REACTIONS} onDismiss={() => setGone((s) => new Set([...s, item.event.id]))} />
        )}
      />
    );

  return (
    <>
      <header className="rounded-lg border border-border p-3" data-replies-header="">
        <h2 className="text-lg font-semibold">Replies to me ({view.total})</h2>
        <p className="text-sm text-muted">
          Conversations people have started on your notes. Click a card to keep the thread going. Dismiss a card with the red corner when you're done with it.
        </p>
        <p className="text-xs text-muted" data-showing="">
          {showingLine(view.shown.length, view.total, view.dismissed)}
        </p>
      </header>
      {content}
      <StatusBar stats={stats} list={list} onStats={onStats} columns={columns} onColumns={onColumns} />
    </>
  );
}

/** The body of the Notifications or Replies tab. */
export function NotificationsPane({ tab, className, ...bar }: BarProps & { tab: NotificationTab; className?: string }) {
  return (
    <div className={cn('flex flex-col gap-3', className)} data-notifications-pane={tab}>
      {tab === 'notifications' ? <NotificationsTab {...bar} /> : <RepliesTab key="replies" {...bar} />}
    </div>
  );
}
