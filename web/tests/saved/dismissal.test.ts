// The dismissal state on a fake clock: undo window, groups, saved
// dismissals that commit later or on page hide, consolidation and caps.
import { describe, expect, it } from 'vitest';
import {
  DismissalState,
  LIST_KEYS,
  PENDING_CHECK_MS,
  SOFT_DISMISSED_CAP,
  appendCapped,
  consolidateTarget,
  planSounds,
  repairLists,
  soundCount,
  threadDismissal,
} from '../../src/saved';
import type { ListStore } from '../../src/saved';
import type { NostrEvent } from '@nostrify/types';

const id = (n: number) => n.toString(16).padStart(64, '0');

function memoryStore(initial: Record<string, string[]> = {}): ListStore & { data: Map<string, string[]> } {
  const data = new Map(Object.entries(initial));
  return { data, read: (k) => [...(data.get(k) ?? [])], write: (k, ids) => void data.set(k, [...ids]) };
}

function rig(initial: Record<string, string[]> = {}) {
  let now = 1_000_000;
  const timers: Array<{ at: number; fn: () => void; live: boolean }> = [];
  const local = memoryStore(initial);
  const session = memoryStore();
  const sync: Array<[string, string]> = [];
  const cleared: string[] = [];
  const logs: string[] = [];
  const state = new DismissalState({
    now: () => now,
    local,
    session,
    bookmarkSync: (noteId, action) => void sync.push([noteId, action]),
    clearRemovalRecords: (ids) => void cleared.push(...ids),
    setTimer: (fn, ms) => {
      const t = { at: now + ms, fn, live: true };
      timers.push(t);
      return t;
    },
    clearTimer: (h) => void ((h as { live: boolean }).live = false),
    log: (m) => void logs.push(m),
  });
  const advance = (ms: number) => {
    const until = now + ms;
    for (;;) {
      const due = timers.filter((t) => t.live && t.at <= until).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      now = due.at;
      due.live = false;
      due.fn();
    }
    now = until;
  };
  return { state, local, session, sync, cleared, logs, advance };
}

describe('undo window', () => {
  it.each([
    [19_900, true],
    [20_100, false],
  ])('undo %i ms after a dismissal works: %s', (ms, undone) => {
    const r = rig();
    r.state.dismiss(id(1));
    r.advance(ms);
    expect(r.state.canUndoDismiss(id(1))).toBe(undone);
    expect(r.state.undoDismiss(id(1))).toBe(undone);
    expect(r.state.isSoftDismissed(id(1))).toBe(!undone);
  });

  it('cards re-read their state when the undo window closes', () => {
    const r = rig();
    r.state.dismiss(id(1));
    const before = r.state.snapshot(id(1));
    expect(before.canUndo).toBe(true);
    expect(r.state.snapshot(id(1))).toBe(before);
    r.advance(20_100);
    expect(r.state.snapshot(id(1)).canUndo).toBe(false);
  });
});

describe('group undo', () => {
  const group = [id(1), id(2), id(3)];
  it.each([
    ['the trigger brings back the whole group', id(1), []],
    ['a member brings back only itself', id(2), [id(1), id(3)]],
  ])('%s', (_label, undo, left) => {
    const r = rig();
    r.state.dismissMultiple(group, id(1));
    r.state.dismissThreadRoots([id(1)]);
    expect(r.state.isBatchTrigger(id(1))).toBe(true);
    r.state.undoDismiss(undo);
    expect(r.state.softDismissedIds).toEqual(left);
    expect(r.state.isDismissedThreadRoot(id(1))).toBe(left.includes(id(1)));
  });

  it('a single id with a trigger makes no group', () => {
    const r = rig();
    r.state.dismissMultiple([id(1)], id(1));
    expect(r.state.isBatchTrigger(id(1))).toBe(false);
  });
});

describe('dismissing from Saved', () => {
  it.each([
    ['the timer after the undo window', (r: ReturnType<typeof rig>) => r.advance(PENDING_CHECK_MS)],
    ['page hide', (r: ReturnType<typeof rig>) => r.state.commitPending(true)],
  ])('commits on %s', (_label, trigger) => {
    const r = rig({ [LIST_KEYS.saved]: [id(1)] });
    r.state.dismissFromSaved(id(1));
    expect(r.sync).toEqual([[id(1), 'remove']]);
    expect(r.state.isPendingSavedDismissal(id(1))).toBe(true);
    expect(r.local.data.get(LIST_KEYS.dismissed) ?? []).toEqual([]);
    trigger(r);
    expect(r.local.data.get(LIST_KEYS.dismissed)).toEqual([id(1)]);
    expect(r.state.isPendingSavedDismissal(id(1))).toBe(false);
  });

  it('does not commit before the undo window has passed', () => {
    const r = rig({ [LIST_KEYS.saved]: [id(1)] });
    r.state.dismissFromSaved(id(1));
    r.advance(10_000);
    r.state.dismissFromSaved(id(2));
    r.advance(10_250);
    expect(r.local.data.get(LIST_KEYS.dismissed)).toEqual([id(1)]);
    r.advance(10_000);
    expect(r.local.data.get(LIST_KEYS.dismissed)).toEqual([id(1), id(2)]);
  });

  it('undo after a page-hide commit takes it back out and saves it again', () => {
    const r = rig({ [LIST_KEYS.saved]: [id(1)] });
    r.state.dismissFromSaved(id(1));
    r.state.commitPending(true);
    r.advance(5_000);
    expect(r.state.undoDismiss(id(1))).toBe(true);
    expect(r.local.data.get(LIST_KEYS.dismissed)).toEqual([]);
    expect(r.state.isCollapsed(id(1))).toBe(true);
    expect(r.sync.at(-1)).toEqual([id(1), 'add']);
    expect(r.cleared).toContain(id(1));
  });
});

describe('consolidate', () => {
  it('makes soft dismissals permanent and closes the session blanks', () => {
    const r = rig({ [LIST_KEYS.dismissed]: [id(9)] });
    r.state.collapse(id(5));
    r.state.dismissMultiple([id(1), id(2)], id(1));
    expect(r.state.consolidate()).toEqual({ dismissed: 2, saved: 1 });
    expect(r.local.data.get(LIST_KEYS.dismissed)).toEqual([id(9), id(1), id(2)]);
    expect(r.state.softDismissedIds).toEqual([]);
    expect(r.state.sessionSavedIds).toEqual([]);
    expect(r.state.isCollapsed(id(5))).toBe(true);
    expect(r.state.canUndoDismiss(id(1))).toBe(false);
    expect(r.session.data.get(LIST_KEYS.soft)).toEqual([]);
  });

  it('keeps the last 20,000 dismissed notes', () => {
    const old = Array.from({ length: 20_000 }, (_, i) => id(i + 100));
    const r = rig({ [LIST_KEYS.dismissed]: old });
    r.state.dismiss(id(1));
    r.state.consolidate();
    const stored = r.local.data.get(LIST_KEYS.dismissed)!;
    expect(stored.length).toBe(20_000);
    expect(stored[0]).toBe(id(101));
    expect(stored.at(-1)).toBe(id(1));
  });

  it.each([
    ['blank in the middle', ['a', 'b', 'c', 'd'], ['b'], { targetId: 'c', blanksBefore: 1 }],
    ['two runs: the target follows the last blank', ['a', 'b', 'c', 'd', 'e'], ['a', 'c', 'd'], { targetId: 'e', blanksBefore: 3 }],
    ['blank at the end', ['a', 'b'], ['b'], { targetId: null, blanksBefore: 1 }],
    ['no blanks', ['a'], [], { targetId: null, blanksBefore: 0 }],
  ])('scroll target: %s', (_l, ids, blanks, want) => {
    expect(consolidateTarget(ids, new Set(blanks))).toEqual(want);
  });
});

describe('consolidation sounds', () => {
  it.each([
    ['off', 10, false, 0],
    ['chimes', 0, false, 0],
    ['chimes', 7, false, 7],
    ['chimes', 500, false, 96],
    ['solitaire', 2, false, 1],
    ['solitaire', 10, false, 3],
    ['solitaire', 1_000, false, 96],
  ] as const)('%s for %i blanks plays %i', (choice, blanks, accel, n) => {
    expect(soundCount(choice, blanks)).toBe(n);
    expect(planSounds(choice, blanks, accel, () => 0.5)).toHaveLength(n);
  });

  it('chimes rise over the scale, each within ±5 Hz, and the sequence fits in 1.5 s', () => {
    const plan = planSounds('chimes', 10, false, () => 1);
    expect(plan.map((s) => Math.round(s.hz! - 5))).toEqual([523, 587, 659, 784, 880, 1047, 1175, 1319, 1568, 1760]);
    expect(plan[1]!.at).toBeCloseTo(0.04);
    for (const accel of [false, true]) {
      const long = planSounds('chimes', 96, accel, () => 0);
      expect(long.at(-1)!.at).toBeLessThanOrEqual(1.5 + 1e-9);
    }
  });

  it('with acceleration the gaps shrink from 0.25 s', () => {
    const plan = planSounds('chimes', 8, true);
    const gaps = plan.slice(1).map((s, i) => s.at - plan[i]!.at);
    expect(gaps[0]).toBeCloseTo(0.25);
    expect(gaps.every((g, i) => i === 0 || g <= gaps[i - 1]! + 1e-12)).toBe(true);
  });
});

describe('caps and start-up repair', () => {
  it('soft dismissals keep the last 5,000', () => {
    const many = Array.from({ length: SOFT_DISMISSED_CAP + 3 }, (_, i) => id(i));
    const r = rig();
    r.state.dismissMultiple(many);
    expect(r.state.softDismissedIds.length).toBe(SOFT_DISMISSED_CAP);
    expect(r.state.isSoftDismissed(id(2))).toBe(false);
    expect(r.state.isSoftDismissed(id(3))).toBe(true);
  });

  it.each([
    ['saved and dismissed → stays saved', { saved: ['a'], dismissed: ['a', 'b'], roots: [] }, { dismissed: ['b'], restored: 1 }],
    ['nothing to mend', { saved: ['a'], dismissed: ['b'], roots: [] }, { dismissed: ['b'], restored: 0 }],
  ])('%s', (_l, lists, want) => {
    const out = repairLists(lists);
    expect(out.dismissed).toEqual(want.dismissed);
    expect(out.restored).toBe(want.restored);
  });

  it('trims every list to its cap once at start, logging the restored notes', () => {
    const roots = Array.from({ length: 2_005 }, (_, i) => id(i));
    const saved = Array.from({ length: 10_002 }, (_, i) => id(i + 5_000));
    const r = rig({ [LIST_KEYS.roots]: roots, [LIST_KEYS.saved]: saved, [LIST_KEYS.dismissed]: [id(6_000), id(1)] });
    expect(r.state.repair()).toBe(1);
    expect(r.logs).toEqual(['[collapsedNotes] restoring 1 saved notes that consolidate had dismissed']);
    expect(r.local.data.get(LIST_KEYS.roots)!.length).toBe(2_000);
    expect(r.local.data.get(LIST_KEYS.saved)!.length).toBe(10_000);
    expect(r.local.data.get(LIST_KEYS.dismissed)).toEqual([id(1)]);
  });

  it('appending keeps order, skips duplicates and drops the oldest', () => {
    expect(appendCapped(['a', 'b'], ['b', 'c', 'd'], 3)).toEqual(['b', 'c', 'd']);
  });
});

describe('thread dismissal', () => {
  const ev = (n: number, kind: number, tags: string[][] = [], content = ''): NostrEvent => ({
    id: id(n),
    kind,
    tags,
    content,
    pubkey: id(999),
    created_at: n,
    sig: '',
  });
  it('takes replies, reactions, zaps and reposts of the set until nothing changes, with recorded engagement', () => {
    const root = ev(1, 1);
    const start = ev(2, 1, [['e', id(1), '', 'root']]);
    const reply = ev(3, 1, [['e', id(2)]]);
    const replyToReply = ev(4, 1, [['e', id(3)]]);
    const reaction = ev(5, 7, [['e', id(4)]]);
    const repost = ev(6, 6, [], JSON.stringify({ id: id(1) }));
    const mention = ev(7, 1, [['e', id(2), '', 'mention']]);
    const unrelated = ev(8, 1);
    const zap = ev(9, 9735, [['e', id(1)]]);
    const out = threadDismissal(start, [root, start, reply, replyToReply, reaction, repost, mention, unrelated], (x) => (x === id(1) ? [zap] : []));
    expect(out.roots).toEqual([id(2), id(1)]);
    expect(new Set(out.ids)).toEqual(new Set([1, 2, 3, 4, 5, 6, 9].map(id)));
  });
});
