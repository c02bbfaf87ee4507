import { describe, expect, it } from 'vitest';
import { addPersonToBoard, newPersonBoard, personTitle } from './profileEvents';
import type { Board } from './record';

const pk = 'a'.repeat(64);
const other = 'b'.repeat(64);
const board = (id: string, pubkeys: string[] = []): Board => ({ id, title: id, pubkeys, relays: [], rssUrls: [], hashtags: [] });

describe('boards from a profile', () => {
  it.each([
    [{ display_name: ' Alice ', name: 'alice' }, 'Alice'],
    [{ display_name: '', name: 'alice' }, 'alice'],
    [{ display_name: 7 }, /^npub1.{7}….{4}$/],
    [null, /^npub1/],
  ])('title from %j', (meta, want) => {
    const t = personTitle(pk, meta);
    if (typeof want === 'string') expect(t).toBe(want);
    else expect(t).toMatch(want);
  });

  it('a new board holds that one person, comes last and opens', () => {
    const r = newPersonBoard([board('100')], pk, 'Alice', 100);
    expect(r.boards).toHaveLength(2);
    expect(r.boards[1]).toMatchObject({ id: '101', title: 'Alice', sourceScope: 'some-follows', pubkeys: [pk] });
    expect(r.open).toBe('feed:101');
    expect(r.notice).toEqual({ title: 'Sorvaline created', description: 'New sorvaline for Alice' });
  });

  it.each([
    ['adds the person', [board('1', [other])], '1', [other, pk], 'Added to sorvaline'],
    ['already there (any case)', [board('1', [pk.toUpperCase()])], '1', [pk.toUpperCase()], 'Already on this sorvaline'],
  ])('add: %s', (_n, boards, id, keys, title) => {
    const r = addPersonToBoard(boards, pk, id)!;
    expect(r.boards[0]!.pubkeys).toEqual(keys);
    expect(r.notice.title).toBe(title);
  });

  it('add to a board that is gone does nothing', () => {
    expect(addPersonToBoard([board('1')], pk, '2')).toBeNull();
  });
});
