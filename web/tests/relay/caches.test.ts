import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NostrEvent } from '@nostrify/types';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const notes = await import('../../src/storage/notesCache');
const profiles = await import('../../src/storage/profileCache');
const summaries = await import('../../src/storage/profileSummaries');
const { feedHash } = await import('../../src/storage/feedHash');
const boards = await import('../../src/storage/customFeedCache');
const { addRelayEntry, INVALID_RELAY_URL, WRONG_SCHEME, RELAY_EXISTS, SCHEME_EXPLANATION } = await import(
  '../../src/relay/relayListPublish'
);
const { setDesktopRelayRules } = await import('../../src/relay/relayUrl');

const ev = (i: number, pubkey = 'p'.repeat(64)): NostrEvent => ({
  id: i.toString(16).padStart(64, '0'),
  pubkey,
  kind: 1,
  created_at: 1_000 + i,
  tags: [],
  content: '',
  sig: '',
});

describe('feedHash', () => {
  it.each([
    ['', `${(2166136261).toString(36)}:0`],
    ['a', `${(0xe40c292c).toString(36)}:1`],
    ['foobar', `${(0xbf9cf968).toString(36)}:6`],
    ['x'.repeat(40), `:${(40).toString(36)}`],
  ])('%j', (text, expected) => {
    if (expected.startsWith(':')) expect(feedHash(text).endsWith(expected)).toBe(true);
    else expect(feedHash(text)).toBe(expected);
  });
});

describe('notes cache', () => {
  beforeEach(() => notes.resetNotesCacheMemory());
  afterEach(() => vi.useRealTimers());

  it('the 5,001st note evicts the least recently accessed one, in memory and in the put’s transaction', async () => {
    await notes.clearNotesCache();
    await notes.loadNotesFromCache();
    vi.useFakeTimers({ now: 10_000, toFake: ['Date'] });
    await notes.saveNotesToCache([ev(0)]);
    vi.setSystemTime(20_000);
    await notes.saveNotesToCache(Array.from({ length: 4_999 }, (_, i) => ev(i + 1)));
    expect(notes.getNotesFromMemory()).toHaveLength(5_000);
    vi.setSystemTime(30_000);
    await notes.saveNotesToCache([ev(1)]); // touched again: no longer among the oldest

    const spy = vi.spyOn(IDBDatabase.prototype, 'transaction');
    await notes.saveNotesToCache([ev(5_000)]);
    expect(spy).toHaveBeenCalledTimes(1);
    spy.mockRestore();

    const ids = new Set(notes.getNotesFromMemory().map((e) => e.id));
    expect(ids.size).toBe(5_000);
    expect(ids.has(ev(0).id)).toBe(false);
    expect(ids.has(ev(5_000).id)).toBe(true);
    notes.resetNotesCacheMemory();
    const reloaded = await notes.loadNotesFromCache();
    expect(reloaded).toHaveLength(5_000);
    expect(reloaded.some((e) => e.id === ev(0).id)).toBe(false);
  });

  it('merging known events adds nothing and writes nothing; idle notes leave memory but come back after a reload', async () => {
    await notes.clearNotesCache();
    await notes.loadNotesFromCache();
    vi.useFakeTimers({ now: 0, toFake: ['Date'] });
    await notes.saveNotesToCache([ev(1), ev(2)]);
    const spy = vi.spyOn(IDBDatabase.prototype, 'transaction');
    expect(await notes.mergeNotesToCache([ev(1), ev(2)])).toBe(0);
    expect(spy).not.toHaveBeenCalled();
    spy.mockRestore();
    expect(await notes.mergeNotesToCache([ev(3), ev(3)])).toBe(1);
    vi.setSystemTime(3_600_001);
    expect(notes.getNotesFromMemory()).toEqual([]);
    notes.resetNotesCacheMemory();
    expect((await notes.loadNotesFromCache()).map((e) => e.id)).toEqual([ev(3).id, ev(2).id, ev(1).id]);
  });
});

describe('profile cache', () => {
  afterEach(() => vi.useRealTimers());
  it('a profile cached 47 hours ago is served, one cached 49 hours ago is not', async () => {
    vi.useFakeTimers({ now: 0, toFake: ['Date'] });
    await profiles.putCachedProfile('a'.repeat(64), { name: 'a' }, ev(1));
    await profiles.putCachedProfile('b'.repeat(64), { name: 'b' }, ev(2));
    vi.setSystemTime(47 * 3_600_000);
    await profiles.putCachedProfile('c'.repeat(64), { name: 'c' }, ev(3));
    vi.setSystemTime(49 * 3_600_000);
    const maxAge = 48 * 3_600_000;
    expect(await profiles.getCachedProfile('c'.repeat(64), maxAge)).not.toBeNull();
    expect(await profiles.getCachedProfile('a'.repeat(64), maxAge)).toBeNull();
    profiles.clearProfileMemoryForTests();
    expect(await profiles.getCachedProfile('b'.repeat(64), maxAge)).toBeNull();
    expect((await profiles.getCachedProfile('c'.repeat(64), maxAge))?.metadata).toEqual({ name: 'c' });
  });

  it('an older kind 0 never replaces a newer cached one, in memory or in the database', async () => {
    const pk = 'd'.repeat(64);
    const at = (created: number): NostrEvent => ({ ...ev(created, pk), kind: 0, created_at: created });
    await profiles.putCachedProfile(pk, { name: 'new' }, at(200));
    await profiles.putCachedProfile(pk, { name: 'old' }, at(100));
    expect((await profiles.getCachedProfile(pk))?.metadata).toEqual({ name: 'new' });
    profiles.clearProfileMemoryForTests();
    await profiles.putCachedProfile(pk, { name: 'old' }, at(150));
    expect((await profiles.getCachedProfile(pk))?.metadata).toEqual({ name: 'new' });
    profiles.clearProfileMemoryForTests();
    expect((await profiles.getCachedProfile(pk))?.event?.created_at).toBe(200);
    await profiles.putCachedProfile(pk, { name: 'newer' }, at(300));
    expect((await profiles.getCachedProfile(pk))?.metadata).toEqual({ name: 'newer' });
  });

  it('after a reload an older kind 0 is not served even while its put runs; the put answers the newer record', async () => {
    const pk = 'e'.repeat(64);
    const at = (created: number): NostrEvent => ({ ...ev(created, pk), kind: 0, created_at: created });
    await profiles.putCachedProfile(pk, { name: 'new' }, at(200));
    profiles.clearProfileMemoryForTests();
    const putting = profiles.putCachedProfile(pk, { name: 'old' }, at(100));
    expect((await profiles.getCachedProfile(pk))?.metadata).toEqual({ name: 'new' });
    expect((await putting).metadata).toEqual({ name: 'new' });
  });

  it('a cached profile keeps a summary, which the full clear removes with it', async () => {
    const pk = 'f'.repeat(64);
    const event: NostrEvent = { ...ev(7, pk), kind: 0, content: JSON.stringify({ display_name: 'Eff', picture: 'https://p.example/f.png' }) };
    await profiles.putCachedProfile(pk, { display_name: 'Eff' }, event);
    expect(await summaries.getProfileSummary(pk)).toMatchObject({ pubkey: pk, name: 'Eff', display_name: 'Eff', picture: 'https://p.example/f.png' });
    await profiles.clearProfileCache();
    expect(await summaries.getProfileSummary(pk)).toBeNull();
    expect(await profiles.getCachedProfile(pk)).toBeNull();
  });
});

describe('board note pages', () => {
  it('two merges started together both land; the page keeps the newest 1,000', async () => {
    const [a, b] = await Promise.all([
      boards.mergeCustomFeedNotes('board-1', Array.from({ length: 600 }, (_, i) => ev(i))),
      boards.mergeCustomFeedNotes('board-1', Array.from({ length: 600 }, (_, i) => ev(i + 600))),
    ]);
    expect([a, b]).toEqual([600, 600]);
    const page = await boards.getCustomFeedNotes('board-1');
    expect(page).toHaveLength(1_000);
    expect(page[0]?.created_at).toBe(1_000 + 1_199);
  });
});

describe('adding a relay', () => {
  afterEach(() => setDesktopRelayRules(false));
  it.each([
    ['relay.example.com', { ok: true }],
    ['  wss://relay.example.com  ', { ok: true }],
    ['https://relay.example.com', { ok: false, title: WRONG_SCHEME, description: SCHEME_EXPLANATION }],
    ['ws://relay.example.com', { ok: false, title: WRONG_SCHEME }],
    ['ws://abcdefghijklmnop.onion', { ok: false, title: WRONG_SCHEME }],
    ['wss://192.168.1.1', { ok: false, title: INVALID_RELAY_URL, description: SCHEME_EXPLANATION }],
    ['wss://bad host', { ok: false, title: INVALID_RELAY_URL }],
    ['wss://known.example', { ok: false, title: RELAY_EXISTS }],
  ])('%j', (typed, expected) => {
    const result = addRelayEntry([{ url: 'wss://known.example/', read: true, write: true }], typed);
    expect(result).toMatchObject(expected);
    if (result.ok) expect(result.entries.at(-1)).toEqual({ url: 'wss://relay.example.com/', read: true, write: true });
  });

  it('the desktop admits ws:// onion relays', () => {
    setDesktopRelayRules(true);
    expect(addRelayEntry([], 'ws://abcdefghijklmnop.onion')).toMatchObject({ ok: true });
  });
});
