import type { NostrEvent } from '@nostrify/types';
import { describe, expect, it, vi } from 'vitest';
import {
  additiveHashtags,
  appendOlder,
  fetchHashtagNotes,
  hashtagFilter,
  keepHashtagNote,
  nonFollowKeys,
  olderHashtagFilter,
} from './extras';

const hex = (n: number) => n.toString(16).padStart(64, '0');
let seq = 0;
function ev(over: Partial<NostrEvent> = {}): NostrEvent {
  seq++;
  return { id: hex(1000 + seq), pubkey: hex(1), kind: 1, created_at: 100, tags: [], content: '', sig: '', ...over };
}

describe('board hashtags in queries', () => {
  it.each([
    [{ hashtags: ['#Nostr', 'nostr', ' Art ', '#', ''] }, ['nostr', 'art']],
    [{ hashtags: ['Nostr'], hashtagMode: 'additive' }, ['nostr']],
    [{ hashtags: ['nostr'], hashtagMode: 'subtractive' }, []],
  ])('%j → %j', (board, want) => {
    expect(additiveHashtags(board)).toEqual(want);
  });
});

describe('the spam rule for hashtag notes', () => {
  const t = (...tags: string[]) => tags.map((x) => ['t', x]);
  it.each([
    ['the text uses the tag', ev({ content: 'hello #nostr', tags: t('nostr', 'a', 'b') }), ['nostr'], true],
    ['one tag, not in the text', ev({ content: 'hello', tags: t('nostr') }), ['nostr'], true],
    ['one tag among several, not in the text', ev({ content: 'buy now', tags: t('nostr', 'bitcoin', 'ad') }), ['nostr'], false],
    // Another board hashtag the note never carries does not rescue it.
    ['spam for one, unrelated to the other', ev({ content: 'buy', tags: t('nostr', 'ad') }), ['nostr', 'art'], false],
    ['spam for one, used in the text for the other', ev({ content: '#art', tags: t('nostr', 'ad', 'art') }), ['nostr', 'art'], true],
    ['carries none of them', ev({ content: 'hi', tags: t('cats') }), ['nostr'], false],
    ['tag in another case', ev({ content: 'x', tags: t('NOSTR') }), ['nostr'], true],
  ])('%s', (_name, e, tags, keep) => {
    expect(keepHashtagNote(e, tags)).toBe(keep);
  });
});

describe('hashtag filters', () => {
  it('the recent query spans 7 days times the multiplier', () => {
    const f = hashtagFilter(['nostr'], 60, 2_000_000, 2);
    expect(f).toMatchObject({ '#t': ['nostr'], limit: 60, since: 2_000_000 - 14 * 86_400 });
    expect(f.kinds).not.toContain(5);
  });
  it.each([
    ['nothing held: before now', [] as NostrEvent[], 999],
    ['before the oldest held', [ev({ created_at: 500 }), ev({ created_at: 300 })], 299],
    ['never below zero', [ev({ created_at: 0 })], 0],
  ])('older: %s', (_n, held, until) => {
    expect(olderHashtagFilter(['a'], held, 25, 1000)).toMatchObject({ since: 0, until, limit: 25 });
  });
});

describe('fetching hashtag notes', () => {
  it('keeps what passes the spam rule, newest first, each once', async () => {
    const a = ev({ created_at: 10, content: '#nostr' });
    const b = ev({ created_at: 20, tags: [['t', 'nostr']] });
    const spam = ev({ created_at: 30, tags: [['t', 'nostr'], ['t', 'x']] });
    const got = await fetchHashtagNotes(async () => [a, b, spam, a], {}, ['nostr']);
    expect(got.map((e) => e.id)).toEqual([b.id, a.id]);
  });
  it('a failed query gives nothing and is logged', async () => {
    const log = vi.fn();
    const got = await fetchHashtagNotes(() => Promise.reject(new Error('down')), {}, ['nostr'], log);
    expect(got).toEqual([]);
    expect(log).toHaveBeenCalledWith('[hashtagFetch] Query failed:', expect.any(Error));
  });
});

describe('appending older hashtag notes', () => {
  const held = [ev({ created_at: 50 }), ev({ created_at: 40 })];
  it('keeps the held list first and adds the new ones newest first', () => {
    const x = ev({ created_at: 10 });
    const y = ev({ created_at: 20 });
    expect(appendOlder(held, [x, held[0]!, y]).map((e) => e.created_at)).toEqual([50, 40, 20, 10]);
  });
  it('answers the same list when nothing is new', () => {
    expect(appendOlder(held, [held[1]!])).toBe(held);
  });
});

describe('people the user does not follow', () => {
  const [a, b, c, me] = [hex(0xa), hex(0xb), hex(0xc), hex(0xd)];
  it.each([
    ['some follows: only strangers, each once, lower-cased', { sourceScope: 'some-follows', pubkeys: [a, b.toUpperCase(), b, c, me, 'npub1x'] }, [a], [b, c]],
    ['derived scope (no scope stored) counts as picked people', { pubkeys: [a, b] }, [a], [b]],
    ['other scopes have none', { sourceScope: 'relays', pubkeys: [a, b] }, [], []],
  ])('%s', (_n, board, contacts, want) => {
    expect(nonFollowKeys(board, contacts, me)).toEqual(want);
  });
  it('waits for the follow list', () => {
    expect(nonFollowKeys({ pubkeys: [a] }, undefined, me)).toEqual([]);
  });
});
