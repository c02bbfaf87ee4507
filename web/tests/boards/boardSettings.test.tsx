// @vitest-environment jsdom
// Settings the board reads, through the mounted app against a test relay:
// the feed-size multiplier kept per device class, and "Collapse reactions".
import { finalizeEvent } from 'nostr-tools';
import type { Filter } from 'nostr-tools';
import { waitFor } from '@testing-library/react';
// Loaded once here (transformed for the whole file); each test then loads the modules afresh as a page would.
import '../../src/app/App';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { TestRelay } from '../rig';
import { relayForEveryHost } from '../relay/net';
import { BOARD_FIRST_LOAD_MS, boardOfTwo, newPerson, now, openBoardPage, pageLoadSuite, signIn, withoutLayout } from './page';

pageLoadSuite();

// New people for every test: a page of an earlier test may still ask for its own.
let skP: Uint8Array;
let skQ: Uint8Array;
let P: string;
let Q: string;

let relay: TestRelay;

beforeAll(() => {
  withoutLayout();
  signIn();
});
beforeEach(async () => {
  ({ sk: skP, pk: P } = newPerson());
  ({ sk: skQ, pk: Q } = newPerson());
  relay = await relayForEveryHost();
});

/** The filters of every REQ the relay received. */
const requested = (): Filter[] =>
  relay.received.flatMap((m) => (Array.isArray(m.message) && m.message[0] === 'REQ' ? (m.message.slice(2) as Filter[]) : []));

const cardIds = () => [...document.querySelectorAll('[data-board-card]')].map((el) => el.getAttribute('data-note-id'));

/** The window a board of a few people reads at start, in seconds, at the multiplier 1. */
const BOARD_WINDOW = 259_200;

async function openBoard(stored: Record<string, string>) {
  const page = await openBoardPage(boardOfTwo(P, Q), stored);
  expect(page.storage.pageDeviceClass).toBe('web');
  page.release();
  return page;
}

describe('settings the board reads', () => {
  it.each([
    ['the device class key', { 'web:sorvaline:feed-limit-multiplier': '3', 'sorvaline:feed-limit-multiplier': '1' }, 3],
    ['the plain key while the device key is unset', { 'sorvaline:feed-limit-multiplier': '2' }, 2],
  ])('the feed size follows %s', async (_name, stored, times) => {
    // A note of this minute: the window read is then the board's only read of
    // a time range (after a window whose newest note is older, the board reads
    // the last minute again, a range of its own).
    const note = finalizeEvent({ kind: 1, created_at: now(), content: 'hello', tags: [] }, skP);
    relay.seed(note);
    await openBoard(stored);
    // The card shows once the board's first load is done: every read of it is in.
    await waitFor(() => expect(cardIds()).toContain(note.id), { timeout: BOARD_FIRST_LOAD_MS });
    const rangeReads = requested().filter((f) => f.authors?.includes(P) && f.since !== undefined && f.until !== undefined);
    expect(rangeReads.length).toBeGreaterThan(0);
    expect(new Set(rangeReads.map((f) => f.until! - f.since!))).toEqual(new Set([BOARD_WINDOW * times]));
  });

  it.each([
    ['on: a quote note goes', 'true', false],
    ['off: a quote note stays', 'false', true],
  ])('"Collapse reactions" %s', async (_name, collapse, quoteShown) => {
    const older = finalizeEvent({ kind: 1, created_at: now() - 3_000, content: 'earlier words', tags: [] }, skP);
    const note = finalizeEvent({ kind: 1, created_at: now() - 120, content: 'original words', tags: [] }, skP);
    const quote = finalizeEvent({ kind: 1, created_at: now() - 60, content: 'look at this', tags: [['q', 'f'.repeat(64)]] }, skQ);
    relay.seed(older, note, quote);
    await openBoard({ 'sorvaline:collapse-reactions': collapse });
    // The plain note shows either way; the quote, loaded with it, only without collapsing.
    if (quoteShown) await waitFor(() => expect(cardIds()).toEqual(expect.arrayContaining([quote.id, note.id])), { timeout: BOARD_FIRST_LOAD_MS });
    else await waitFor(() => expect(cardIds()).toContain(note.id), { timeout: BOARD_FIRST_LOAD_MS });
    expect(cardIds().includes(quote.id)).toBe(quoteShown);
  });

  it('an author who asked relays to erase the account after their note shows as a deleted account', async () => {
    const older = finalizeEvent({ kind: 1, created_at: now() - 3_000, content: 'earlier words', tags: [] }, skP);
    const kept = finalizeEvent({ kind: 1, created_at: now() - 180, content: 'still here', tags: [] }, skP);
    const gone = finalizeEvent({ kind: 1, created_at: now() - 120, content: 'before leaving', tags: [] }, skQ);
    const vanish = finalizeEvent({ kind: 62, created_at: now() - 60, content: 'Account deleted by owner.', tags: [['relay', 'ALL_RELAYS']] }, skQ);
    relay.seed(older, kept, gone, vanish);
    await openBoard({});
    await waitFor(() => expect(cardIds()).toEqual(expect.arrayContaining([gone.id, kept.id])), { timeout: BOARD_FIRST_LOAD_MS });
    const card = (id: string) => document.querySelector(`[data-board-card][data-note-id="${id}"]`)!;
    await waitFor(() => expect(card(gone.id).textContent).toContain('This user deleted their account.'));
    expect(card(kept.id).textContent).not.toContain('This user deleted their account.');
  });
});
