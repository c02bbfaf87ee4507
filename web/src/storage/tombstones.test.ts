import { describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from './keys';
import {
  TOMBSTONE_MAX_AGE_SECS,
  itemIds,
  mergeIds,
  mergeTombstonesInto,
  parseTombstoneMap,
  pruneTombstones,
  recordRemovedIds,
  type TombstoneMap,
} from './tombstones';

const { CUSTOM_FEEDS, TAB_FILTERS, BOOKMARK_IDS, APP_CONFIG } = STORAGE_KEYS;

describe('tombstones', () => {
  it.each([
    [BOOKMARK_IDS, '["a",1,"b",null]', ['a', 'b']],
    [CUSTOM_FEEDS, '[{"id":"x"},{"id":2},"y",{"id":"z"}]', ['x', 'z']],
    [TAB_FILTERS, '{"t1":{},"t2":null}', ['t1', 't2']],
    [TAB_FILTERS, '[1]', []],
    [BOOKMARK_IDS, 'not json', []],
    [APP_CONFIG, '["a"]', []],
  ])('ids of %s %s', (key, text, ids) => {
    expect(itemIds(key, text)).toEqual(ids);
  });

  it('records only ids that left the value', () => {
    const map: TombstoneMap = {};
    expect(recordRemovedIds(map, CUSTOM_FEEDS, '[{"id":"a"},{"id":"b"}]', '[{"id":"a"}]', 100)).toBe(true);
    expect(recordRemovedIds(map, CUSTOM_FEEDS, '[{"id":"a"}]', '[{"id":"a"},{"id":"b"}]', 200)).toBe(false);
    expect(recordRemovedIds(map, BOOKMARK_IDS, null, '["a"]', 200)).toBe(false);
    expect(recordRemovedIds(map, BOOKMARK_IDS, '["a"]', null, 300)).toBe(true);
    expect(map).toEqual({ [CUSTOM_FEEDS]: { b: 100 }, [BOOKMARK_IDS]: { a: 300 } });
  });

  it('prunes by age at the 180-day boundary', () => {
    const now = 20_000_000;
    const map: TombstoneMap = {
      k: { edge: now - TOMBSTONE_MAX_AGE_SECS, old: now - TOMBSTONE_MAX_AGE_SECS - 1 },
      gone: { x: 1 },
    };
    pruneTombstones(map, now);
    expect(map).toEqual({ k: { edge: now - TOMBSTONE_MAX_AGE_SECS } });
  });

  it('keeps the newest 20,000 entries', () => {
    const now = 20_000_000;
    const map: TombstoneMap = { a: {}, b: {} };
    for (let i = 0; i < 10_000; i += 1) map.a![`a${i}`] = now - 10_000 + i;
    for (let i = 0; i < 10_000; i += 1) map.b![`b${i}`] = now - 20_000 + i;
    pruneTombstones(map, now);
    expect(Object.keys(map.b!)).toHaveLength(10_000);
    map.a!.extra = now;
    pruneTombstones(map, now);
    expect(Object.keys(map.a!).length + Object.keys(map.b!).length).toBe(20_000);
    expect(map.b!.b0).toBeUndefined();
    expect(map.b!.b1).toBe(now - 20_000 + 1);
  });

  it('reads only objects of numbers', () => {
    expect(parseTombstoneMap('[1]')).toEqual({});
    expect(parseTombstoneMap('{"k":{"a":1,"b":"2"},"j":3}')).toEqual({ k: { a: 1 } });
  });

  it('imports from the floor on, keeping the later time', () => {
    const target: TombstoneMap = { k: { a: 500, b: 900 } };
    expect(mergeTombstonesInto(target, { k: { a: 600, b: 800, c: 99 }, j: { d: 1000 } }, 100)).toBe(true);
    expect(target).toEqual({ k: { a: 600, b: 900 }, j: { d: 1000 } });
    expect(mergeTombstonesInto(target, { k: { a: 600 } }, 100)).toBe(false);
  });

  it.each([
    ['appends new ids', ['a'], ['b', 'a'], undefined, ['a', 'b'], true],
    ['skips one tombstoned at the time', ['a'], ['b'], { b: 50 }, ['a'], false],
    ['takes one tombstoned before the time', ['a'], ['b'], { b: 49 }, ['a', 'b'], true],
  ])('mergeIds %s', (_name, list, additions, dead, ids, changed) => {
    expect(mergeIds(list, additions, 50, dead)).toEqual({ ids, changed });
  });
});
