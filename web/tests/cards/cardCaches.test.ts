// @vitest-environment jsdom
// The cards' page-life caches: the zapped totals keep at most 10,000 notes,
// the least recently zapped dropped first; logging out empties them all once
// the application has registered its hook.
import { afterEach, describe, expect, it } from 'vitest';
import { memoryStore } from '../auth/memoryStore';

const { addZapSent, zapSentTotal, ZAP_SENT_LIMIT, subscribeZapSent } = await import('../../src/zaps');
const { resetZapState } = await import('../../src/zaps/zapState');
const { cardHeights, ownReactions } = await import('../../src/cards');

afterEach(() => {
  resetZapState();
  cardHeights.clear();
  ownReactions.clear();
});

const id = (i: number) => `note-${i}`;

describe('zapped totals', () => {
  it.each<[string, () => void, Record<string, number>]>([
    ['sums zaps to one note', () => {
      addZapSent('a', 21);
      addZapSent('a', 100);
    }, { a: 121 }],
    ['at the limit nothing is dropped', () => {
      for (let i = 0; i < ZAP_SENT_LIMIT; i++) addZapSent(id(i), 1);
    }, { [id(0)]: 1, [id(ZAP_SENT_LIMIT - 1)]: 1 }],
    ['one over the limit drops the oldest', () => {
      for (let i = 0; i <= ZAP_SENT_LIMIT; i++) addZapSent(id(i), 1);
    }, { [id(0)]: 0, [id(1)]: 1, [id(ZAP_SENT_LIMIT)]: 1 }],
    ['a note zapped again counts as recent and keeps its sum', () => {
      addZapSent(id(0), 5);
      for (let i = 1; i < ZAP_SENT_LIMIT; i++) addZapSent(id(i), 1);
      addZapSent(id(0), 5);
      addZapSent('new', 7);
    }, { [id(0)]: 10, [id(1)]: 0, [id(2)]: 1, new: 7 }],
  ])('%s', (_name, run, expected) => {
    run();
    for (const [note, sats] of Object.entries(expected)) expect(zapSentTotal(note)).toBe(sats);
  });
});

describe('logout', () => {
  it('empties the card heights, own reactions and zapped totals, and tells the zap listeners', async () => {
    // The application's start-up registers the hook.
    await import('../../src/app/seams');
    const accounts = await import('../../src/auth/accounts');
    cardHeights.set('n1', 120);
    ownReactions.set('n1', { emoji: '+' });
    addZapSent('n1', 21);
    let told = 0;
    const stop = subscribeZapSent(() => told++);
    const A = 'a'.repeat(64);
    const env = { store: memoryStore({ 'sorvaline:active-user-pubkey': A }), local: localStorage, session: sessionStorage, reload: () => {}, sleep: async () => {}, now: () => 1 };
    await accounts.logoutAccount(A, env);
    stop();
    expect([cardHeights.size, ownReactions.size, zapSentTotal('n1'), told]).toEqual([0, 0, 0, 1]);
  });
});
