// Paging a board of follows against three test relays (one capped at 100 per
// page, one silent) checked against the ground truth of the seeded corpus.
import type { NostrEvent } from '@nostrify/types';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { seededCorpus } from '../rig';
import type { TestRelay } from '../rig';
import type { CoverageRecord } from '../../src/storage/caches';
import { closeNet, installNet, relayAt } from '../relay/net';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const feed = await import('../../src/feed');
const storage = await import('../../src/storage/caches');
const { resetConnectionCache } = await import('../../src/relay/connection');

// The full corpus (1,000 authors, 20,000 notes) with SORV_FULL_CORPUS=1; a
// smaller one by default, so CI does not spend a minute signing.
const FULL = process.env.SORV_FULL_CORPUS === '1';
const corpus = seededCorpus(1000, FULL ? 20_000 : 3_000, FULL ? 7 : 40);
const NOW = corpus.end;
const URLS = ['wss://capped.relay.example', 'wss://big.relay.example', 'wss://quiet.relay.example'];
let relays: TestRelay[] = [];
// Ground truth: what the two answering relays hold.
let truth: NostrEvent[] = [];

beforeAll(async () => {
  installNet(null);
  relays = [
    await relayAt('capped.relay.example', { maxLimit: 100 }),
    await relayAt('big.relay.example', { maxLimit: 5000 }),
    await relayAt('quiet.relay.example', { switches: { silent: true } }),
  ];
  corpus.events.forEach((e, i) => {
    // The capped relay holds two thirds, the big one the rest plus an overlap;
    // the silent one holds everything but never answers.
    if (i % 3 !== 0) relays[0]!.seed(e);
    if (i % 3 === 0 || i % 5 === 0) relays[1]!.seed(e);
    relays[2]!.seed(e);
  });
  truth = corpus.events;
}, 120_000);

afterAll(async () => {
  resetConnectionCache();
  await closeNet();
});

function context() {
  const ctx = {
    held: [] as readonly NostrEvent[],
    getEvents: () => ctx.held,
    mergeEvents: (evs: readonly NostrEvent[]) => {
      ctx.held = feed.mergeNotes(ctx.held, evs);
    },
    onCoverage: (c: import('../../src/feed').Coverage) => storage.saveCoverage(['coverage', 'test'], c as unknown as CoverageRecord),
    log: () => {},
  };
  return ctx;
}

const spec = feed.makeSpec({ scope: 'authors', authors: corpus.authors, kinds: [1] });
const query = feed.createPageQuery(spec, { relaysFor: () => URLS, log: () => {} });
const sig = feed.followsSignature(corpus.authors, [1], 60, 1);
const windowSeconds = feed.historyWindow('follows', corpus.authors.length);

describe('paging against three relays', () => {
  // What the view shows at every step: the held notes at or above the reveal cursor.
  async function pageToStart(pager: InstanceType<typeof feed.RangePager>, check?: (inView: NostrEvent[], reveal: import('../../src/feed').Cursor) => void) {
    const ctx = context();
    await pager.initialize(ctx);
    const inView = () => ctx.held.filter((e) => feed.atOrAbove(e, pager.getCoverage()!.reveal));
    const shown = new Set(inView().map((e) => e.id));
    let pagedTwice = 0;
    let last: Awaited<ReturnType<typeof pager.loadOlder>> | undefined;
    for (let i = 0; i < 400; i++) {
      last = await pager.loadOlder(120, ctx);
      pagedTwice += last.notes.filter((e) => shown.has(e.id)).length;
      check?.(inView(), pager.getCoverage()!.reveal);
      for (const e of inView()) shown.add(e.id);
      if (last.exhausted) break;
    }
    return { shown, pagedTwice, last: last! };
  }

  it('pages to the start with no gap and no duplicate', async () => {
    // The two relays that answer, with a generous budget: a relay that answers
    // after the budget counts as unreachable for that page (a loaded test
    // machine can be that slow), and the ground truth here is everything both
    // of them hold.
    const live = feed.createPageQuery(spec, { relaysFor: () => URLS.slice(0, 2), log: () => {} });
    const pager = new feed.RangePager({ query: live, windowSeconds, pageSize: 60, scopeSig: sig, now: () => NOW, budgetScale: 10, yieldToLoop: async () => {} });
    const { shown, pagedTwice, last } = await pageToStart(pager, (inView, reveal) => {
      // At every step what the view shows is exactly the truth at or above the reveal cursor.
      expect(inView.length).toBe(truth.filter((e) => feed.atOrAbove(e, reveal)).length);
    });
    expect(last.exhausted).toBe(true);
    expect(pagedTwice).toBe(0);
    expect(shown.size).toBe(truth.length);
    expect(feed.loadMoreText(60, { ...last, notes: [] })).toBe('No more notes — you reached the beginning');
  }, 240_000);

  it('with a silent relay beside them, the beginning line names the unreachable relays', async () => {
    const pager = new feed.RangePager({ query, windowSeconds, pageSize: 60, scopeSig: `${sig}:3`, now: () => NOW, budgetScale: 0.3, yieldToLoop: async () => {} });
    const { pagedTwice, last } = await pageToStart(pager);
    expect(last.exhausted).toBe(true);
    expect(pagedTwice).toBe(0);
    expect(feed.loadMoreText(60, { ...last, notes: [] })).toMatch(/^No more notes — you reached the beginning\n[1-3] relays unreachable$/);
  }, 240_000);

  it('a board of only the silent relay never says it reached the beginning', async () => {
    const silent = feed.createPageQuery(feed.makeSpec({ scope: 'relays', relays: [URLS[2]!] }), { log: () => {} });
    const pager = new feed.RangePager({ query: silent, windowSeconds: 600, pageSize: 60, scopeSig: 'quiet', now: () => NOW, budgetScale: 0.05, yieldToLoop: async () => {} });
    const r = await pager.loadOlder(25, context());
    expect(r.exhausted).toBe(false);
    expect(r.unconfirmed).toBe(true);
    expect(feed.loadMoreText(25, r)).toBe('No unread notes in that span (0 dismissed, 0 filtered) — try again');
    expect(pager.getCoverage()!.exhausted).toBe(false);
  }, 60_000);

  it('coverage survives a reload; a changed signature fetches the window again', async () => {
    const key = ['coverage', 'reload'];
    const first = new feed.RangePager({ query, windowSeconds, pageSize: 60, scopeSig: sig, now: () => NOW, budgetScale: 0.1 });
    const ctx = { ...context(), onCoverage: (c: import('../../src/feed').Coverage) => storage.saveCoverage(key, c as unknown as CoverageRecord) };
    await first.initialize(ctx);
    const saved = first.getCoverage()!;
    // A new page: nothing in memory but the key-value store.
    let asked = 0;
    const counting: import('../../src/feed').PageQuery = (s, u, o) => {
      asked++;
      return query(s, u, o);
    };
    const load = async () => feed.readCoverage(await storage.loadCoverage(key));
    const again = new feed.RangePager({ query: counting, windowSeconds, pageSize: 60, scopeSig: sig, now: () => NOW, loadStored: load });
    expect(await again.initialize(context())).toEqual(saved);
    expect(asked).toBe(0);
    const changed = new feed.RangePager({ query: counting, windowSeconds, pageSize: 60, scopeSig: feed.followsSignature(corpus.authors.slice(1), [1], 60, 1), now: () => NOW, loadStored: load, budgetScale: 0.1 });
    await changed.initialize(context());
    expect(asked).toBeGreaterThan(0);
  }, 60_000);

  it('a tab switch mid-load drops the stale answer', async () => {
    const controller = new feed.PagingController();
    controller.setActiveTab('feed:1');
    const pager = new feed.RangePager({ query, windowSeconds, pageSize: 60, scopeSig: sig, now: () => NOW, budgetScale: 0.1 });
    const pending = controller.loadMoreByCount({ tab: 'feed:1', key: 'k', pager, ctx: context() }, 25);
    expect((await controller.loadMoreByCount({ tab: 'feed:1', key: 'k', pager, ctx: context() }, 25)).message).toBe(feed.BUSY_TEXT);
    controller.setActiveTab('me');
    const out = await pending;
    expect(out).toMatchObject({ stale: true, message: null, notes: [] });
  }, 60_000);
});
