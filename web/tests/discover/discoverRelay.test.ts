// The discovery run and the onboarding suggestions against the test relay
// through the page's own pool.
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestRelay } from '../rig';
import { installNet } from '../relay/net';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const { DEFAULT_RELAYS } = await import('../../src/relay/relaySets');
const { SeedPool, emptyDiscoverState, onboardingSuggestions, poolRead, runDiscovery } = await import('../../src/discover/run');

type Person = { sk: Uint8Array; pk: string };
const person = (): Person => {
  const sk = generateSecretKey();
  return { sk, pk: getPublicKey(sk) };
};
const sign = (p: Person, t: { kind: number; created_at: number; tags?: string[][]; content?: string }): NostrEvent =>
  finalizeEvent({ tags: [], content: '', ...t }, p.sk);

let pool: RelayPool;
beforeEach(() => {
  pool = freshRelayPool();
});
afterEach(() => closeRelayPool(pool));

const relays = DEFAULT_RELAYS.slice(0, 3);

describe('seed-mode rounds', () => {
  it('each "find more" scans the next ten pool entries until the end of the pool', async () => {
    const relay = await startTestRelay();
    installNet(relay);
    const seeds = [person(), person()];
    const curated = Array.from({ length: 22 }, person);
    const strangers = curated.map(person);
    const now = Math.floor(Date.now() / 1000);
    // The seeds follow 12 and 11 people with one in common; each curated person replies to a stranger.
    relay.seed(
      sign(seeds[0]!, { kind: 3, created_at: now - 50, tags: curated.slice(0, 12).map((p) => ['p', p.pk]) }),
      sign(seeds[1]!, { kind: 3, created_at: now - 50, tags: [...curated.slice(11).map((p) => ['p', p.pk]), ['p', seeds[0]!.pk]] }),
    );
    curated.forEach((p, i) => {
      const s = strangers[i]!;
      const root = sign(s, { kind: 1, created_at: now - 100 - i, content: `stranger ${i}` });
      relay.seed(root, sign(s, { kind: 1, created_at: now - 200 - i, content: `older ${i}` }));
      relay.seed(sign(p, { kind: 1, created_at: now - 10, tags: [['e', root.id, '', 'reply'], ['p', s.pk]], content: 'nice' }));
    });

    const seedPool = new SeedPool(seeds.map((s) => s.pk), relays);
    const state = emptyDiscoverState();
    const deps = { read: poolRead(pool), pool: seedPool };
    const lines: string[] = [];
    const run = async (adding: boolean) => {
      const r = await runDiscovery(state, { user: null, contacts: [], seedMode: true, adding, relays }, { ...deps, progress: (t) => lines.push(t) });
      return r;
    };
    const first = await run(false);
    expect(lines[0]).toBe("Round 1: pulling the discovery curators' follow graphs…");
    expect(lines[1]).toBe('Round 1: scanning 10 discovery people to find ones to recommend…');
    // pool: 2 seeds then 22 candidates; round 1 scans the seeds and 8 candidates
    expect(first.progress).toBe('Round 1: 8 new recommendations from 10 more discovery people (10 scanned so far)');
    expect(new Set(first.ranked.map((e) => e.pubkey))).toEqual(new Set(strangers.slice(0, 8).map((s) => s.pk)));
    expect(first.ranked.every((e) => /^stranger/.test(e.content))).toBe(true);
    expect((await run(true)).progress).toBe('Round 2: 10 new recommendations from 10 more discovery people (20 scanned so far)');
    const third = await run(true);
    expect(third.progress).toBe('Round 3: 4 new recommendations from 10 more discovery people (24 scanned so far)');
    expect(third.newAuthors).toBe(4);
    const end = await run(true);
    expect(end.progress).toBe('Reached the end of the discovery pool (24 people) — 22 in total');
    expect(end.newAuthors).toBe(0);
    expect(lines).toContain('Round 4: no more discovery people to scan…');
  });

  it("a follow's reply surfaces that note as \"discover\" ahead of busier recommendations; a fresh result is reused", async () => {
    const relay = await startTestRelay();
    installNet(relay);
    const [user, follow, seed, stranger, busy, fan1, fan2] = [person(), person(), person(), person(), person(), person(), person()];
    const now = Math.floor(Date.now() / 1000);
    const quiet = sign(stranger, { kind: 1, created_at: now - 500, content: 'quiet' });
    const loud = sign(busy, { kind: 1, created_at: now - 50, content: 'loud' });
    relay.seed(
      quiet,
      loud,
      sign(follow, { kind: 1, created_at: now - 5, tags: [['e', quiet.id], ['p', stranger.pk]], content: 'reply' }),
      sign(seed, { kind: 3, created_at: now - 9, tags: [['p', fan1.pk], ['p', fan2.pk]] }),
      sign(fan1, { kind: 6, created_at: now - 4, tags: [['e', loud.id], ['p', busy.pk]], content: '' }),
      sign(fan2, { kind: 1, created_at: now - 3, tags: [['q', loud.id], ['p', busy.pk]], content: 'look' }),
    );
    const state = emptyDiscoverState();
    const deps = { read: poolRead(pool), pool: new SeedPool([seed.pk], relays) };
    const input = { user: user.pk, contacts: [follow.pk], seedMode: true, adding: false, relays };
    const r = await runDiscovery(state, input, deps);
    expect(r.ranked.map((e) => e.content)).toEqual(['quiet', 'loud']);
    expect(state.labels.get(quiet.id)).toBe('discover');
    expect(state.counts.get(loud.id)).toBe(2);
    expect(r.progress).toBe("Adding in newly found — 1 person from your follows' activity, plus 1 suggested account below");
    const again = await runDiscovery(state, input, deps);
    expect(again.cached).toBe(true);
  });
});

describe('onboarding suggestions', () => {
  it('one top-level note per candidate; a picture known to be over 1 MiB rules its owner out, an unknown size does not', async () => {
    const relay = await startTestRelay();
    installNet(relay);
    const [seed, big, unknown, small, followed] = [person(), person(), person(), person(), person()];
    const now = Math.floor(Date.now() / 1000);
    const pic = (p: Person) => `https://img.example/${p.pk.slice(0, 6)}.png`;
    relay.seed(sign(seed, { kind: 3, created_at: now, tags: [big, unknown, small, followed].map((p) => ['p', p.pk]) }));
    for (const p of [big, unknown, small, followed]) {
      relay.seed(
        sign(p, { kind: 0, created_at: now, content: JSON.stringify({ name: 'x', picture: pic(p) }) }),
        sign(p, { kind: 1, created_at: now - 1, content: `top ${p.pk.slice(0, 4)}` }),
        sign(p, { kind: 1, created_at: now - 2, content: 'second' }),
        sign(p, { kind: 1, created_at: now - 3, tags: [['e', 'f'.repeat(64)]], content: 'a reply' }),
      );
    }
    const sizes = new Map([[pic(big), 2_000_000], [pic(small), 10_000]]);
    const stored: string[] = [];
    const notes = await onboardingSuggestions({
      read: poolRead(pool),
      relays,
      seeds: [seed.pk],
      contacts: [followed.pk],
      user: null,
      pictureSize: (url) => sizes.get(url) ?? null,
      storeProfile: (e) => stored.push(e.pubkey),
    });
    expect(notes.map((e) => e.content).sort()).toEqual([`top ${small.pk.slice(0, 4)}`, `top ${unknown.pk.slice(0, 4)}`].sort());
    expect(new Set(stored)).toEqual(new Set([big.pk, unknown.pk, small.pk]));
  });
});

describe('onboarding people search', () => {
  it('finds people by a substring of their profile over NIP-50; an nsec is refused with nothing sent', async () => {
    const { searchPeople } = await import('../../src/discover/people');
    const relay = await startTestRelay();
    installNet(relay);
    const now = Math.floor(Date.now() / 1000);
    const people = Array.from({ length: 10 }, person);
    people.forEach((p, i) =>
      relay.seed(sign(p, { kind: 0, created_at: now, content: JSON.stringify({ name: i < 9 ? `Gardener ${i}` : 'Baker', about: 'grows things', picture: '' }) })),
    );
    const hits = await searchPeople(poolRead(pool), 'gardener');
    expect(hits).toHaveLength(8);
    expect(hits.every((h) => h.name.startsWith('Gardener') && h.about === 'grows things')).toBe(true);
    const req = relay.received.map((m) => m.message as unknown[]).find((m) => m[0] === 'REQ');
    expect(req?.[2]).toEqual({ kinds: [0], search: 'gardener', limit: 8 });

    relay.received.length = 0;
    const nsec = 'Nsec1' + 'q'.repeat(58);
    await expect(searchPeople(poolRead(pool), `find ${nsec}`)).rejects.toThrow('Refusing to search a private key (nsec)');
    expect(relay.received).toEqual([]);
  });
});
