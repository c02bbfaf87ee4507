// What the assembly keeps between calls never changes its answer: each row
// assembles once with the gathering of an earlier input in place and once
// from nothing, and the two must agree.
import type { NostrEvent } from '@nostrify/types';
import { describe, expect, it } from 'vitest';
import { assembleBoard, assembleTab, clearAssemblyMemo } from './assembly';
import type { AssemblyInput } from './assembly';
import { NO_DISMISSALS } from './visibility';

const hex = (n: number) => n.toString(16).padStart(64, '0');
const me = hex(0xaaa);
function ev(n: number, over: Partial<NostrEvent> = {}): NostrEvent {
  return { id: hex(n), pubkey: hex(0xb00 + (n % 3)), kind: 1, created_at: 1000 - n, tags: [], content: `note ${n}`, sig: '', ...over };
}
const notes: NostrEvent[] = [
  ev(1),
  ev(2, { kind: 7, tags: [['e', hex(1)]] }),
  ev(3, { kind: 7, tags: [['e', hex(99)]] }),
  ev(4, { tags: [['e', hex(1)]] }),
  ev(5, { pubkey: me }),
  ev(6, { tags: [['t', 'cats']] }),
  ev(7, { kind: 6, tags: [['e', hex(1)]] }),
];
const base: AssemblyInput = {
  tab: 'board',
  now: 1000,
  source: notes,
  user: me,
  muted: new Set(),
  pinned: new Set(),
  settings: {},
  dismissals: NO_DISMISSALS,
};
const view = (a: ReturnType<typeof assembleTab>) => ({
  ids: a.notes.map((e) => e.id.slice(-3)),
  blanks: [...a.blanks],
  stubs: [...a.stubs],
  engaged: [...a.engagement.keys()],
  parents: a.parents.map((p) => p.id.slice(-3)),
  stats: a.stats,
});

describe('assembly kept between calls', () => {
  it.each<[string, Partial<AssemblyInput>]>([
    ['a dismissal', { dismissals: { ...NO_DISMISSALS, dismissed: new Set([hex(6)]) } }],
    ['a note dismissed this session', { dismissals: { ...NO_DISMISSALS, session: new Set([hex(1)]) } }],
    ['a kind filter', { settings: { kindFilters: ['replies'] } }],
    ['own notes switched on', { settings: { showOwnNotes: true }, ownNotes: [ev(8, { pubkey: me })] }],
    ['a muted author', { muted: new Set([hex(0xb01)]) }],
    ['a pinned note', { pinned: new Set([hex(6)]) }],
    ['collapsing off', { collapseReactions: false }],
    ['the target of a reaction known from elsewhere', { known: new Map([[hex(99), ev(99)]]) }],
    ['a reveal cursor', { reveal: { ts: 996, id: hex(4) } }],
    ['a view window', { tab: 'follows', viewWindow: 3 }],
    ['newer notes in front', { newer: [ev(0)] }],
    ['another list of the same notes', { source: [...notes] }],
  ])('%s', (_name, change) => {
    clearAssemblyMemo();
    assembleTab(base);
    const warm = view(assembleTab({ ...base, ...change }));
    clearAssemblyMemo();
    const cold = view(assembleTab({ ...base, ...change }));
    expect(warm).toEqual(cold);
    // …and the original input still gives its own answer afterwards.
    clearAssemblyMemo();
    const original = view(assembleTab(base));
    assembleTab({ ...base, ...change });
    expect(view(assembleTab(base))).toEqual(original);
  });

  it('a board answers anew when its hashtags, mode or kinds change for the same lists', () => {
    const tagged = [ev(1, { tags: [['t', 'a']] }), ev(2, { tags: [['t', 'b']] })];
    const extra = [ev(3, { tags: [['t', 'a']] })];
    const ids = (b: Parameters<typeof assembleBoard>[0]) => assembleBoard(b, tagged, extra, []).map((e) => e.id.slice(-1));
    expect(ids({ hashtags: ['a'] })).toEqual(['1', '2', '3']);
    expect(ids({ hashtags: ['a'], hashtagMode: 'subtractive' })).toEqual(['1']);
    expect(ids({ hashtags: ['b'], hashtagMode: 'subtractive' })).toEqual(['2']);
    expect(ids({ hashtags: ['a'], kinds: [7] })).toEqual([]);
    expect(ids({ hashtags: ['a'] })).toEqual(['1', '2', '3']);
  });
});
