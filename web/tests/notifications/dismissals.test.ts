// What a notification card shows after dismiss or save: the undo window of
// the page-only stand-in, and the reading of the page's dismissal state.
import { describe, expect, it, vi } from 'vitest';
import { dismissalsFromState, markState, UNDO_WINDOW_MS } from '../../src/notifications/dismissals';

describe('the page-only stand-in', () => {
  it.each([
    ['no mark', undefined, 0, null],
    ['dismissed 19.9 s ago', { state: 'dismissed' as const, at: 0 }, 19_900, 'undo'],
    ['dismissed 20.1 s ago', { state: 'dismissed' as const, at: 0 }, 20_100, 'dismissed'],
    ['saved long ago', { state: 'saved' as const, at: 0 }, 10 * UNDO_WINDOW_MS, 'saved'],
  ])('%s', (_n, mark, now, state) => {
    expect(markState(mark, now)).toBe(state);
  });
});

describe('the page dismissal state', () => {
  const snap = (o: Partial<Record<'savedThisSession' | 'softDismissed' | 'dismissed' | 'canUndo', boolean>>) => ({
    savedThisSession: false, softDismissed: false, dismissed: false, canUndo: false, ...o,
  });
  it.each([
    ['untouched', snap({}), null, false],
    ['dismissed just now', snap({ softDismissed: true, canUndo: true }), 'undo', false],
    ['dismissed, undo window closed', snap({ softDismissed: true }), 'dismissed', false],
    ['dismissed in an earlier session', snap({ dismissed: true }), null, true],
    ['saved in this session', snap({ savedThisSession: true }), 'saved', false],
  ])('%s', (_n, s, session, gone) => {
    const state = { snapshot: () => s, dismiss: vi.fn(), undoDismiss: vi.fn(() => true), collapse: vi.fn(), expand: vi.fn() };
    const d = dismissalsFromState(state);
    expect(d.sessionState('x')).toBe(session);
    expect(d.isDismissed('x')).toBe(gone);
  });
  it('actions reach the state by note id', () => {
    const state = { snapshot: () => snap({}), dismiss: vi.fn(), undoDismiss: vi.fn(() => true), collapse: vi.fn(), expand: vi.fn() };
    const d = dismissalsFromState(state);
    const e = { id: 'n1' } as Parameters<typeof d.dismiss>[0];
    d.dismiss(e);
    d.save(e);
    d.undo('n1');
    d.expand('n1');
    expect([state.dismiss, state.collapse, state.undoDismiss, state.expand].map((f) => f.mock.calls)).toEqual([[['n1']], [['n1']], [['n1']], [['n1']]]);
  });
});
