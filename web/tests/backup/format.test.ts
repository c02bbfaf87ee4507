// The backup's pure rules as tables: snapshot text, encryption and key
// wrapping, manifests of both forms, unsaved changes, the save and merge
// guards, checkpoints and the restore candidate, times and server order.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  BACKUP_KEY_LIST,
  MANIFEST_TAGS,
  backupServers,
  buildManifest,
  decryptText,
  encryptText,
  guardedRemovals,
  hasUnsavedChangesIn,
  isOwnEvent,
  isValidServerList,
  mergeNeedsConsent,
  newestFirst,
  normalizeCheckpoints,
  orderServers,
  parseManifest,
  parseRejects,
  parseSnapshot,
  pickRestoreCandidate,
  pickRichestManifest,
  relativeAgo,
  savedStateOf,
  serializeSnapshot,
  shrinkGuard,
  slotTag,
  snapshotMatchesManifest,
  tallyRemovals,
  textHash,
  unwrapKey,
  withAutoCheckpoint,
  wrapKey,
  type Checkpoint,
  type KeyReader,
} from '../../src/backup';
import { STORAGE_KEYS as K, mergeSnapshots, type StorageSnapshot } from '../../src/storage';

const ids = (n: number, p = 'n') => Array.from({ length: n }, (_, i) => `${p}${i}`);
const reader = (m: Record<string, unknown>): KeyReader => (key) =>
  key in m ? (typeof m[key] === 'string' ? (m[key] as string) : JSON.stringify(m[key])) : null;

describe('snapshot text', () => {
  it('serialises every backup key and reads back', () => {
    const text = serializeSnapshot(reader({ [K.DISMISSED_NOTES]: ['a'] }), { [K.DISMISSED_NOTES]: { b: 5 } }, 1234);
    const snap = parseSnapshot(text);
    expect(JSON.parse(text).v).toBe(5);
    expect(snap.savedAt).toBe(1234);
    expect(snap.keys[K.DISMISSED_NOTES]).toBe('["a"]');
    expect(snap.keys[K.CUSTOM_FEEDS]).toBeNull();
    expect(Object.keys(snap.keys).sort()).toEqual([...BACKUP_KEY_LIST].sort());
    expect(snap.tombstones).toEqual({ [K.DISMISSED_NOTES]: { b: 5 } });
  });
  it.each([
    ['keys with a text savedAt', '{"keys":{"x":"1"},"savedAt":"9"}', { keys: { x: '1' }, savedAt: 0, tombstones: {} }],
    ['a bare key map', '{"x":"1","y":2}', { keys: { x: '1', y: null }, savedAt: 0, tombstones: {} }],
    ['an array', '[1]', { keys: {}, savedAt: 0, tombstones: {} }],
  ])('reads %s', (_name, text, want) => {
    expect(parseSnapshot(text)).toEqual(want);
  });
  it('throws on text that is not JSON', () => {
    expect(() => parseSnapshot('not json')).toThrow();
  });
});

describe('encryption', () => {
  it('round-trips with a fresh key each time, and refuses a wrong key or changed data', async () => {
    const a = await encryptText('hello backup');
    const b = await encryptText('hello backup');
    expect(a.keyHex).toMatch(/^[0-9a-f]{64}$/);
    expect(a.keyHex).not.toBe(b.keyHex);
    expect(a.blob).not.toBe(b.blob);
    expect(await decryptText(a.blob, a.keyHex)).toBe('hello backup');
    await expect(decryptText(a.blob, b.keyHex)).rejects.toThrow();
    const bytes = Buffer.from(a.blob, 'base64');
    bytes.writeUInt8((bytes.at(-1) ?? 0) ^ 1, bytes.length - 1);
    await expect(decryptText(bytes.toString('base64'), a.keyHex)).rejects.toThrow();
  });
  it('wraps the key for the user alone', async () => {
    const skA = generateSecretKey();
    const skB = generateSecretKey();
    const a = new NSecSigner(skA);
    const b = new NSecSigner(skB);
    const { keyHex } = await encryptText('x');
    const wrapped = await wrapKey(a, getPublicKey(skA), keyHex);
    expect(wrapped).not.toContain(keyHex);
    expect(await unwrapKey(a, getPublicKey(skA), wrapped, 'nip44')).toBe(keyHex);
    await expect(unwrapKey(b, getPublicKey(skB), wrapped, 'nip44')).rejects.toThrow();
    await expect(unwrapKey(b, getPublicKey(skA), wrapped, 'nip44')).rejects.toThrow();
  });
});

describe('manifests', () => {
  const state = reader({
    [K.CUSTOM_FEEDS]: [{ id: 'b1', title: 'News' }, { id: 'b2', title: ' ' }],
    [K.COLLAPSED_NOTES]: ['x', 'y'],
    [K.BOOKMARK_IDS]: ['y', 'z'],
    [K.DISMISSED_NOTES]: ids(4),
  });
  it('builds the current form and reads it back', () => {
    const m = buildManifest(state, {
      timestamp: 100,
      wrappedKey: 'wk',
      blossomUrl: 'https://b.example/' + 'a'.repeat(64),
      blossomServers: ['https://b.example/'],
      blossomHash: 'a'.repeat(64),
      deviceId: 'dev',
    });
    expect(m).toMatchObject({
      v: 4,
      encryption: 'aes-gcm',
      signerMethod: 'nip44',
      stats: { sorvalines: 2, savedForLater: 3, dismissed: 4 },
      sorvalineNames: ['News'],
    });
    expect(m.keys).toEqual([K.CUSTOM_FEEDS, K.COLLAPSED_NOTES, K.DISMISSED_NOTES, K.BOOKMARK_IDS]);
    expect(parseManifest(JSON.stringify(m))).toEqual({ kind: 'v4', ...m });
  });
  it.each([
    ['chunked', { v: 3, timestamp: 5, chunks: 2, relays: ['wss://r.example'], keys: [] }, 'legacy'],
    ['chunked without version', { timestamp: 5, chunks: 1 }, 'legacy'],
    ['current without blob url', { v: 4, timestamp: 5 }, null],
    ['negative chunks', { chunks: -1 }, null],
    ['not an object', [1, 2], null],
  ])('reads a %s manifest', (_n, value, kind) => {
    expect(parseManifest(JSON.stringify(value))?.kind ?? null).toBe(kind);
  });
  it('slot tags rotate through five; the current tags are auto and five slots', () => {
    expect(Array.from({ length: 10 }, (_, i) => slotTag(i))).toEqual(
      [0, 1, 2, 3, 4, 0, 1, 2, 3, 4].map((n) => `sorvaline:backup:s${n}`),
    );
    expect(MANIFEST_TAGS).toEqual(['sorvaline:backup:auto', ...[0, 1, 2, 3, 4].map((n) => `sorvaline:backup:s${n}`)]);
  });
  it('accepts only the user’s own correctly signed events; newest wins, a tie to the smaller id', () => {
    const sk = generateSecretKey();
    const pk = getPublicKey(sk);
    const own = finalizeEvent({ kind: 30078, created_at: 10, tags: [['d', 'x']], content: '' }, sk);
    const other = finalizeEvent({ kind: 30078, created_at: 10, tags: [['d', 'x']], content: '' }, generateSecretKey());
    const forged = { ...other, pubkey: pk };
    expect([isOwnEvent(own, pk), isOwnEvent(other, pk), isOwnEvent(forged, pk)]).toEqual([true, false, false]);
    const a = { ...own, id: 'b'.repeat(64) };
    const b = { ...own, id: 'a'.repeat(64) };
    const c = { ...own, id: 'c'.repeat(64), created_at: 11 };
    expect([a, b, c].sort(newestFirst).map((e) => e.id[0])).toEqual(['c', 'a', 'b']);
  });
});

describe('unsaved changes and the save guards', () => {
  const saved = reader({ [K.DISMISSED_NOTES]: ['a'] });
  const hashes = JSON.stringify(savedStateOf(saved).hashes);
  it.each([
    ['no record, empty state', {}, null, 0, false],
    ['no record, a dismissed note', { [K.DISMISSED_NOTES]: ['a'] }, null, 0, true],
    ['no record, onboarding skipped', { [K.ONBOARDING_SKIPPED]: 'true' }, null, 0, true],
    ['record matches', { [K.DISMISSED_NOTES]: ['a'] }, hashes, 5, false],
    ['record differs', { [K.DISMISSED_NOTES]: ['a', 'b'] }, hashes, 5, true],
    ['untracked key changed', { [K.DISMISSED_NOTES]: ['a'], [K.APP_CONFIG]: { x: 1 } }, hashes, 5, false],
    ['unreadable record, never saved', {}, '{nope', 0, true],
    ['unreadable record, saved before', {}, '{nope', 7, false],
  ])('%s', (_n, state, record, ts, want) => {
    expect(hasUnsavedChangesIn(reader(state), record, ts)).toBe(want);
  });
  it('hashes with 32-bit FNV-1a as 8 hex digits', () => {
    expect(textHash('')).toBe('811c9dc5');
    expect(textHash('a')).toBe('e40c292c');
  });
  const counts = (dismissed: number, feeds: number, collapsed: number, bookmarks: number) =>
    JSON.stringify({ dismissed, feeds, collapsed, bookmarks });
  it.each([
    ['30 → 10 dismissed', counts(30, 1, 0, 0), { [K.DISMISSED_NOTES]: ids(10), [K.CUSTOM_FEEDS]: [{ id: 'b' }] }, 'blocked'],
    ['20 → 0 dismissed (not over 20)', counts(20, 1, 0, 0), { [K.CUSTOM_FEEDS]: [{ id: 'b' }] }, 'ok'],
    ['boards to zero', counts(0, 2, 0, 0), { [K.DISMISSED_NOTES]: ['a'] }, 'blocked'],
    ['30 → 10 saved', counts(0, 0, 30, 0), { [K.COLLAPSED_NOTES]: ids(10) }, 'cleanup'],
    ['no record', null, {}, 'ok'],
  ])('shrink guard: %s', (_n, record, state, want) => {
    expect(shrinkGuard(reader(state), record).kind).toBe(want);
  });
  it('names the drop', () => {
    expect(shrinkGuard(reader({ [K.DISMISSED_NOTES]: ids(10) }), counts(30, 0, 0, 0))).toEqual({
      kind: 'blocked',
      detail: 'dismissed notes dropped from 30 to 10 — storage may be partially cleared',
    });
  });
});

describe('the merge hold', () => {
  const snap = (savedAt: number, keys: Record<string, unknown>, tombstones = {}): StorageSnapshot => ({
    savedAt,
    keys: Object.fromEntries(Object.entries(keys).map(([k, v]) => [k, JSON.stringify(v)])),
    tombstones,
  });
  const dismissedRemoved = (n: number) => {
    const all = ids(30);
    const local = snap(100, { [K.DISMISSED_NOTES]: all });
    const dead = Object.fromEntries(all.slice(0, n).map((id) => [id, 150]));
    const remote = snap(200, { [K.DISMISSED_NOTES]: all.slice(n) }, { [K.DISMISSED_NOTES]: dead });
    return tallyRemovals(mergeSnapshots(local, remote).removals);
  };
  it.each([
    ['25 dismissed', () => dismissedRemoved(25), false, 25],
    ['26 dismissed', () => dismissedRemoved(26), true, 26],
    [
      'one board',
      () =>
        tallyRemovals(
          mergeSnapshots(
            snap(100, { [K.CUSTOM_FEEDS]: [{ id: 'b1' }, { id: 'b2' }] }),
            snap(200, { [K.CUSTOM_FEEDS]: [{ id: 'b2' }] }, { [K.CUSTOM_FEEDS]: { b1: 150 } }),
          ).removals,
        ),
      true,
      1,
    ],
    ['40 saved only', () => ({ saved: 40, boards: 0, dismissed: 0, other: 0 }), false, 0],
  ])('%s', (_n, tally, held, guarded) => {
    const t = tally();
    expect(mergeNeedsConsent(t)).toBe(held);
    expect(guardedRemovals(t)).toBe(guarded);
  });
  it.each([
    [0, 10_000, true],
    [10_000 - 900, 10_000, true],
    [10_000 - 901, 10_000, false],
    [10_000, 10_000, true],
    [10_001, 10_000, false],
  ])('snapshot written at %i for a manifest of %i: %s', (savedAt, ts, ok) => {
    expect(snapshotMatchesManifest(savedAt, ts)).toBe(ok);
  });
});

describe('checkpoints', () => {
  const cp = (id: string, timestamp: number, boards = 0, extra: Partial<Checkpoint> = {}): Checkpoint => ({
    eventId: id,
    dTag: 'sorvaline:backup:auto',
    timestamp,
    blossomUrl: 'https://b.example/x',
    wrappedKey: 'w',
    signerMethod: 'nip44',
    stats: { sorvalines: boards, savedForLater: 0, dismissed: 0 },
    ...extra,
  });
  it('keeps the newest five unnamed plus the richest, and every named one', () => {
    const list = [cp('a', 7), cp('b', 6), cp('c', 5), cp('d', 4), cp('e', 3), cp('f', 2), cp('rich', 1, 9)];
    expect(normalizeCheckpoints(list).map((c) => c.eventId)).toEqual(['a', 'b', 'c', 'd', 'e', 'rich']);
    const named = normalizeCheckpoints([...list, cp('old', 0, 0, { name: 'keep me' })]);
    expect(named.map((c) => c.eventId)).toContain('old');
  });
  it('drops repeats; a named copy wins over an unnamed first', () => {
    const out = normalizeCheckpoints([cp('a', 5), cp('a', 5, 0, { name: 'mine' }), cp('a', 5)]);
    expect(out).toHaveLength(1);
    expect(out[0]?.name).toBe('mine');
  });
  it('picks the richest and the restore candidate', () => {
    expect(pickRichestManifest([cp('a', 1, 1), cp('b', 2, 1), cp('c', 0, 0)]).eventId).toBe('b');
    expect(pickRestoreCandidate([cp('new', 9, 0), cp('boards', 5, 2), cp('older', 1, 3)]).eventId).toBe('boards');
    expect(pickRestoreCandidate([cp('b', 5), cp('a', 5)]).eventId).toBe('a');
    expect(() => pickRestoreCandidate([])).toThrow('pickRestoreCandidate: no candidates');
    expect(() => pickRichestManifest([])).toThrow('pickRichestManifest: no candidates');
  });
  it('an automatic save updates the automatic checkpoint in place while its stats hold', () => {
    const list = [cp('auto1', 5, 1), cp('slot', 4, 1, { dTag: 'sorvaline:backup:s0' })];
    const same = withAutoCheckpoint(list, cp('auto2', 9, 1));
    expect(same.map((c) => c.eventId)).toEqual(['auto2', 'slot']);
    const grown = withAutoCheckpoint(list, cp('auto3', 9, 2));
    expect(grown.map((c) => c.eventId)).toEqual(['auto3', 'auto1', 'slot']);
  });
});

describe('times and servers', () => {
  it.each([
    [59, 'just now'],
    [60, '1 min ago'],
    [3600, '1 hour ago'],
    [7200 + 300, '2h 5m ago'],
    [86_400, '1 day ago'],
    [2 * 86_400 + 300, '2 days ago'],
    [86_400 + 3600, '1d 1h ago'],
    [86_400 + 3600 + 60, '1d 1h 1m ago'],
  ])('%i s ago reads "%s"', (secs, text) => {
    expect(relativeAgo(1_000_000 - secs, 1_000_000)).toBe(text);
  });
  it('uses the configured https servers without the media-only host, else the built-in ones', () => {
    expect(backupServers('["https://a.example","https://blossom.nostr.build/","http://plain.example"]')).toEqual([
      'https://a.example/',
    ]);
    expect(backupServers(null)).toHaveLength(3);
    expect(backupServers('["https://blossom.nostr.build"]')).toHaveLength(3);
    expect(isValidServerList('["https://a.example"]')).toBe(true);
    expect(isValidServerList('["javascript:alert(1)"]')).toBe(false);
    expect(isValidServerList('"https://a.example"')).toBe(false);
  });
  it('tries a server refused in the last 24 hours last', () => {
    const now = 100 * 3600 * 1000;
    const servers = ['https://a.example/', 'https://b.example/', 'https://c.example/'];
    const rejects = { 'https://a.example/': now - 1000, 'https://b.example/': now - 25 * 3600 * 1000 };
    expect(orderServers(servers, rejects, now)).toEqual(['https://b.example/', 'https://c.example/', 'https://a.example/']);
    expect(parseRejects('["https://c.example"]', now)).toEqual({ 'https://c.example/': now });
  });
});
