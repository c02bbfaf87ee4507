import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { describe, expect, it } from 'vitest';
import { RSS_PUBKEY } from '../notes';
import {
  AUTO_FILL_MS,
  VanishChecker,
  autoFillStep,
  engagementIds,
  groupEngagement,
  mergeEngagement,
  prefetchKeys,
  prefetchSignature,
} from './background';
import type { AutoFillState } from './background';

const hex = (n: number) => n.toString(16).padStart(64, '0');
let seq = 0;
function ev(over: Partial<NostrEvent> = {}): NostrEvent {
  seq++;
  return { id: hex(0x10000 + seq), pubkey: hex(1), kind: 1, created_at: 100, tags: [], content: '', sig: '', ...over };
}

describe('author prefetch', () => {
  const notes = Array.from({ length: 40 }, (_, i) => ev({ pubkey: hex(i % 7) }));
  it('the signature follows only the first 30 notes', () => {
    const changedTail = [...notes.slice(0, 30), ev()];
    const changedHead = [ev(), ...notes.slice(1)];
    expect(prefetchSignature(changedTail)).toBe(prefetchSignature(notes));
    expect(prefetchSignature(changedHead)).not.toBe(prefetchSignature(notes));
  });
  it('asks for the authors up to the page limit, each once, never the feed pseudo-author', () => {
    const list = [ev({ pubkey: hex(1) }), ev({ pubkey: RSS_PUBKEY }), ev({ pubkey: hex(1) }), ev({ pubkey: hex(2) }), ev({ pubkey: hex(3) })];
    expect(prefetchKeys(list, 4)).toEqual([hex(1), hex(2)]);
  });
});

describe('vanish check', () => {
  const authors = Array.from({ length: 650 }, (_, i) => hex(i + 1));
  const request = (pubkey: string, at: number) => ev({ kind: 62, pubkey, created_at: at });

  it('asks 300 authors per query, once per author for the page', async () => {
    const asked: string[][] = [];
    const c = new VanishChecker(async (f: NostrFilter) => {
      asked.push(f.authors ?? []);
      expect(f.kinds).toEqual([62]);
      return [];
    });
    await c.check([...authors, RSS_PUBKEY, 'not-a-key']);
    await c.check(authors.slice(0, 10));
    expect(asked.map((a) => a.length)).toEqual([300, 300, 50]);
  });

  it('a failed batch is forgotten and asked again', async () => {
    let fail = true;
    const asked: number[] = [];
    const c = new VanishChecker(async (f) => {
      asked.push(f.authors!.length);
      if (fail) throw new Error('timeout');
      return [];
    });
    await c.check(authors.slice(0, 5));
    fail = false;
    await c.check(authors.slice(0, 5));
    await c.check(authors.slice(0, 5));
    expect(asked).toEqual([5, 5]);
  });

  it('an author counts as vanished unless one of their notes is newer than the request', async () => {
    const [a, b, c, d] = authors;
    const checker = new VanishChecker(async () => [request(a!, 500), request(a!, 300), request(b!, 500), request(c!, 500), ev({ kind: 1, pubkey: d! })]);
    await checker.check([a!, b!, c!, d!]);
    const notes = [ev({ pubkey: a!, created_at: 400 }), ev({ pubkey: b!, created_at: 501 }), ev({ pubkey: c!, created_at: 500 }), ev({ pubkey: d!, created_at: 1 })];
    expect([...checker.vanished(notes)].sort()).toEqual([a!, c!].sort());
    expect(checker.requestTime(a!)).toBe(500);
  });

  it('remembers at most 5,000 authors, dropping those without a request first', async () => {
    const many = Array.from({ length: 5_100 }, (_, i) => hex(0x100000 + i));
    const c = new VanishChecker(async (f) => (f.authors!.includes(many[0]!) ? [request(many[0]!, 9)] : []));
    await c.check(many);
    expect(c.size).toBe(5_000);
    expect(c.requestTime(many[0]!)).toBe(9);
  });
});

describe('lazy engagement', () => {
  it('asks about the first 60 notes of kind 1 or 30023', () => {
    const notes = [ev({ kind: 7 }), ...Array.from({ length: 70 }, (_, i) => ev({ kind: i % 2 ? 1 : 30023 }))];
    const ids = engagementIds(notes);
    expect(ids).toHaveLength(60);
    expect(ids[0]).toBe(notes[1]!.id);
  });

  const target = ev();
  const like = ev({ kind: 7, tags: [['e', target.id]] });
  const zap = ev({ kind: 9735, tags: [['e', target.id]] });
  const repost = ev({ kind: 6, tags: [['e', target.id]], content: JSON.stringify(target) });
  const stray = ev({ kind: 7, tags: [['e', hex(999)]] });

  it('groups the answer by target, only for the notes asked about, each once', () => {
    const g = groupEngagement([like, like, zap, repost, stray], [target.id]);
    expect([...g.keys()]).toEqual([target.id]);
    expect(g.get(target.id)!.reactions).toEqual([like]);
    expect(g.get(target.id)!.zaps).toEqual([zap]);
    expect(g.get(target.id)!.reposts).toEqual([repost]);
  });

  it('adds to the assembled engagement without duplicates; nothing new keeps the same map', () => {
    const base = new Map([[target.id, { reactions: [like], zaps: [], reposts: [] }]]);
    const same = mergeEngagement(base, new Map([[target.id, { reactions: [like], zaps: [], reposts: [] }]]));
    expect(same).toBe(base);
    const merged = mergeEngagement(base, groupEngagement([like, zap], [target.id]));
    expect(merged).not.toBe(base);
    expect(merged.get(target.id)).toEqual({ reactions: [like], zaps: [zap], reposts: [] });
    expect(base.get(target.id)!.zaps).toEqual([]);
  });
});

describe('auto-fill', () => {
  type In = { allowance: number; olderAvailable: number; loading?: boolean; hasMore?: boolean; now?: number };
  const walk = (steps: In[]) => {
    let s: AutoFillState | null = null;
    return steps.map((i) => {
      const r = autoFillStep(s, { loading: false, hasMore: true, now: 0, ...i });
      s = r.state;
      return r.step.kind === 'load' ? `load ${r.step.count}` : r.step.kind === 'stop' ? (r.step.message ?? 'stop silently') : 'idle';
    });
  };
  it.each([
    ['nothing asked', [{ allowance: 0, olderAvailable: 0 }], ['idle']],
    ['enough already', [{ allowance: 25, olderAvailable: 30 }], ['idle']],
    ['asks the difference, waits while loading, then again', [{ allowance: 25, olderAvailable: 10 }, { allowance: 25, olderAvailable: 10, loading: true }, { allowance: 25, olderAvailable: 20 }, { allowance: 25, olderAvailable: 25 }], ['load 15', 'idle', 'load 5', 'idle']],
    ['stops after 8 rounds and says so once', [...Array.from({ length: 9 }, () => ({ allowance: 25, olderAvailable: 3 })), { allowance: 25, olderAvailable: 3 }], [...Array.from({ length: 8 }, () => 'load 22'), 'Only 3 more notes available', 'idle']],
    ['stops after 30 s', [{ allowance: 10, olderAvailable: 0 }, { allowance: 10, olderAvailable: 1, now: AUTO_FILL_MS }], ['load 10', 'Only 1 more note available']],
    ['stops without a notice when paging reached the start and nothing came', [{ allowance: 10, olderAvailable: 0, hasMore: false }], ['stop silently']],
    ['paging reached the start after bringing some', [{ allowance: 10, olderAvailable: 0 }, { allowance: 10, olderAvailable: 4, hasMore: false }], ['load 10', 'Only 4 more notes available']],
    ['a further allowance at the start says nothing', [{ allowance: 25, olderAvailable: 4, hasMore: false }, { allowance: 50, olderAvailable: 4, hasMore: false }], ['Only 4 more notes available', 'stop silently']],
    ['a second allowance counts only what it adds', [{ allowance: 25, olderAvailable: 30 }, { allowance: 50, olderAvailable: 30, hasMore: false }], ['idle', 'Only 5 more notes available']],
    ['a new allowance starts over', [{ allowance: 10, olderAvailable: 0, hasMore: false }, { allowance: 20, olderAvailable: 0 }], ['stop silently', 'load 20']],
  ])('%s', (_n, steps, want) => {
    expect(walk(steps)).toEqual(want);
  });
});
