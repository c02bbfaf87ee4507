import { describe, expect, it } from 'vitest';
import type { NostrEvent } from '@nostrify/types';
import {
  applyToKeys,
  applyToTags,
  contactKeys,
  followBase,
  likelyScheme,
  muteBase,
  parsePrivateTags,
} from '../../src/social/followLists';
import type { FollowOp } from '../../src/social/followLists';
import type { LatestListProbe } from '../../src/relay';

const K = (c: string) => c.repeat(64);
const A = K('a');
const B = K('b');
const C = K('c');
const ev = (tags: string[][], content = '', created_at = 10, id = 'x'): NostrEvent =>
  ({ id, pubkey: K('f'), sig: '', kind: 3, created_at, tags, content }) as NostrEvent;

describe('contactKeys', () => {
  it('keeps valid lower-case p keys in order, once, and counts the rest', () => {
    expect(
      contactKeys([['p', A, 'wss://r.example', 'al'], ['e', B], ['p', 'A'.repeat(64)], ['p', 'xyz'], ['p'], ['p', B], ['p', A]]),
    ).toEqual({ keys: [A, B], dropped: 3 });
  });
});

describe('follow edits', () => {
  const tags = [['p', A, 'wss://hint.example', 'alice'], ['t', 'nostr'], ['p', B]];
  it.each<[string, FollowOp, string[][] | null]>([
    ['add appends', { add: C }, [...tags, ['p', C]]],
    ['add of a present key changes nothing', { add: A }, null],
    ['remove takes every copy and keeps the rest', { remove: B }, [['p', A, 'wss://hint.example', 'alice'], ['t', 'nostr']]],
    ['remove of an absent key changes nothing', { remove: C }, null],
  ])('%s', (_n, op, out) => {
    expect(applyToTags(tags, op)).toEqual(out);
  });
  it('keys: the same rules on the shown list', () => {
    expect(applyToKeys([A], { add: B })).toEqual([A, B]);
    expect(applyToKeys([A], { add: A })).toBeNull();
    expect(applyToKeys([A, B], { remove: A })).toEqual([B]);
    expect(applyToKeys([], { remove: A })).toBeNull();
  });
});

describe('follow base (probe × known × op)', () => {
  const found: LatestListProbe = { status: 'found', event: ev([['p', A, 'wss://h.example', 'pet']], '{"wss://r.example":{}}') };
  const empty: LatestListProbe = { status: 'confirmed-empty' };
  const unconfirmed: LatestListProbe = { status: 'unconfirmed' };
  const foundBase = { tags: [['p', A, 'wss://h.example', 'pet']], content: '{"wss://r.example":{}}', createdAt: found.status === 'found' ? found.event.created_at : 0 };
  it.each<[string, LatestListProbe, string[], FollowOp, unknown]>([
    ['found, add: the event as it is', found, [B], { add: C }, foundBase],
    ['found, remove: the event as it is', found, [], { remove: A }, foundBase],
    ['empty, known, add: the known keys', empty, [B], { add: C }, { tags: [['p', B]], content: '' }],
    ['empty, known, remove: the known keys', empty, [B], { remove: B }, { tags: [['p', B]], content: '' }],
    ['empty, nothing known, add: an empty list', empty, [], { add: C }, { tags: [], content: '' }],
    ['empty, nothing known, remove: none', empty, [], { remove: C }, null],
    ['unconfirmed, known, add: none', unconfirmed, [B], { add: C }, null],
    ['unconfirmed, known, remove: none', unconfirmed, [B], { remove: B }, null],
    ['unconfirmed, nothing known: none', unconfirmed, [], { add: C }, null],
  ])('%s', (_n, probe, known, op, out) => {
    expect(followBase(probe, known, op)).toEqual(out);
  });
});

describe('mute base', () => {
  const older = ev([['p', A]], 'old', 5, 'o');
  const newer = ev([['p', B]], 'new', 9, 'n');
  it.each<[string, LatestListProbe, NostrEvent | null, unknown]>([
    ['found newer than the cache', { status: 'found', event: newer }, older, { tags: [['p', B]], content: 'new', createdAt: 9 }],
    ['cache newer than the found list', { status: 'found', event: older }, newer, { tags: [['p', B]], content: 'new', createdAt: 9 }],
    ['confirmed empty with a cached list', { status: 'confirmed-empty' }, older, { tags: [['p', A]], content: 'old', createdAt: 5 }],
    ['confirmed empty, nothing cached', { status: 'confirmed-empty' }, null, { tags: [], content: '' }],
    ['unconfirmed, even with a cached list', { status: 'unconfirmed' }, newer, null],
  ])('%s', (_n, probe, cached, out) => {
    expect(muteBase(probe, cached)).toEqual(out);
  });
});

describe('private parts', () => {
  it.each<[string, string[][] | null]>([
    ['[["p","x"],["t","y"]]', [['p', 'x'], ['t', 'y']]],
    ['[["p","x"],[1],"s",["word"]]', [['p', 'x'], ['word']]],
    ['{"p":"x"}', null],
    ['not json', null],
  ])('%s', (text, out) => {
    expect(parsePrivateTags(text)).toEqual(out);
  });
  it('tells NIP-04 texts by their iv', () => {
    expect(likelyScheme('abc?iv=def')).toBe('nip04');
    expect(likelyScheme('AgXy')).toBe('nip44');
  });
});

describe('followed people', async () => {
  const { mergeFollowedPeople, hasMoreFollowed } = await import('../../src/social/followedPeople');
  it('paging and merging', () => {
    expect([hasMoreFollowed(600, 0), hasMoreFollowed(600, 100), hasMoreFollowed(500, 0)]).toEqual([true, false, false]);
    expect(
      mergeFollowedPeople([{ pubkey: A, name: 'a' }, { pubkey: B, name: 'b', picture: 'x' }], [{ pubkey: A, name: 'a2', picture: 'y' }, { pubkey: B, name: 'b2', picture: 'z' }, { pubkey: C, name: 'c' }]),
    ).toEqual([{ pubkey: A, name: 'a2', picture: 'y' }, { pubkey: B, name: 'b', picture: 'x' }, { pubkey: C, name: 'c' }]);
  });
});
