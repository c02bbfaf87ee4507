import { describe, expect, it } from 'vitest';
import { mergeRelayList, newestEvent, parseRelayListEntries, relayListTags } from '../../src/relay/relayListEntries';
import { rw } from './fixtures';

describe('parseRelayListEntries', () => {
  it('normalises, validates, reads markers one way and merges duplicates in first order', () => {
    expect(
      parseRelayListEntries([
        ['r', 'wss://a.example'],
        ['r', 'wss://b.example', 'read'],
        ['r', 'wss://c.example', 'write'],
        ['r', 'wss://d.example', 'inbox'],
        ['r', 'B.example', 'write'],
        ['r', 'ws://e.example'],
        ['r', 'wss://192.168.1.1'],
        ['r', ''],
        ['r'],
        ['p', 'wss://f.example'],
        ['r', 'not a url at all'],
      ]),
    ).toEqual([
      rw('wss://a.example/'),
      rw('wss://b.example/', true, true),
      rw('wss://c.example/', false, true),
      rw('wss://d.example/'),
      rw('wss://e.example/'),
    ]);
  });
});

describe('relayListTags', () => {
  it('writes one tag per flagged entry', () => {
    expect(
      relayListTags([rw('wss://a/'), rw('wss://b/', true, false), rw('wss://c/', false, true), rw('wss://d/', false, false)]),
    ).toEqual([['r', 'wss://a/'], ['r', 'wss://b/', 'read'], ['r', 'wss://c/', 'write']]);
  });
});

describe('mergeRelayList', () => {
  const current = [rw('wss://a.example/'), rw('wss://b.example/', true, false)];
  it.each([
    ['adds a new URL at the end', [rw('wss://c.example')], [], [rw('wss://a.example/'), rw('wss://b.example/', true, false), rw('wss://c.example/')]],
    ['desired flags replace current ones', [rw('wss://b.example', false, true)], [], [rw('wss://a.example/'), rw('wss://b.example/', false, true)]],
    ['removals are normalised', [], ['b.example'], [rw('wss://a.example/')]],
    ['invalid desired URLs are ignored', [rw('wss://10.0.0.1')], [], current],
    ['entries with neither flag drop out', [rw('wss://a.example', false, false)], [], [rw('wss://b.example/', true, false)]],
    ['removing everything gives nothing', [], ['wss://a.example', 'wss://b.example/'], []],
  ])('%s', (_name, desired, removals, out) => {
    expect(mergeRelayList(current, desired, removals)).toEqual(out);
  });
});

describe('newestEvent', () => {
  it('takes the newest created_at, the smaller id on a tie', () => {
    expect(newestEvent([])).toBeUndefined();
    expect(newestEvent([{ id: 'b', created_at: 5 }, { id: 'a', created_at: 5 }, { id: 'c', created_at: 4 }])?.id).toBe('a');
    expect(newestEvent([{ id: 'a', created_at: 4 }, { id: 'z', created_at: 6 }])?.id).toBe('z');
  });
});
