// The row of tabs: wrapping buttons on narrow screens (the active board gets
// an options menu), draggable tabs on wide ones; it can be hidden and made
// to stick under the top bar.
import { DropdownMenu } from 'radix-ui';
import type { ReactNode } from 'react';
import { ChevronUp, MoreHorizontal, Pin, PinOff, Plus } from 'lucide-react';
import { STORAGE_KEYS, useStoredValue } from '../storage';
import { Button, ChevronDown, cn } from '../ui/input';
import type { DragGroup } from './tabs';
import { dragPayload } from './tabs';

export interface TabEntry {
  key: string;
  label: string;
  group?: DragGroup;
  index?: number;
  /** A user board: the narrow layout offers "Edit" and "Delete" while it is active. */
  boardId?: string;
  /** Drawn after the label (an unread count, for instance). */
  badge?: ReactNode;
}

export interface TabBarProps {
  tabs: readonly TabEntry[];
  active: string;
  mobile: boolean;
  onChoose: (key: string) => void;
  onDrop: (target: TabEntry, payload: string) => void;
  onNewBoard: () => void;
  onEditBoard: (id: string) => void;
  onRemoveBoard: (id: string) => void;
  /** The board list is not available yet: the row says so in place of the boards. */
  boardsLoading?: boolean;
  /** Drawn after the tabs (the open search tabs). */
  trailing?: ReactNode;
}

export function TabBar(p: TabBarProps) {
  const [collapsed, setCollapsed] = useStoredValue<boolean>(STORAGE_KEYS.TAB_BAR_COLLAPSED, false);
  const [sticky, setSticky] = useStoredValue<boolean>(STORAGE_KEYS.STICKY_TAB_BAR, true);
  if (collapsed) {
    return (
      <div className="flex justify-end">
        <Button variant="ghost" size="sm" className="text-muted" onClick={() => setCollapsed(false)}>
          <ChevronDown />
          Show tab bar
        </Button>
      </div>
    );
  }
  return (
    <nav
      className={cn(
        'z-20 -mx-3 flex items-center gap-1 bg-background px-3 py-1 sm:-mx-4 sm:px-4',
        sticky && 'sticky top-12',
        p.mobile ? 'flex-wrap' : 'overflow-x-auto',
      )}
      aria-label="Tabs"
    >
      {p.tabs.map((t) => {
        if (p.boardsLoading && t.group === 'sorvalines') return null;
        const active = t.key === p.active;
        return (
          <span key={t.key} className="flex shrink-0 items-center">
            <button
              type="button"
              data-tab={t.key}
              draggable={!p.mobile && t.group !== undefined}
              onDragStart={(e) => t.group && e.dataTransfer.setData('text/plain', dragPayload(t.group, t.index!))}
              onDragOver={(e) => t.group && e.preventDefault()}
              onDrop={(e) => {
                e.preventDefault();
                p.onDrop(t, e.dataTransfer.getData('text/plain'));
              }}
              onClick={() => p.onChoose(t.key)}
              className={cn('rounded-md px-3 py-1.5 text-sm', active ? 'bg-accent text-accent-foreground' : 'hover:bg-surface')}
            >
              {t.label}
              {t.badge}
            </button>
            {p.mobile && active && t.boardId && (
              <DropdownMenu.Root>
                <DropdownMenu.Trigger asChild>
                  <Button variant="ghost" size="icon" className="size-7" aria-label="Sorvaline options">
                    <MoreHorizontal />
                  </Button>
                </DropdownMenu.Trigger>
                <DropdownMenu.Portal>
                  <DropdownMenu.Content align="start" className="z-50 min-w-28 rounded-md border border-border bg-background p-1 text-sm shadow-lg">
                    <DropdownMenu.Item className="cursor-pointer rounded px-2 py-1 outline-none data-[highlighted]:bg-surface-2" onSelect={() => p.onEditBoard(t.boardId!)}>
                      Edit
                    </DropdownMenu.Item>
                    <DropdownMenu.Item className="cursor-pointer rounded px-2 py-1 text-destructive outline-none data-[highlighted]:bg-surface-2" onSelect={() => p.onRemoveBoard(t.boardId!)}>
                      Delete
                    </DropdownMenu.Item>
                  </DropdownMenu.Content>
                </DropdownMenu.Portal>
              </DropdownMenu.Root>
            )}
          </span>
        );
      })}
      {p.trailing}
      {p.boardsLoading && (
        <span className="shrink-0 px-2 text-sm text-muted" role="status">
          Loading your sorvalines…
        </span>
      )}
      <Button variant="ghost" size="sm" className="shrink-0 text-muted" data-new-board="" onClick={p.onNewBoard}>
        <Plus />
        {p.mobile ? 'New' : 'New Sorvaline'}
      </Button>
      <span className="ml-auto flex shrink-0 items-center">
        <Button variant="ghost" size="icon" className="size-7 text-muted" title={sticky ? 'Unstick tab bar' : 'Stick tab bar'} aria-label={sticky ? 'Unstick tab bar' : 'Stick tab bar'} aria-pressed={sticky} onClick={() => setSticky(!sticky)}>
          {sticky ? <PinOff /> : <Pin />}
        </Button>
        <Button variant="ghost" size="icon" className="size-7 text-muted" title="Hide tab bar" aria-label="Hide tab bar" onClick={() => setCollapsed(true)}>
          <ChevronUp />
        </Button>
      </span>
    </nav>
  );
}
