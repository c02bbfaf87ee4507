import { describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from './keys';
import { hasItemsMissingFrom, mergeSnapshots, snapshotHasAny, type StorageSnapshot } from './snapshot';
import type { TombstoneMap } from './tombstones';

const K = STORAGE_KEYS;
const PK = 'cd'.repeat(32);

function snap(savedAt: number, keys: Record<string, string | null>, tombstones: TombstoneMap = {}): StorageSnapshot {
  return { savedAt, keys, tombstones };
}

const j = (v: unknown) => JSON.stringify(v);

describe('mergeSnapshots', () => {
  // [case, key, local text, remote text, local savedAt, remote savedAt, tombstones of the key, merged text, removals]
  const cases: Array<[string, string, string | null, string | null, number, number, Record<string, number>, string | null, string[]]> = [
    ['id list union, local first', K.DISMISSED_NOTES, j(['a', 'b']), j(['b', 'c']), 100, 200, {}, j(['a', 'b', 'c']), []],
    ['removed locally after the remote was saved stays removed', K.DISMISSED_NOTES, j(['a']), j(['a', 'b']), 300, 200, { b: 250 }, j(['a']), ['b']],
    ['added remotely after the tombstone survives', K.DISMISSED_NOTES, j(['a']), j(['a', 'b']), 300, 260, { b: 250 }, j(['a', 'b']), []],
    ['an old local item is judged at its own time', K.DISMISSED_NOTES, j(['a']), j([]), 100, 200, { a: 50 }, j(['a']), []],
    ['saved notes: any tombstone drops the local copy when remote is newer', K.COLLAPSED_NOTES, j(['a']), j([]), 100, 200, { a: 50 }, j([]), ['a']],
    ['saved notes: the same with local newer keeps it', K.COLLAPSED_NOTES, j(['a']), j([]), 300, 200, { a: 50 }, j(['a']), []],
    ['a dropped id cannot come back from the other side', K.BOOKMARK_IDS, j(['x']), j(['x']), 100, 200, { x: 50 }, j([]), ['x']],
    ['non-text items are skipped', K.RSS_FEEDS, j(['u', 1, null]), null, 100, 200, {}, j(['u']), []],
    ['neither side a list keeps the local value', K.BROWSE_RELAYS, 'oops', j({}), 100, 200, {}, 'oops', []],
    ['one side unreadable counts as empty', K.BROWSE_RELAYS, 'oops', j(['r']), 100, 200, {}, j(['r']), []],
    [
      'boards: newer side replaces a record in place',
      K.CUSTOM_FEEDS,
      j([{ id: 'a', title: 'old' }, { id: 'b' }]),
      j([{ id: 'c' }, { id: 'a', title: 'new' }]),
      100, 200, {},
      j([{ id: 'a', title: 'new' }, { id: 'b' }, { id: 'c' }]),
      [],
    ],
    [
      'boards: older remote does not replace; tombstoned board dropped',
      K.CUSTOM_FEEDS,
      j([{ id: 'a', title: 'mine' }, 'junk', { id: 7 }]),
      j([{ id: 'a', title: 'theirs' }, { id: 'd' }]),
      300, 200, { d: 250 },
      j([{ id: 'a', title: 'mine' }]),
      ['d'],
    ],
    ['filters: remote newer overwrites, tombstoned member dropped', K.TAB_FILTERS, j({ t1: 1, t2: 2 }), j({ t1: 9, t3: 3 }), 100, 200, { t2: 150 }, j({ t1: 9, t3: 3 }), ['t2']],
    ['filters: local newer keeps its members', K.TAB_FILTERS, j({ t1: 1 }), j({ t1: 9, t3: 3 }), 300, 200, {}, j({ t1: 1, t3: 3 }), []],
    ['last seen takes the larger even when local is newer', K.NOTIFICATIONS_LAST_SEEN, '100', '500', 300, 200, {}, '500', []],
    ['last seen of zero keeps the local value', K.NOTIFICATIONS_LAST_SEEN, null, '"x"', 100, 200, {}, null, []],
    ['plain key: remote newer wins', K.APP_CONFIG, j({ theme: 'dark' }), j({ theme: 'light' }), 100, 200, {}, j({ theme: 'light' }), []],
    ['plain key: remote null never wins', K.APP_CONFIG, j({ theme: 'dark' }), null, 100, 200, {}, j({ theme: 'dark' }), []],
    ['plain key: equal times keep local', K.ANON_MODE, '"reuse"', '"fresh"', 200, 200, {}, '"reuse"', []],
    ['name history both absent', K.PROFILE_NAME_HISTORY, null, null, 100, 200, {}, null, []],
    [
      'name history merged',
      K.PROFILE_NAME_HISTORY,
      null,
      j({ [PK]: [{ name: 'n', firstSeen: 5, lastSeen: 6 }] }),
      100, 200, {},
      j({ [PK]: [{ name: 'n', firstSeen: 5, lastSeen: 6 }] }),
      [],
    ],
  ];

  it.each(cases)('%s', (_name, key, l, r, lt, rt, dead, merged, removed) => {
    const result = mergeSnapshots(snap(lt, { [key]: l }), snap(rt, { [key]: r }, { [key]: dead }));
    expect(result.keys[key]).toBe(merged);
    expect(result.changedKeys).toEqual(merged === l ? [] : [key]);
    expect(result.removals).toEqual(removed.length > 0 ? [{ key, ids: removed }] : []);
  });

  it('unites both tombstone maps keeping the later time, and covers keys of either side', () => {
    const result = mergeSnapshots(
      snap(100, { a: '1' }, { k: { x: 10, y: 40 } }),
      snap(200, { b: '2' }, { k: { x: 30 }, j: { z: 1 } }),
    );
    expect(result.tombstones).toEqual({ k: { x: 30, y: 40 }, j: { z: 1 } });
    expect(result.keys).toEqual({ a: '1', b: '2' });
    expect(result.changedKeys).toEqual(['b']);
  });
});

describe('snapshot questions', () => {
  it.each([
    ['an id only in a', { [K.DISMISSED_NOTES]: j(['a', 'b']) }, { [K.DISMISSED_NOTES]: j(['a']) }, true],
    ['a board only in a', { [K.CUSTOM_FEEDS]: j([{ id: 'x' }]) }, {}, true],
    ['same ids', { [K.TAB_FILTERS]: j({ t: 1 }) }, { [K.TAB_FILTERS]: j({ t: 2 }) }, false],
    ['untracked keys differ', { [K.APP_CONFIG]: '1' }, {}, false],
  ])('hasItemsMissingFrom: %s', (_name, a, b, missing) => {
    expect(hasItemsMissingFrom(snap(0, a), snap(0, b))).toBe(missing);
  });

  it('snapshotHasAny looks for a non-null value', () => {
    const s = snap(0, { a: null, b: '' });
    expect(snapshotHasAny(s, ['a', 'c'])).toBe(false);
    expect(snapshotHasAny(s, ['a', 'b'])).toBe(true);
  });
});
