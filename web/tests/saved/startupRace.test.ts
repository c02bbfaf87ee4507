// @vitest-environment jsdom
// Changes made to the saved and dismissed lists while the page's storage is
// still loading at start-up: they join the stored lists instead of replacing
// them. Real storage module (on the in-memory IndexedDB), loaded afresh to
// play a second page start.
import { describe, expect, it, vi } from 'vitest';

type Storage = typeof import('../../src/storage');
type Saved = typeof import('../../src/saved/SavedProvider');
type Lists = typeof import('../../src/saved/lists');

async function freshPage(): Promise<{ storage: Storage; saved: Saved; lists: Lists }> {
  vi.resetModules();
  const storage = await import('../../src/storage');
  const saved = await import('../../src/saved/SavedProvider');
  const lists = await import('../../src/saved/lists');
  return { storage, saved, lists };
}

const ids = (storage: Storage, key: string): unknown => JSON.parse(storage.idbGetSync(key) ?? '[]');

describe('changes made before the stored lists are read', () => {
  it('are merged into the stored saved, dismissed, thread-root and bookmark lists', async () => {
    // A first page start stores the lists.
    {
      const { storage, lists } = await freshPage();
      await storage.idbReady;
      const K = lists.LIST_KEYS;
      storage.idbSetSync(K.saved, JSON.stringify(['s1']));
      storage.idbSetSync(K.bookmarks, JSON.stringify(['s1']));
      storage.idbSetSync(K.dismissed, JSON.stringify(['d1', 'd2']));
      storage.idbSetSync(K.roots, JSON.stringify(['r1']));
      await storage.idbSettled();
    }
    // The next start: the user acts before storage has loaded.
    const { storage, saved, lists } = await freshPage();
    const K = lists.LIST_KEYS;
    expect(storage.idbIsReady()).toBe(false);
    const state = saved.createSavedLists(() => null, () => {
      throw new Error('no relays here');
    });
    const sync = (e: Event) => {
      const d = (e as CustomEvent<{ noteId: string; action: string }>).detail;
      if (d.action === 'add') state.bookmarks.add(d.noteId);
    };
    window.addEventListener(saved.BOOKMARK_SYNC_EVENT, sync);
    state.dismissals.collapse('s2');
    state.dismissals.dismissThreadRoots(['r2']);
    state.dismissals.dismiss('d3');
    state.dismissals.consolidate();
    window.removeEventListener(saved.BOOKMARK_SYNC_EVENT, sync);
    // What the provider does once storage is ready.
    await storage.idbReady;
    state.dismissals.reload();
    state.dismissals.repair();
    state.bookmarks.syncFromStore();

    const expected = { saved: ['s1', 's2'], bookmarks: ['s1', 's2'], dismissed: ['d1', 'd2', 'd3'], roots: ['r1', 'r2'] };
    const inMemory = {
      saved: ['s1', 's2'].filter((id) => state.dismissals.isCollapsed(id)),
      bookmarks: [...state.bookmarks.bookmarkIds],
      dismissed: ['d1', 'd2', 'd3'].filter((id) => state.dismissals.isDismissed(id)),
      roots: ['r1', 'r2'].filter((id) => state.dismissals.isDismissedThreadRoot(id)),
    };
    expect(inMemory).toEqual(expected);
    await storage.idbSettled();

    // And the merged lists are what the next start reads.
    const next = await freshPage();
    await next.storage.idbReady;
    expect({
      saved: ids(next.storage, K.saved),
      bookmarks: ids(next.storage, K.bookmarks),
      dismissed: ids(next.storage, K.dismissed),
      roots: ids(next.storage, K.roots),
    }).toEqual(expected);
  });
});

describe('the dismissal state before and after its first read', () => {
  type Step = (s: import('../../src/saved').DismissalState) => void;
  const rig = async (stored: Record<string, string[]>) => {
    const { DismissalState, LIST_KEYS } = await import('../../src/saved');
    const data = new Map<string, string[]>();
    const writes: string[] = [];
    let ready = false;
    const local = { read: (k: string) => (ready ? [...(stored[k] ?? [])] : []), write: (k: string, ids: readonly string[]) => {
      writes.push(k);
      data.set(k, [...ids]);
    } };
    const session = { read: () => [], write: () => {} };
    const state = new DismissalState({
      now: () => 0, local, session, bookmarkSync: () => {}, clearRemovalRecords: () => {},
      setTimer: () => null, clearTimer: () => {}, storageReady: () => ready,
    });
    return { state, K: LIST_KEYS, data, writes, load: () => { ready = true; state.reload(); } };
  };

  it.each<[string, Step, { saved: string[]; written: number }]>([
    ['a save is kept', (s) => s.collapse('x'), { saved: ['a', 'x'], written: 1 }],
    ['a save undone before the read leaves the stored list as it was', (s) => { s.collapse('x'); s.expand('x'); }, { saved: ['a'], written: 0 }],
    ['a save then a dismissal of the same note', (s) => { s.collapse('x'); s.dismiss('x'); }, { saved: ['a'], written: 0 }],
    ['nothing done: nothing written', () => {}, { saved: ['a'], written: 0 }],
  ])('%s', async (_name, step, want) => {
    const r = await rig({ 'collapsed-notes': ['a'] });
    step(r.state);
    // A storage event before the read keeps the early change visible and writes nothing.
    r.state.reload();
    expect(r.writes).toEqual([]);
    r.load();
    expect(['a', 'x'].filter((id) => r.state.isCollapsed(id))).toEqual(want.saved);
    expect(r.writes.length).toBe(want.written);
    if (want.written) expect(r.data.get(r.K.saved)).toEqual(want.saved);
  });
});
