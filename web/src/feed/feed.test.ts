import type { NostrEvent } from '@nostrify/types';
import { describe, expect, it } from 'vitest';
import {
  DISPLAYABLE_KINDS,
  CONTENT_KINDS,
  FEED_KINDS,
  buildFilters,
  foldReads,
  historyWindow,
  makeSpec,
  mergeNotes,
  pageSizes,
  rangeFetch,
  RangePager,
  readCoverage,
  selectNotes,
  viewWindow,
  windowStartCursor,
  atOrAbove,
  laterCursor,
  signatureOf,
} from './index';
import type { PageQuery, RelayRead, PagerContext, Coverage } from './index';

let seq = 0;
const hex = (n: number) => n.toString(16).padStart(64, '0');
function ev(created_at: number, over: Partial<NostrEvent> = {}): NostrEvent {
  seq++;
  return { id: hex(seq), pubkey: hex(1), kind: 1, created_at, tags: [], content: '', sig: '', ...over };
}

interface FakeRelay {
  url: string;
  events: NostrEvent[];
  cap?: number;
  mode?: 'ok' | 'silent' | 'fail' | 'closed';
}

/** A query over fake relays with the same folding as the real page query. */
function fakeQuery(relays: FakeRelay[], calls: Array<[number, number, number]> = []): PageQuery {
  return async (since, until, { limit }) => {
    calls.push([since, until, limit]);
    const reads: RelayRead[] = relays.map((r) => {
      const eff = Math.min(limit, r.cap ?? limit);
      if (r.mode === 'silent' || r.mode === 'fail') return { url: r.url, events: [], ended: false, answered: false, limit: eff };
      const events = r.events
        .filter((e) => e.created_at >= since && e.created_at <= until)
        .sort((a, b) => b.created_at - a.created_at || (a.id < b.id ? -1 : 1))
        .slice(0, eff);
      return { url: r.url, events, ended: r.mode !== 'closed', answered: true, limit: eff };
    });
    return foldReads(reads, relays.length);
  };
}

describe('constants and windows', () => {
  it('kind lists', () => {
    expect(FEED_KINDS).toHaveLength(35);
    expect(DISPLAYABLE_KINDS).not.toContain(5);
    expect(CONTENT_KINDS.filter((k) => [5, 6, 7, 16, 9735].includes(k))).toEqual([]);
    expect(CONTENT_KINDS).toHaveLength(30);
  });
  it.each([
    ['board', 0, 1, 600],
    ['board', 25, 1, 259_200],
    ['board', 26, 1, 43_200],
    ['board', 100, 1, 43_200],
    ['board', 500, 1, 3_600],
    ['board', 1000, 1, 1_800],
    ['board', 1001, 1, 600],
    ['controller', 0, 1, 3_600],
    ['follows', 25, 1, 3_600],
    ['follows', 1001, 2, 1_200],
    ['board', 1001, 0.5, 600],
  ] as const)('history window %s n=%i ×%d → %i', (src, n, m, want) => {
    expect(historyWindow(src, n, m)).toBe(want);
  });
  it.each([
    [{ kind: 'people-board', people: 0 } as const, 0],
    [{ kind: 'people-board', people: 25 } as const, 259_200],
    [{ kind: 'follows', contacts: 499 } as const, 3_600],
    [{ kind: 'follows', contacts: 500 } as const, 1_800],
    [{ kind: 'me' } as const, 3_600],
    [{ kind: 'other' } as const, 0],
  ])('view window %o → %i', (tab, want) => {
    expect(viewWindow(tab)).toBe(want);
  });
  it('page sizes', () => {
    expect(pageSizes(false, 1)).toEqual({ pageLimit: 60, fetchMore: 60, queryLimit: 60 });
    expect(pageSizes(true, 2, 3)).toEqual({ pageLimit: 50, fetchMore: 120, queryLimit: 150 });
  });
});

describe('merge', () => {
  const a = ev(100);
  const b = ev(200);
  const c = ev(150);
  it('same object when nothing is new', () => {
    const list = mergeNotes([], [b, a]);
    expect(mergeNotes(list, [a])).toBe(list);
    expect(mergeNotes(list, [])).toBe(list);
  });
  it('idempotent and order-free', () => {
    const x = mergeNotes(mergeNotes([], [a, b]), [c]);
    const y = mergeNotes(mergeNotes([], [c]), [b, a, c]);
    expect(x.map((e) => e.id)).toEqual([b.id, c.id, a.id]);
    expect(y.map((e) => e.id)).toEqual(x.map((e) => e.id));
    expect(mergeNotes(x, x)).toBe(x);
  });
  it('equal times order by id ascending', () => {
    const p = ev(300, { id: 'b'.repeat(64) });
    const q = ev(300, { id: 'a'.repeat(64) });
    expect(mergeNotes([p], [q]).map((e) => e.id[0])).toEqual(['a', 'b']);
  });
  it.each([
    ['replaceable, newer wins', 10002, [], 100, 200, 'new'],
    ['replaceable tie, smaller id wins', 0, [], 100, 100, 'small'],
    ['addressable per d tag', 30023, [['d', 'x']], 100, 200, 'new'],
  ] as const)('%s', (_n, kind, tags, t1, t2, want) => {
    const older = ev(t1, { kind, tags: tags.map((t) => [...t]), id: 'f'.repeat(64) });
    const newer = ev(t2, { kind, tags: tags.map((t) => [...t]), id: 'e'.repeat(64) });
    const out = mergeNotes([older], [newer]);
    expect(out).toHaveLength(1);
    expect(out[0]!.id).toBe(want === 'new' || want === 'small' ? newer.id : older.id);
  });
  it('different d tags both stay', () => {
    const x = ev(1, { kind: 30023, tags: [['d', 'a']] });
    const y = ev(2, { kind: 30023, tags: [['d', 'b']] });
    expect(mergeNotes([x], [y])).toHaveLength(2);
  });
});

describe('cursors', () => {
  it('window-start cursor counts every note at its time as above', () => {
    const c = windowStartCursor(100);
    expect(atOrAbove({ created_at: 100, id: 'f'.repeat(64) }, c)).toBe(true);
    expect(atOrAbove({ created_at: 99, id: '0' }, c)).toBe(false);
  });
  it('equal times compare ids; the later cursor has the smaller time or greater id', () => {
    expect(atOrAbove({ created_at: 5, id: 'a' }, { ts: 5, id: 'b' })).toBe(true);
    expect(atOrAbove({ created_at: 5, id: 'c' }, { ts: 5, id: 'b' })).toBe(false);
    expect(laterCursor({ ts: 5, id: 'a' }, { ts: 4, id: 'a' })).toEqual({ ts: 4, id: 'a' });
    expect(laterCursor({ ts: 5, id: 'a' }, { ts: 5, id: 'b' })).toEqual({ ts: 5, id: 'b' });
  });
  it('a stored record moves scan to the later of scan and reveal; other versions are ignored', () => {
    const c = readCoverage({ version: 2, floor: 1, ceiling: 9, reveal: { ts: 3, id: 'a' }, scan: { ts: 5, id: 'a' }, scopeSig: 's', exhausted: false });
    expect(c?.scan).toEqual({ ts: 3, id: 'a' });
    expect(c?.pendingNewer).toBeNull();
    expect(readCoverage({ version: 1, floor: 1 })).toBeNull();
  });
  it('signature is the hash of the JSON list', () => {
    expect(signatureOf(['me', 'k', 60, 1])).toMatch(/^[0-9a-z]+:[0-9a-z]+$/);
    expect(signatureOf(['me', 'k', 60, 1])).not.toBe(signatureOf(['me', 'k', 60, 2]));
  });
});

describe('filter building', () => {
  const keys = (n: number) => Array.from({ length: n }, (_, i) => hex(i + 1));
  it('1,001 authors with hashtags → 3 author filters and one "#t"', () => {
    const f = buildFilters(makeSpec({ scope: 'authors', authors: keys(1001), kinds: [1], hashtags: ['a'] }), 10, 20, 50);
    expect(f.map((x) => x.authors?.length ?? 0)).toEqual([500, 500, 1, 0]);
    expect(f[3]).toEqual({ kinds: [1], '#t': ['a'], since: 10, until: 20, limit: 50 });
  });
  it.each([
    ['relays', { scope: 'relays', relays: ['wss://r'] }, 1],
    ['global without tags', { scope: 'global' }, 1],
    ['global hashtags only', { scope: 'global', hashtags: ['x'] }, 1],
    ['authors none', { scope: 'authors', authors: [] }, 0],
  ] as const)('%s', (_n, spec, count) => {
    const f = buildFilters(makeSpec({ ...spec, relays: 'relays' in spec ? [...spec.relays] : undefined, hashtags: 'hashtags' in spec ? [...spec.hashtags] : undefined }), 0, 1, 5);
    expect(f).toHaveLength(count);
    if (spec.scope === 'global' && 'hashtags' in spec) expect(f[0]!['#t']).toEqual(['x']);
  });
});

describe('page answers', () => {
  it('a timed-out or silent relay does not confirm the end', () => {
    const a = foldReads(
      [
        { url: 'a', events: [], ended: true, answered: true, limit: 10 },
        { url: 'b', events: [], ended: false, answered: false, limit: 10 },
      ],
      2,
    );
    expect(a).toMatchObject({ complete: true, relaysAnswered: 1, unreachable: ['b'] });
    const b = foldReads([{ url: 'b', events: [], ended: false, answered: false, limit: 10 }], 1);
    expect(b.complete).toBe(false);
  });
  it('the bound is the newest of the cut answers\' oldest times', () => {
    const capped = [ev(90), ev(80)];
    const full = [ev(95), ev(70), ev(60)];
    const a = foldReads(
      [
        { url: 'cap', events: capped, ended: true, answered: true, limit: 2 },
        { url: 'full', events: full, ended: true, answered: true, limit: 3 },
      ],
      2,
    );
    expect(a.saturated).toBe(true);
    expect(a.saturatedOldest).toBe(80);
  });
});

describe('range fetch', () => {
  it('bisects a full range and finds every note, newest half first', async () => {
    const notes = Array.from({ length: 50 }, (_, i) => ev(1000 + i * 2));
    const calls: Array<[number, number, number]> = [];
    const q = fakeQuery([{ url: 'a', events: notes }, { url: 'b', events: notes.slice(0, 20), cap: 5 }], calls);
    const r = await rangeFetch(q, 1000, 1200, { limit: 10, nowSec: () => 2000 });
    expect(r.complete).toBe(true);
    expect(r.events).toHaveLength(50);
    expect(calls[1]![0]).toBeGreaterThan(calls[2]![0]);
  });
  it('a full second asks again with 4× the limit (5,000 by default), then marks it saturated', async () => {
    const notes = Array.from({ length: 30 }, () => ev(500));
    const calls: Array<[number, number, number]> = [];
    const r = await rangeFetch(fakeQuery([{ url: 'a', events: notes }], calls), 500, 500, { limit: 10, nowSec: () => 600 });
    expect(calls.map((c) => c[2])).toEqual([10, 5000]);
    expect(r.complete).toBe(true);
    const r2 = await rangeFetch(fakeQuery([{ url: 'a', events: notes, cap: 10 }]), 500, 500, { limit: 10, maxLimit: 20, nowSec: () => 600 });
    expect(r2).toMatchObject({ complete: false, saturatedSecond: 500 });
  });
  it('edge cases: empty range, passed deadline, future notes dropped, failure pending', async () => {
    const q = fakeQuery([{ url: 'a', events: [ev(10), ev(99_999)] }]);
    expect(await rangeFetch(q, 5, 4, { limit: 1 })).toMatchObject({ complete: true, events: [] });
    expect(await rangeFetch(q, 0, 10, { limit: 1, deadline: 0, nowMs: () => 1 })).toMatchObject({ complete: false, pending: [{ since: 0, until: 10 }] });
    expect((await rangeFetch(q, 0, 100_000, { limit: 10, nowSec: () => 100 })).events).toHaveLength(1);
    const failing: PageQuery = () => Promise.reject(new Error('x'));
    expect(await rangeFetch(failing, 0, 10, { limit: 1 })).toMatchObject({ complete: false, pending: [{ since: 0, until: 10 }] });
    expect(await rangeFetch(fakeQuery([{ url: 's', events: [], mode: 'silent' }]), 0, 10, { limit: 1 })).toMatchObject({ complete: false });
  });
});

describe('selection', () => {
  it('skips notes at or above the scan cursor, counts hidden notes, stops at the floor', () => {
    const notes = [ev(50), ev(40), ev(30), ev(20), ev(10)];
    const dismissed = new Set([notes[2]!.id]);
    const s = selectNotes(notes, { ts: 50, id: notes[0]!.id }, 2, 15, (e) => e !== notes[3], (e) => dismissed.has(e.id));
    expect(s.kept.map((e) => e.created_at)).toEqual([40]);
    expect(s).toMatchObject({ examined: 3, hiddenDismissed: 1, hiddenFiltered: 1 });
    expect(s.scan.ts).toBe(20);
  });
});

function makeCtx(): PagerContext & { held: NostrEvent[]; logs: string[]; covs: Coverage[] } {
  const ctx = {
    held: [] as NostrEvent[],
    logs: [] as string[],
    covs: [] as Coverage[],
    getEvents: () => ctx.held,
    mergeEvents: (evs: readonly NostrEvent[]) => {
      ctx.held = mergeNotes(ctx.held, evs) as NostrEvent[];
    },
    onCoverage: (c: Coverage) => ctx.covs.push(c),
    log: (l: string) => ctx.logs.push(l),
  };
  return ctx;
}

describe('range pager on a fake clock', () => {
  const NOW = 100_000;
  it('pages to the start across a capped relay with no gap and no duplicate', async () => {
    const all: NostrEvent[] = [];
    for (let t = 1; t < NOW; t += 97) all.push(ev(t));
    const capped = all.filter((_, i) => i % 3 === 0);
    const rest = all.filter((_, i) => i % 3 !== 0);
    const q = fakeQuery([
      { url: 'cap', events: capped, cap: 100 },
      { url: 'big', events: rest },
      { url: 'quiet', events: [], mode: 'silent' },
    ]);
    const pager = new RangePager({ query: q, windowSeconds: 3600, pageSize: 60, scopeSig: 's', now: () => NOW, yieldToLoop: async () => {} });
    const ctx = makeCtx();
    await pager.initialize(ctx);
    const shown: NostrEvent[] = ctx.held.filter((e) => atOrAbove(e, pager.getCoverage()!.reveal));
    let last;
    for (let i = 0; i < 200; i++) {
      last = await pager.loadOlder(60, ctx);
      shown.push(...last.notes);
      // At every step the shown notes are exactly the true notes at or above the reveal cursor.
      const reveal = pager.getCoverage()!.reveal;
      expect(shown.length).toBe(all.filter((e) => atOrAbove(e, reveal)).length);
      if (last.exhausted) break;
    }
    expect(last!.exhausted).toBe(true);
    expect(last!.unreachable).toEqual(['quiet']);
    expect(new Set(shown.map((e) => e.id)).size).toBe(all.length);
  });

  it('a silent relay never yields the beginning; the first empty round is retried', async () => {
    const calls: Array<[number, number, number]> = [];
    const pager = new RangePager({ query: fakeQuery([{ url: 'q', events: [], mode: 'silent' }], calls), windowSeconds: 600, pageSize: 60, scopeSig: 's', now: () => NOW, yieldToLoop: async () => {} });
    const ctx = makeCtx();
    const r = await pager.loadOlder(25, ctx);
    expect(r).toMatchObject({ exhausted: false, unconfirmed: true, notes: [] });
    expect(pager.getCoverage()!.exhausted).toBe(false);
    const older = calls.filter((c) => c[0] === 0);
    expect(older).toHaveLength(2);
    expect(older[0]![1]).toBe(older[1]![1]);
  });

  it('confirmed empty answer ends as exhausted; a floor at time 1 ends at once', async () => {
    const pager = new RangePager({ query: fakeQuery([{ url: 'a', events: [ev(NOW - 10)] }]), windowSeconds: 600, pageSize: 60, scopeSig: 's', now: () => NOW, yieldToLoop: async () => {} });
    const ctx = makeCtx();
    expect((await pager.loadOlder(5, ctx)).exhausted).toBe(true);
    const calls: Array<[number, number, number]> = [];
    const p2 = new RangePager({ query: fakeQuery([], calls), windowSeconds: 600, pageSize: 60, scopeSig: 's', now: () => 1, yieldToLoop: async () => {} });
    const r = await p2.loadOlder(5, makeCtx());
    expect(r.exhausted).toBe(true);
    expect(calls.filter((c) => c[0] === 0 && c[1] < 1)).toHaveLength(0);
  });

  it('stored coverage: same signature and fresh reveal is used without fetching; others fetch the window', async () => {
    const calls: Array<[number, number, number]> = [];
    const q = fakeQuery([{ url: 'a', events: [ev(NOW - 5)] }], calls);
    const stored: Coverage = { version: 2, floor: NOW - 500, ceiling: NOW - 5, reveal: windowStartCursor(NOW - 500), scan: windowStartCursor(NOW - 500), exhausted: false, pendingOlder: null, pendingNewer: null, scopeSig: 's', relaysAnswered: 0, relaysTotal: 0 };
    const p = new RangePager({ query: q, windowSeconds: 600, pageSize: 60, scopeSig: 's', now: () => NOW, loadStored: () => stored });
    expect(await p.initialize(makeCtx())).toEqual(stored);
    expect(calls).toHaveLength(0);
    const p2 = new RangePager({ query: q, windowSeconds: 600, pageSize: 60, scopeSig: 'other', now: () => NOW, loadStored: () => stored });
    await p2.initialize(makeCtx());
    expect(calls.length).toBeGreaterThan(0);
    const p3 = new RangePager({ query: q, windowSeconds: 100, pageSize: 60, scopeSig: 's', now: () => NOW, loadStored: () => stored });
    calls.length = 0;
    await p3.initialize(makeCtx());
    expect(calls.length).toBeGreaterThan(0);
  });

  it('operations run one at a time, and a failing one does not break the chain', async () => {
    let active = 0;
    let most = 0;
    let fail = true;
    const q: PageQuery = async (s, u, o) => {
      active++;
      most = Math.max(most, active);
      await new Promise((r) => setTimeout(r, 5));
      active--;
      if (fail) {
        fail = false;
        throw new Error('boom');
      }
      return fakeQuery([{ url: 'a', events: [ev(NOW - 1)] }])(s, u, o);
    };
    const p = new RangePager({ query: q, windowSeconds: 600, pageSize: 60, scopeSig: 's', now: () => NOW, yieldToLoop: async () => {} });
    const ctx = makeCtx();
    await Promise.all([p.refreshWindow(ctx), p.loadNewer(false, 5, ctx), p.loadOlder(5, ctx)]);
    expect(most).toBe(1);
  });

  it('load newer after a long idle fills at most 10 pages and records the rest as pending', async () => {
    let clock = NOW;
    const relay: FakeRelay = { url: 'a', events: [ev(NOW - 10)] };
    const p = new RangePager({ query: fakeQuery([relay]), windowSeconds: 259_200, pageSize: 60, scopeSig: 's', rangeLimit: 50, now: () => clock, yieldToLoop: async () => {} });
    const ctx = makeCtx();
    await p.initialize(ctx);
    // 1,000 notes arrive over a day.
    const fresh = Array.from({ length: 1000 }, (_, i) => ev(NOW + 100 + i * 80));
    relay.events.push(...fresh);
    clock = NOW + 100 + 1000 * 80;
    const first = await p.loadNewer(false, 25, ctx);
    // Ten pages of 50 (each page overlaps the last one's oldest second).
    expect(first.notes.length).toBeGreaterThan(450);
    expect(first.notes.length).toBeLessThanOrEqual(500);
    const pending = p.getCoverage()!.pendingNewer!;
    expect(pending.since).toBeLessThanOrEqual(NOW);
    // The top is read; the hole below is pending, not covered by the ceiling alone.
    expect(p.getCoverage()!.ceiling).toBe(clock - 80);
    let calls = 1;
    while (p.getCoverage()!.pendingNewer && calls < 5) {
      await p.loadNewer(false, 25, ctx);
      calls++;
    }
    expect(calls).toBe(3);
    expect(p.getCoverage()!.pendingNewer).toBeNull();
    expect(new Set(ctx.held.map((e) => e.id)).size).toBe(1001);
  });

  it('a window whose first query failed: the second one stands in; with both failed, nothing counts as read', async () => {
    const notes = Array.from({ length: 30 }, (_, i) => ev(NOW - 10 - i * 3));
    let calls = 0;
    const q: PageQuery = (s, u, o) => (++calls === 1 ? Promise.reject(new Error('timeout')) : fakeQuery([{ url: 'a', events: notes }])(s, u, o));
    const p = new RangePager({ query: q, windowSeconds: 3600, pageSize: 60, scopeSig: 's', now: () => NOW, yieldToLoop: async () => {} });
    const ctx = makeCtx();
    const cov = await p.refreshWindow(ctx);
    // The second query read [now − 605, now]: its notes show, and paging goes on below it.
    expect(cov.pendingNewer).toBeNull();
    expect(cov.floor).toBeGreaterThanOrEqual(NOW - 605);
    expect(ctx.held.filter((e) => atOrAbove(e, cov.reveal)).length).toBeGreaterThan(25);
    const dead = new RangePager({ query: () => Promise.reject(new Error('offline')), windowSeconds: 3600, pageSize: 60, scopeSig: 's', now: () => NOW });
    expect(await dead.refreshWindow(makeCtx())).toMatchObject({ floor: NOW, pendingNewer: { since: NOW - 3600, until: NOW } });
  });

  it('a manual load newer with nothing new falls back to older unread notes', async () => {
    const notes = Array.from({ length: 100 }, (_, i) => ev(NOW - 5000 + i));
    const p = new RangePager({ query: fakeQuery([{ url: 'a', events: notes }]), windowSeconds: 600, pageSize: 60, scopeSig: 's', now: () => NOW, yieldToLoop: async () => {} });
    const ctx = makeCtx();
    const r = await p.loadNewer(true, 10, ctx);
    expect(r.fallback).toBe(true);
    expect(r.notes).toHaveLength(10);
    const auto = await p.loadNewer(false, 10, ctx);
    expect(auto).toMatchObject({ fallback: false, notes: [] });
  });
});
