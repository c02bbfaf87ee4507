// The page-wide notice store. One notice at a time: adding one replaces the
// one shown. A notice without a duration of its own stays until it is closed,
// replaced or dismissed; a dismissed notice closes at once and leaves the
// store later, so its closing animation can finish.

export type NoticeVariant = 'default' | 'destructive';

export interface NoticeAction {
  label: string;
  onClick: () => void;
}

export interface NoticeInput {
  title: string;
  description?: string;
  action?: NoticeAction;
  variant?: NoticeVariant;
  /** Milliseconds until it closes by itself; absent: it stays. */
  duration?: number;
}

export interface Notice extends NoticeInput {
  id: string;
  open: boolean;
}

export interface NoticeHandle {
  id: string;
  dismiss: () => void;
  update: (changes: Partial<NoticeInput>) => void;
}

export const NOTICE_LIMIT = 1;
export const NOTICE_REMOVE_DELAY_MS = 1_000_000;

type Listener = (notices: readonly Notice[]) => void;

export interface NoticeStore {
  toast(input: NoticeInput): NoticeHandle;
  dismiss(id?: string): void;
  getNotices(): readonly Notice[];
  subscribe(listener: Listener): () => void;
}

export function createNoticeStore(timers: {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: never) => void;
} = globalThis as never): NoticeStore {
  let counter = 0;
  let notices: readonly Notice[] = [];
  const listeners = new Set<Listener>();
  const removals = new Map<string, unknown>();

  const publish = (next: readonly Notice[]) => {
    notices = next;
    for (const listener of listeners) listener(notices);
  };

  const cancelRemoval = (id: string) => {
    const handle = removals.get(id);
    if (handle === undefined) return;
    timers.clearTimeout(handle as never);
    removals.delete(id);
  };

  const scheduleRemoval = (id: string) => {
    if (removals.has(id)) return;
    removals.set(
      id,
      timers.setTimeout(() => {
        removals.delete(id);
        publish(notices.filter((n) => n.id !== id));
      }, NOTICE_REMOVE_DELAY_MS),
    );
  };

  const dismiss = (id?: string) => {
    let changed = false;
    const next = notices.map((n) => {
      if ((id === undefined || n.id === id) && n.open) {
        changed = true;
        scheduleRemoval(n.id);
        return { ...n, open: false };
      }
      return n;
    });
    if (changed) publish(next);
  };

  const update = (id: string, changes: Partial<NoticeInput>) => {
    if (!notices.some((n) => n.id === id)) return;
    publish(notices.map((n) => (n.id === id ? { ...n, ...changes, id } : n)));
  };

  const toast = (input: NoticeInput): NoticeHandle => {
    counter += 1;
    const id = String(counter);
    const kept = [{ ...input, id, open: true }, ...notices].slice(0, NOTICE_LIMIT);
    for (const dropped of notices) {
      if (!kept.includes(dropped)) cancelRemoval(dropped.id);
    }
    publish(kept);
    return { id, dismiss: () => dismiss(id), update: (changes) => update(id, changes) };
  };

  return {
    toast,
    dismiss,
    getNotices: () => notices,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** The page's one notice store. */
export const noticeStore = createNoticeStore();
export const toast = (input: NoticeInput): NoticeHandle => noticeStore.toast(input);
export const dismiss = (id?: string): void => noticeStore.dismiss(id);

/**
 * Watches the body's pointer-events value and calls `onModal` once each time
 * it switches to "none" (a modal dialog has opened).
 */
export function modalOpenWatcher(onModal: () => void): (pointerEvents: string) => void {
  let last = '';
  return (pointerEvents) => {
    if (pointerEvents === 'none' && last !== 'none') onModal();
    last = pointerEvents;
  };
}
