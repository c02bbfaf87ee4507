import type { NostrEvent } from '@nostrify/types';
import { describe, expect, it } from 'vitest';
import { OWN_NOTES_BUDGET_MS, OWN_NOTES_LIMIT, fetchOwnNotes } from './useOwnNotes';
import { emptyAnswer } from './query';
import type { PageQuery } from './query';

const hex = (n: number) => n.toString(16).padStart(64, '0');
const ME = hex(0xaa);
const NOW = 1_000_000;
let seq = 0;
const answer = (events: NostrEvent[]) => ({ ...emptyAnswer(), events, relaysAnswered: 1, relaysTotal: 1 });
const ev = (created_at: number, pubkey = ME): NostrEvent => ({ id: hex(++seq), pubkey, kind: 1, created_at, tags: [], content: '', sig: '' });

describe('own notes for "Include my notes"', () => {
  it.each([
    ['the tab window', 600, NOW - 600],
    ['no window: one hour', 0, NOW - 3_600],
  ])('asks %s with limit 500 and 20 s', async (_n, window, since) => {
    const asked: unknown[] = [];
    const query: PageQuery = async (s, u, o) => {
      asked.push([s, u, o.limit, o.budgetMs]);
      return answer([]);
    };
    await fetchOwnNotes(query, ME, window, NOW);
    expect(asked).toEqual([[since, NOW, OWN_NOTES_LIMIT, OWN_NOTES_BUDGET_MS]]);
  });

  it("keeps only the user's notes within [start, now + 300 s]", async () => {
    const mine = ev(NOW - 10);
    const edge = ev(NOW + 300);
    const sent = [mine, edge, ev(NOW - 20, hex(0xbb)), ev(NOW + 301), ev(NOW - 3_601)];
    const query: PageQuery = async () => answer(sent);
    expect(await fetchOwnNotes(query, ME, 3_600, NOW)).toEqual([mine, edge]);
  });
});
