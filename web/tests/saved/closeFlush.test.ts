// A dismissal made from the Saved tab just before the desktop window closes:
// the close flush commits it, and its storage write has finished by the time
// the page reports `close_flush_done`.
import { afterEach, expect, it, vi } from 'vitest';
import { fakeShell, memoryStorage } from '../rig/fakeShell';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

it('pending saved dismissals are stored before close_flush_done', async () => {
  vi.resetModules();
  const shell = fakeShell();
  vi.stubGlobal('window', Object.assign(new EventTarget(), { ...shell.window, localStorage: memoryStorage() }));
  const desktop = await import('../../src/desktop');
  const { registerHostActions } = await import('../../src/ui/hostActions');
  const storage = await import('../../src/storage');
  const saved = { ...(await import('../../src/saved/dismissal')), ...(await import('../../src/saved/lists')) };
  shell.answer('plugin:deep-link|get_current', null);
  await desktop.initDesktopIntegrations();
  await storage.idbReady;

  const session = new Map<string, string[]>();
  const state = new saved.DismissalState({
    now: Date.now,
    local: { read: (k) => saved.parseIdList(storage.idbGetSync(k)), write: (k, ids) => storage.idbSetSync(k, JSON.stringify(ids)) },
    session: { read: (k) => session.get(k) ?? [], write: (k, ids) => void session.set(k, [...ids]) },
    bookmarkSync: () => {},
    clearRemovalRecords: () => {},
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  const note = 'ab'.repeat(32);
  storage.idbSetSync(saved.LIST_KEYS.saved, JSON.stringify([note]));
  await storage.idbSettled();
  state.reload();

  state.dismissFromSaved(note);
  // The backup's own handler has nothing to save.
  registerHostActions({ flushBeforeClose: () => undefined });
  desktop.addCloseFlushTask(async () => {
    state.commitPending(true);
    await storage.idbSettled();
  });
  // The storage layer announces a key once its write has reached the database.
  let stored: unknown = null;
  window.addEventListener(storage.SYNC_EVENT, (e) => {
    const d = (e as CustomEvent<{ key: string; value: unknown }>).detail;
    if (d.key === saved.LIST_KEYS.dismissed) stored = d.value;
  });
  let atDone: unknown = 'not reported';
  shell.answer('close_flush_done', () => {
    atDone = stored;
    return null;
  });
  shell.emit('app://before-close', null);
  await vi.waitFor(() => expect(shell.argsOf('close_flush_done')).toHaveLength(1));
  expect(atDone).toEqual([note]);
  state.dispose();
});
