// @vitest-environment jsdom
// The follows profile list over the stored summaries and a scripted pool.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { beforeEach, describe, expect, it } from 'vitest';
import { idbReady, idbSetSync } from '../../src/storage';
import { getProfileSummary, removeAllProfileSummaries } from '../../src/storage/profileSummaries';
import { PROFILE_CACHE_PREFIX } from '../../src/storage/keys';
import { fetchFollowsProfiles, FOLLOWS_PAGE_SIZE, shortNpub } from '../../src/relay/followsProfiles';
import { clearProfileCache, getCachedProfile, putCachedProfile } from '../../src/storage/profileCache';

const keys = Array.from({ length: 5 }, () => generateSecretKey());
const [A, B, C, D, E] = keys.map((k) => getPublicKey(k)) as [string, string, string, string, string];
const profile = (i: number, created_at: number, meta: Record<string, string>): NostrEvent =>
  finalizeEvent({ kind: 0, created_at, tags: [], content: JSON.stringify(meta) }, keys[i] as Uint8Array);
const DAY = 86_400_000;
const store = (pubkey: string, name: string, age: number) =>
  idbSetSync(`${PROFILE_CACHE_PREFIX}${pubkey}`, JSON.stringify({ pubkey, name, cached_at: Date.now() - age, refreshed_at: Date.now() - age }));

/** A pool answering each query with `rounds[n]` (an Error rejects); records the filters and time-outs. */
function scriptedPool(rounds: Array<NostrEvent[] | Error>) {
  const asked: Array<{ filter: NostrFilter; aborted: boolean }> = [];
  return {
    asked,
    query: async (filters: NostrFilter[], opts?: { signal?: AbortSignal }) => {
      asked.push({ filter: filters[0] as NostrFilter, aborted: opts?.signal?.aborted ?? true });
      const r = rounds[asked.length - 1] ?? [];
      if (r instanceof Error) throw r;
      return r;
    },
  };
}
const fallback = (pk: string) => `anon-${pk.slice(0, 4)}`;

beforeEach(async () => {
  await idbReady;
  await clearProfileCache();
  await removeAllProfileSummaries();
});

describe('fetchFollowsProfiles', () => {
  it('keeps fresh summaries, fetches the stale and missing in one query, takes the newest, retries the unresolved once', async () => {
    store(A, 'alice cached', DAY);
    store(B, 'bob stale', 31 * DAY);
    const pool = scriptedPool([
      [profile(1, 10, { name: 'bob old' }), profile(1, 20, { name: 'bob new', picture: 'https://p.example/b.png' }), profile(0, 30, { name: 'not asked' })],
      [profile(2, 5, { display_name: 'carol' })],
    ]);
    const got = await fetchFollowsProfiles(pool, [A, B, C, D], 0, fallback);
    expect(got).toEqual([
      { pubkey: A, name: 'alice cached' },
      { pubkey: B, name: 'bob new', picture: 'https://p.example/b.png' },
      { pubkey: C, name: 'carol' },
      { pubkey: D, name: fallback(D) },
    ]);
    expect(pool.asked.map((q) => q.filter)).toEqual([
      { kinds: [0], authors: [B, C, D], limit: 3 },
      { kinds: [0], authors: [C, D], limit: 2 },
    ]);
    expect(pool.asked.every((q) => !q.aborted)).toBe(true);
    expect((await getProfileSummary(B))?.name).toBe('bob new');
    expect((await getProfileSummary(A))?.name).toBe('alice cached');
  });

  it.each([
    ['both queries fail', [new Error('down'), new Error('down')]],
    ['nothing comes back', [[], []]],
  ])('when %s, stale summaries are still shown and missing ones get the generated name', async (_name, rounds) => {
    store(B, 'bob stale', 31 * DAY);
    const pool = scriptedPool(rounds as Array<NostrEvent[] | Error>);
    const got = await fetchFollowsProfiles(pool, [B, C], 0, fallback);
    expect(got).toEqual([{ pubkey: B, name: 'bob stale' }, { pubkey: C, name: fallback(C) }]);
    expect(pool.asked).toHaveLength(2);
  });

  it('serves one page of 500 from the offset, and asks nothing when every summary is fresh', async () => {
    const many = Array.from({ length: FOLLOWS_PAGE_SIZE + 2 }, (_, i) => i.toString(16).padStart(64, '0'));
    for (const pk of many.slice(FOLLOWS_PAGE_SIZE)) store(pk, `n${pk.slice(-2)}`, 0);
    const pool = scriptedPool([]);
    const tail = await fetchFollowsProfiles(pool, many, FOLLOWS_PAGE_SIZE, fallback);
    expect(tail.map((p) => p.name)).toEqual(['nf4', 'nf5']);
    expect(pool.asked).toEqual([]);
  });

  it('stores fetched profiles in the profile cache; an unreadable one gets the short npub form; a cached newer one is kept and shown', async () => {
    const unreadable = { ...profile(2, 9, {}), content: 'not json' };
    const dNew = profile(3, 50, { name: 'dee new' });
    await putCachedProfile(D, { name: 'dee new' }, dNew);
    const eSame = profile(4, 7, { name: 'eve' });
    await putCachedProfile(E, { name: 'eve' }, eSame);
    store(D, 'dee new', 31 * DAY);
    store(E, 'eve', 31 * DAY);
    const pool = scriptedPool([[profile(1, 20, { name: 'bob' }), unreadable, profile(3, 40, { name: 'dee old' }), eSame]]);
    const got = await fetchFollowsProfiles(pool, [B, C, D, E], 0, fallback);
    expect(got).toEqual([
      { pubkey: B, name: 'bob' },
      { pubkey: C, name: shortNpub(C) },
      { pubkey: D, name: 'dee new' },
      { pubkey: E, name: 'eve' },
    ]);
    // Every author answered: nothing is asked again.
    expect(pool.asked).toHaveLength(1);
    expect((await getCachedProfile(B))?.metadata).toEqual({ name: 'bob' });
    expect(await getCachedProfile(C)).toBeNull();
    expect(await getProfileSummary(C)).toBeNull();
    expect((await getCachedProfile(D))?.event.created_at).toBe(50);
    expect((await getProfileSummary(D))?.name).toBe('dee new');
    // The relays confirmed the cached profiles: their summaries are refreshed, not rewritten.
    for (const pk of [D, E]) {
      const s = await getProfileSummary(pk);
      expect(Date.now() - (s?.refreshed_at ?? 0)).toBeLessThan(DAY);
      expect(Date.now() - (s?.cached_at ?? 0)).toBeGreaterThan(30 * DAY);
    }
  });
});
