import { describe, expect, it } from 'vitest';
import { mergeNameHistories, parseNameHistory, recordProfileNames, type NameHistory } from './nameHistory';

const PK = 'ab'.repeat(32);
const DAY = 86_400;

describe('profile name history', () => {
  it('adds names, refreshes after a day, ignores bad keys and empty names', () => {
    const h: NameHistory = {};
    expect(recordProfileNames(h, 'xyz', 'alice', 1000)).toBe(false);
    expect(recordProfileNames(h, PK, ['  ', ''], 1000)).toBe(false);
    expect(recordProfileNames(h, PK, [' alice ', 'Al'], 1000)).toBe(true);
    expect(recordProfileNames(h, PK, 'alice', 1000 + DAY)).toBe(false);
    expect(recordProfileNames(h, PK, 'alice', 1001 + DAY)).toBe(true);
    expect(h[PK]).toEqual([
      { name: 'alice', firstSeen: 1000, lastSeen: 1001 + DAY },
      { name: 'Al', firstSeen: 1000, lastSeen: 1000 },
    ]);
    expect(recordProfileNames(h, PK, 'x'.repeat(200), 5)).toBe(true);
    expect(h[PK]?.some((e) => e.name === 'x'.repeat(120))).toBe(true);
  });

  it('keeps ten names and 2,000 keys, dropping the least recently seen', () => {
    const h: NameHistory = {};
    for (let i = 0; i < 12; i += 1) recordProfileNames(h, PK, `n${i}`, 100 + i);
    expect(h[PK]?.map((e) => e.name)).toEqual(['n11', 'n10', 'n9', 'n8', 'n7', 'n6', 'n5', 'n4', 'n3', 'n2']);
    for (let i = 0; i < 2_001; i += 1) {
      recordProfileNames(h, i.toString(16).padStart(64, '0'), 'n', 10_000 + i);
    }
    expect(Object.keys(h)).toHaveLength(2_000);
    expect(h[PK]).toBeUndefined();
    expect(h['0'.repeat(64)]).toBeUndefined();
  });

  it('merges two stored histories, widening the seen range', () => {
    const a = JSON.stringify({ [PK]: [{ name: 'alice', firstSeen: 500, lastSeen: 900 }], bad: [] });
    const b = JSON.stringify({ [PK]: [{ name: 'alice', firstSeen: 300, lastSeen: 700 }, { name: 'ally', firstSeen: 0, lastSeen: 0 }] });
    const merged = parseNameHistory(mergeNameHistories(a, b));
    expect(merged).toEqual({
      [PK]: [
        { name: 'alice', firstSeen: 300, lastSeen: 900 },
        { name: 'ally', firstSeen: 0, lastSeen: 0 },
      ],
    });
    expect(mergeNameHistories('not json', null)).toBe('{}');
  });
});
