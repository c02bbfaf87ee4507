// Finding saved notes and the user's own dismissed notes: known notes first,
// batches of the documented sizes, and what stays missing.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { describe, expect, it } from 'vitest';
import { findOwnDismissed, loadSavedNotes, restoredText } from '../../src/saved';

const id = (n: number) => n.toString(16).padStart(64, '0');
const ev = (n: number, pubkey = 'a'.repeat(64)): NostrEvent => ({ id: id(n), pubkey, kind: 1, created_at: n, tags: [], content: '', sig: '' });

describe('saved notes', () => {
  it('takes known notes first, asks the pool in batches of 50, then relays three at a time with at most 100 ids each', async () => {
    const ids = Array.from({ length: 260 }, (_, i) => id(i + 1));
    const poolBatches: number[] = [];
    const relayCalls: string[] = [];
    const out = await loadSavedNotes(ids, {
      known: (want) => want.filter((x) => x === id(1)).map(() => ev(1)),
      pool: async (f: NostrFilter) => {
        poolBatches.push(f.ids!.length);
        return f.ids!.filter((x) => parseInt(x, 16) <= 100).map((x) => ev(parseInt(x, 16)));
      },
      relay: async (url, f) => {
        relayCalls.push(`${url}:${f.ids!.length}`);
        return url === 'r4' ? f.ids!.filter((x) => parseInt(x, 16) <= 250).map((x) => ev(parseInt(x, 16))) : [];
      },
      relays: ['r1', 'r2', 'r3', 'r4', 'r5'],
    });
    expect(poolBatches).toEqual([50, 50, 50, 50, 50, 9]);
    // r4 and r5 are asked together, for what the first three left missing.
    expect(relayCalls.sort()).toEqual(['r1:100', 'r1:60', 'r2:100', 'r2:60', 'r3:100', 'r3:60', 'r4:100', 'r4:60', 'r5:100', 'r5:60']);
    expect(out.missing).toEqual(ids.slice(250));
    expect(out.events[0]!.id).toBe(id(250));
    expect(out.events).toHaveLength(250);
  });
});

describe('restoring own dismissed notes', () => {
  it('asks in batches of 200 by the user and keeps only their notes', async () => {
    const me = 'b'.repeat(64);
    const dismissed = Array.from({ length: 450 }, (_, i) => id(i + 1));
    const asked: Array<[number, string[] | undefined]> = [];
    const own = await findOwnDismissed(dismissed, me, async (f) => {
      asked.push([f.ids!.length, f.authors]);
      return f.ids!.filter((x) => parseInt(x, 16) % 100 === 0).map((x) => ev(parseInt(x, 16), me)).concat([ev(7)]);
    });
    expect(asked).toEqual([[200, [me]], [200, [me]], [50, [me]]]);
    expect(own).toEqual([id(100), id(200), id(300), id(400)]);
  });

  it.each([
    [1, 'Restored 1 of your note'],
    [4, 'Restored 4 of your notes'],
  ])('%i → %s', (n, text) => expect(restoredText(n)).toBe(text));
});
