// The batch parent fetch: a clean answer marks the ids not received as
// misses and resets found ones; a time-out marks nothing; ids in cooldown are
// not asked; cached ones come from the parent cache.
import type { NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RelayPool } from '../../src/relay';
import { fetchParentBatch } from '../../src/lookups/parents';
import { parentMisses, parentNotes } from '../../src/lookups/caches';

const hex = (s: string) => s.padStart(64, '0');
const ev = (id: string) => ({ id, pubkey: hex('1'), created_at: 1, kind: 1, tags: [], content: '', sig: '' }) as NostrEvent;

function fakePool(answer: (ids: string[], signal?: AbortSignal) => Promise<NostrEvent[]>) {
  const asked: string[][] = [];
  const pool = {
    query: (filters: Array<{ ids?: string[] }>, opts?: { signal?: AbortSignal }) => {
      asked.push(filters[0]!.ids ?? []);
      return answer(filters[0]!.ids ?? [], opts?.signal);
    },
  } as unknown as RelayPool;
  return { pool, asked };
}

beforeEach(() => vi.useFakeTimers({ now: 5_000_000, toFake: ['Date'] }));
afterEach(() => vi.useRealTimers());

describe('batch parents', () => {
  it('marks misses on a clean end, resets found ids, and skips ids in cooldown', async () => {
    const [a, b, c] = [hex('a1'), hex('b1'), hex('c1')];
    parentMisses.markMiss(b); // b had missed before and is in cooldown
    const { pool, asked } = fakePool(async () => [ev(a)]);
    const answer = await fetchParentBatch(pool, [a, b, c]);
    expect(asked).toEqual([[a, c]]);
    expect(answer.get(a)?.id).toBe(a);
    expect(answer.get(c)).toBeNull();
    expect(parentMisses.misses(c)).toBe(1);
    expect(parentMisses.misses(a)).toBe(0);
    expect(parentNotes.get(a)?.id).toBe(a);
    // A cached parent is not asked again.
    const again = fakePool(async () => []);
    expect((await fetchParentBatch(again.pool, [a])).get(a)?.id).toBe(a);
    expect(again.asked).toEqual([]);
  });

  it('a time-out marks nothing', async () => {
    const d = hex('d1');
    const { pool } = fakePool(async () => {
      throw Object.assign(new Error('aborted'), { name: 'AbortError' });
    });
    // The abort comes from the request's own time limit.
    vi.spyOn(AbortSignal, 'timeout').mockReturnValueOnce(AbortSignal.abort());
    await fetchParentBatch(pool, [d]);
    expect(parentMisses.misses(d)).toBe(0);
  });

  it('an error that is not the time-out counts as a clean end', async () => {
    const e = hex('e1');
    const { pool } = fakePool(async () => {
      throw new Error('relay said no');
    });
    await fetchParentBatch(pool, [e]);
    expect(parentMisses.misses(e)).toBe(1);
  });
});
