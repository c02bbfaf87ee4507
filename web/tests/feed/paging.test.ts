// Paging a corpus whose notes come in clusters sharing one second, against
// test relays that answer at most 40 notes a request: one says so in its
// relay information, one cuts silently. Every note must come through the
// real pager and page query, whatever second a page is cut in.
import type { NostrEvent } from '@nostrify/types';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { seededCorpus } from '../rig';
import type { TestRelay } from '../rig';
import { closeNet, installNet, relayAt } from '../relay/net';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const feed = await import('../../src/feed');
const { resetConnectionCache } = await import('../../src/relay/connection');
type Coverage = import('../../src/feed').Coverage;
type RangePager = InstanceType<typeof feed.RangePager>;

const corpus = seededCorpus(12, 300, 2);
const END = corpus.end;
const RELAYS = { cuts: 'wss://cuts.relay.example', caps: 'wss://caps.relay.example' } as const;
let relays: Record<keyof typeof RELAYS, TestRelay>;

beforeAll(async () => {
  installNet(null);
  relays = {
    cuts: await relayAt('cuts.relay.example', { maxLimit: 40 }),
    caps: await relayAt('caps.relay.example', { maxLimit: 40, silentCap: true }),
  };
}, 60_000);

beforeEach(() => {
  for (const r of Object.values(relays)) r.reset();
});

afterAll(async () => {
  resetConnectionCache();
  await closeNet();
});

it('the corpus has clusters of 3 to 8 notes in one second', () => {
  const perSecond = new Map<number, number>();
  for (const e of corpus.events) perSecond.set(e.created_at, (perSecond.get(e.created_at) ?? 0) + 1);
  const sizes = [...perSecond.values()];
  expect(Math.min(...sizes.slice(0, -1))).toBeGreaterThanOrEqual(3);
  expect(Math.max(...sizes)).toBe(8);
});

function context() {
  const ctx = {
    held: [] as readonly NostrEvent[],
    covs: [] as Coverage[],
    getEvents: () => ctx.held,
    mergeEvents: (evs: readonly NostrEvent[]) => {
      ctx.held = feed.mergeNotes(ctx.held, evs);
    },
    onCoverage: (c: Coverage) => void ctx.covs.push(c),
    log: (l: string) => process.env.SORV_DEBUG && console.log(l),
  };
  return ctx;
}
type Ctx = ReturnType<typeof context>;

const spec = feed.makeSpec({ scope: 'authors', authors: corpus.authors, kinds: [1] });
const queryOf = (url: string) => feed.createPageQuery(spec, { relaysFor: () => [url], log: (l) => process.env.SORV_DEBUG && console.log(l) });
// Answers of 60 notes at most: a window or a load newer is cut too.
const pagerOf = (url: string, now: () => number, windowSeconds: number, loadStored?: () => Coverage | null) =>
  new feed.RangePager({ query: queryOf(url), windowSeconds, pageSize: 25, scopeSig: 'clusters', rangeLimit: 60, now, loadStored, budgetScale: 2, yieldToLoop: async () => {} });

const ids = (evs: readonly NostrEvent[]) => new Set(evs.map((e) => e.id));

/**
 * Pages by 25 to the beginning. At every step what the view shows (the held
 * notes at or above the reveal cursor) is exactly the truth above that cursor,
 * and a page never brings a note that was already shown.
 */
async function pageToStart(pager: RangePager, ctx: Ctx, truth: readonly NostrEvent[]) {
  const inView = () => ctx.held.filter((e) => feed.atOrAbove(e, pager.getCoverage()!.reveal));
  const shown = ids(inView());
  let last: Awaited<ReturnType<RangePager['loadOlder']>> | undefined;
  for (let i = 0; i < 60; i++) {
    last = await pager.loadOlder(25, ctx);
    expect(last.notes.filter((e) => shown.has(e.id))).toEqual([]);
    const reveal = pager.getCoverage()!.reveal;
    expect(inView().length).toBe(truth.filter((e) => feed.atOrAbove(e, reveal)).length);
    for (const e of inView()) shown.add(e.id);
    if (last.exhausted) break;
  }
  return { shown, last: last! };
}

describe.each([
  ['cuts at its advertised limit', 'cuts'],
  ['caps silently below the asked limit', 'caps'],
] as const)('a relay that %s', (_name, which) => {
  const url = RELAYS[which];

  it('pages 300 notes to the beginning and holds every one', async () => {
    relays[which].seed(...corpus.events);
    // A two-minute window already holds more than one answer.
    const pager = pagerOf(url, () => END, 120);
    const ctx = context();
    await pager.initialize(ctx);
    const { shown, last } = await pageToStart(pager, ctx, corpus.events);
    expect(last.exhausted).toBe(true);
    expect(shown).toEqual(ids(corpus.events));
    expect(feed.loadMoreText(25, { ...last, notes: [] })).toBe(feed.REACHED_START_TEXT);
  }, 120_000);

  it('a reload after a busy spell fills the span between the stored notes and the new window', async () => {
    // First visit: the relay holds what was written up to `before`.
    const before = END - 300;
    relays[which].seed(...corpus.events.filter((e) => e.created_at <= before));
    const first = pagerOf(url, () => before, 500);
    const ctx = context();
    await first.initialize(ctx);
    const stored = first.getCoverage()!;
    // 150 notes arrive; the next visit's window answer is cut far above the stored newest note.
    relays[which].seed(...corpus.events.filter((e) => e.created_at > before));
    const again = pagerOf(url, () => END, 500, () => stored);
    await again.refreshWindow(ctx);
    const cov = again.getCoverage()!;
    expect(cov.floor).toBe(stored.floor);
    expect(cov.pendingNewer).not.toBeNull();
    for (let i = 0; i < 10 && again.getCoverage()!.pendingNewer; i++) await again.loadNewer(false, 25, ctx);
    expect(again.getCoverage()!.pendingNewer).toBeNull();
    // Everything newer than the stored floor (whose own second the next older page reads).
    expect(corpus.events.filter((e) => e.created_at > stored.floor && !ids(ctx.held).has(e.id))).toEqual([]);
  }, 120_000);
});

describe('a window no relay answered', () => {
  const url = RELAYS.cuts;

  it('is not counted as read: the next page reads it first, from now down', async () => {
    relays.cuts.seed(...corpus.events);
    relays.cuts.switches.closeWith = 'error: going away';
    const pager = pagerOf(url, () => END, 120);
    const ctx = context();
    await pager.refreshWindow(ctx);
    const cov = pager.getCoverage()!;
    expect(cov).toMatchObject({ floor: END, pendingNewer: { since: END - 120, until: END } });
    relays.cuts.switches.closeWith = null;
    const page = await pager.loadOlder(25, ctx);
    // The window shows whole, and the page brings the 25 notes below it.
    const inView = ctx.held.filter((e) => feed.atOrAbove(e, pager.getCoverage()!.reveal));
    const below = feed.mergeNotes([], corpus.events).filter((e) => e.created_at < END - 120);
    expect(ids(inView)).toEqual(ids([...corpus.events.filter((e) => e.created_at >= END - 120), ...below.slice(0, 25)]));
    expect(page.notes.map((e) => e.id)).toEqual(below.slice(0, 25).map((e) => e.id));
    expect(pager.getCoverage()!.pendingNewer).toBeNull();
  }, 60_000);

  it('keeps a stored floor and leaves the window pending until a load newer reads it', async () => {
    const older = corpus.events.filter((e) => e.created_at <= END - 200);
    relays.cuts.seed(...older);
    const first = pagerOf(url, () => END - 200, 400);
    const ctx = context();
    await first.initialize(ctx);
    const stored = first.getCoverage()!;
    relays.cuts.seed(...corpus.events);
    relays.cuts.switches.closeWith = 'error: going away';
    const again = pagerOf(url, () => END, 400, () => stored);
    await again.refreshWindow(ctx);
    expect(again.getCoverage()).toMatchObject({ floor: stored.floor, pendingNewer: { since: END - 400, until: END } });
    relays.cuts.switches.closeWith = null;
    for (let i = 0; i < 10 && again.getCoverage()!.pendingNewer; i++) await again.loadNewer(false, 25, ctx);
    expect(corpus.events.filter((e) => e.created_at > END - 200 && !ids(ctx.held).has(e.id))).toEqual([]);
  }, 60_000);
});
