// The bookmark, category and pin lists against fake relays: the publish
// guard, the confirmed-read rule with its 15 s reuse, monotonic times, the
// removal-record merge, revert on failure, and the category id rule.
import { NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { finalizeEvent, generateSecretKey, getPublicKey, nip44 } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  BookmarkList,
  CategoryStore,
  LOG_DEFERRED,
  PIN_SAVE_FAILED_DESCRIPTION,
  PIN_SAVE_FAILED_TITLE,
  PIN_UNCONFIRMED,
  PinStore,
  categorySlug,
  categoryTitle,
  guardCheck,
  guardRefusalLog,
  mergeRemoteIds,
  nextCreatedAt,
  pinRetryDelay,
  resolvePinned,
} from '../../src/saved';
import type { CategoryDeps, CategoryIo } from '../../src/saved';
import type { LatestListProbe } from '../../src/relay';
import { categoryDeps } from './categoryDeps';

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const signer = new NSecSigner(sk);
const convo = nip44.getConversationKey(sk, pk);
const id = (n: number) => n.toString(16).padStart(64, '0');
const ids = (from: number, count: number) => Array.from({ length: count }, (_, i) => id(from + i));

function bookmarkEvent(list: string[], createdAt: number, publicIds: string[] = []): NostrEvent {
  return finalizeEvent(
    {
      kind: 10003,
      created_at: createdAt,
      tags: publicIds.map((x) => ['e', x]),
      content: nip44.encrypt(JSON.stringify(list.map((x) => ['e', x])), convo),
    },
    sk,
  );
}

/**
 * A category store of the user's over relays that hold nothing unless `io`
 * says otherwise; new ids draw 0, so they end in "-0000".
 */
function categoryStore(io: Partial<CategoryIo>, overrides: Partial<CategoryDeps> = {}): CategoryStore {
  const all: CategoryIo = { pubkey: pk, signer, readAll: async () => [], readOne: async () => ({ status: 'confirmed-empty' }), send: async () => {}, ...io };
  return new CategoryStore(categoryDeps(() => all, { random: () => 0, ...overrides }));
}

function fakeClock() {
  let now = 1_800_000_000_000;
  return { now: () => now, advance: (ms: number) => void (now += ms) };
}

function bookmarkRig(opts: {
  local?: string[];
  remote?: NostrEvent | null;
  unconfirmed?: boolean;
  records?: Record<string, number>;
  legacy?: string[];
  migrated?: boolean;
  all?: NostrEvent[];
}) {
  const clock = fakeClock();
  let stored = [...(opts.local ?? [])];
  const sent: NostrEvent[] = [];
  const logs: string[] = [];
  let reads = 0;
  let migrated = opts.migrated ?? true;
  let isPublic = false;
  const scheduled: number[] = [];
  const cleared: string[] = [];
  const probe = (): LatestListProbe =>
    relay.unconfirmed ? { status: 'unconfirmed' } : relay.remote ? { status: 'found', event: relay.remote } : { status: 'confirmed-empty' };
  const relay = { remote: opts.remote ?? null, unconfirmed: opts.unconfirmed ?? false, reject: false };
  const list = new BookmarkList({
    io: () => ({
      pubkey: pk,
      signer,
      read: async () => {
        reads++;
        return probe();
      },
      readAll: async () => opts.all ?? (relay.remote ? [relay.remote] : []),
      send: async (e) => {
        if (relay.reject) throw new Error('no relay accepted it');
        sent.push(e);
        relay.remote = e;
      },
    }),
    now: clock.now,
    readLocal: () => stored,
    writeLocal: (x) => void (stored = [...x]),
    readLegacy: () => opts.legacy ?? [],
    removalRecords: () => opts.records ?? {},
    clearRemovalRecords: (x) => void cleared.push(...x),
    isPublic: () => isPublic,
    setPublic: (v) => void (isPublic = v),
    migrated: () => migrated,
    setMigrated: () => void (migrated = true),
    log: (m) => void logs.push(m),
    onPublishError: (m) => void logs.push(`error: ${m}`),
    setTimer: (_fn, ms) => void scheduled.push(ms),
    clearTimer: () => {},
  });
  const setStored = (x: string[]) => void (stored = [...x]);
  return { list, sent, logs, relay, clock, reads: () => reads, stored: () => stored, setStored, scheduled, cleared, isPublic: () => isPublic };
}

describe('bookmark publish guard', () => {
  it.each([
    ['30 remote, 10 local: 20 would drop', ids(1, 30), ids(1, 10), [], true, 20],
    ['30 remote, 10 local, 20 removed here', ids(1, 30), ids(1, 10), ids(11, 20), false, 0],
    ['10 remote, none local (too few to judge)', ids(1, 10), [], [], false, 10],
    ['11 remote, 5 local: 6 is more than half', ids(1, 11), ids(1, 5), [], true, 6],
    ['12 remote, 6 local: exactly half', ids(1, 12), ids(1, 6), [], false, 6],
  ])('%s', (_l, base, next, removed, refused, dropped) => {
    expect(guardCheck(base, next, new Set(removed))).toEqual({ refused, dropped });
  });

  it('refuses an untrusted publish of 10 over 30 remote, a trusted one passes', async () => {
    const remote = bookmarkEvent(ids(1, 30), 1_000);
    const r = bookmarkRig({ local: ids(1, 10), remote, records: Object.fromEntries(ids(11, 20).map((x) => [x, 2_000])) });
    expect(await r.list.publish()).toBe('refused');
    expect(r.logs).toContain(guardRefusalLog(20, 30));
    expect(r.sent).toHaveLength(0);
    expect(await r.list.publish(true)).toBe('published');
    expect(r.sent).toHaveLength(1);
  });
});

describe('bookmark reads and publishes', () => {
  it('publishes nothing over an unconfirmed read, and goes ahead after the next confirmed one', async () => {
    const r = bookmarkRig({ local: [id(1)], unconfirmed: true });
    expect(await r.list.publish()).toBe('deferred');
    expect(r.logs).toEqual([LOG_DEFERRED]);
    expect(r.list.waitingForConfirmedRead).toBe(true);
    r.relay.unconfirmed = false;
    expect(await r.list.refresh(true)).toBe('confirmed');
    expect(r.list.waitingForConfirmedRead).toBe(false);
    expect(await r.list.publish()).toBe('published');
  });

  it('reuses a read or publish of the last 15 s, and reads again after', async () => {
    const r = bookmarkRig({ local: [id(1)], remote: null });
    await r.list.publish();
    expect(r.reads()).toBe(1);
    r.clock.advance(14_000);
    r.list.add(id(2));
    await r.list.publish();
    expect(r.reads()).toBe(1);
    r.clock.advance(15_000);
    await r.list.publish();
    expect(r.reads()).toBe(2);
  });

  it('merges remote ids by the removal records before publishing, private by default', async () => {
    const remote = bookmarkEvent([id(1), id(2), id(3)], 1_000);
    const r = bookmarkRig({ local: [id(1), id(9)], remote, records: { [id(2)]: 1_500 } });
    r.list.remove(id(9));
    expect(await r.list.publish()).toBe('published');
    const e = r.sent[0]!;
    expect(e.tags.filter((t) => t[0] === 'e')).toEqual([]);
    expect(JSON.parse(nip44.decrypt(e.content, convo))).toEqual([['e', id(1)], ['e', id(3)]]);
    expect(r.stored()).toEqual([id(1), id(3)]);
  });

  it.each([
    ['accepted: the ids go public', false, true, true],
    ['no relay accepts: the choice reverts', true, false, false],
  ])('making the list public, %s', async (_l, reject, ok, publicAfter) => {
    const r = bookmarkRig({ local: [id(1)], remote: null });
    r.relay.reject = reject;
    expect(await r.list.setListPublic(true)).toBe(ok);
    expect(r.isPublic()).toBe(publicAfter);
    if (ok) {
      expect(r.sent[0]!.tags).toEqual([['e', id(1)]]);
      expect(JSON.parse(nip44.decrypt(r.sent[0]!.content, convo))).toEqual([]);
    } else expect(r.logs).toEqual(['error: no relay accepted it']);
  });

  it('refuses to overwrite a private part it cannot read', async () => {
    const unreadable = finalizeEvent({ kind: 10003, created_at: 1_000, tags: [], content: 'not-encrypted-for-me' }, sk);
    const r = bookmarkRig({ local: [id(1)], remote: unreadable });
    expect(await r.list.publish()).toBe('refused');
    expect(r.sent).toHaveLength(0);
  });

  it.each([
    ['clock ahead of the last publish', 2_000, 1_000, 2_000],
    ['same second as the last publish', 1_000, 1_000, 1_001],
    ['clock behind the last publish', 900, 1_000, 1_001],
  ])('created_at never steps back: %s', (_l, now, last, want) => {
    expect(nextCreatedAt(now, last)).toBe(want);
  });

  it('two publishes within one second get increasing times', async () => {
    const remote = bookmarkEvent([], Math.floor(1_800_000_000_000 / 1000) + 30);
    const r = bookmarkRig({ local: [id(1)], remote });
    await r.list.publish();
    r.list.add(id(2));
    await r.list.publish();
    expect(r.sent.map((e) => e.created_at - remote.created_at)).toEqual([1, 2]);
  });

  it.each([
    ['new remote id joins', [id(1)], [id(1), id(2)], {}, [], [id(1), id(2)]],
    ['removed on this device after the remote list was made', [id(1)], [id(1), id(2)], { [id(2)]: 1_001 }, [], [id(1)]],
    ['removed before the remote list was made: comes back', [id(1)], [id(1), id(2)], { [id(2)]: 999 }, [], [id(1), id(2)]],
    ['removed this session', [id(1)], [id(1), id(2)], {}, [id(2)], [id(1)]],
  ])('merge: %s', (_l, local, remote, records, removed, want) => {
    expect(mergeRemoteIds(local, { ids: remote, createdAt: 1_000 }, records, new Set(removed)).ids).toEqual(want);
  });
});

describe('bookmark list and the store', () => {
  it('keeps ids added before storage was ready, then follows the store as it is', () => {
    const r = bookmarkRig({ local: [] });
    r.list.add(id(9));
    // storage becomes ready holding an older list
    r.setStored([id(1)]);
    r.list.syncFromStore();
    expect(r.list.bookmarkIds).toEqual([id(1), id(9)]);
    expect(r.stored()).toEqual([id(1), id(9)]);
    // another window replaces both
    r.setStored([id(2)]);
    r.list.syncFromStore();
    expect(r.list.bookmarkIds).toEqual([id(2)]);
  });
});

describe('bookmark migration and recovery', () => {
  it.each([
    ['an empty list on relays, not yet migrated: the legacy ids join and publish 2 s later', bookmarkEvent([], 1_000), false, [id(1), id(2)], [2_000]],
    ['no list on relays: nothing migrates yet', null, false, [id(1)], []],
    ['already migrated: nothing joins', bookmarkEvent([], 1_000), true, [], []],
  ])('%s', async (_l, remote, migrated, joined, scheduled) => {
    const r = bookmarkRig({ local: [], remote, legacy: [id(1), id(2)], migrated });
    await r.list.refresh(true);
    expect(r.stored()).toEqual(remote && !migrated ? joined : []);
    expect(r.scheduled).toEqual(scheduled);
  });

  it.each([
    ['drops ids with removal records', false, [id(1), id(2), id(3)], 1],
    ['keeps them and clears the records when told to', true, [id(1), id(2), id(3), id(4)], 1],
  ])('recovery %s', async (_l, ignore, want, tombstoned) => {
    const older = bookmarkEvent([id(3)], 900);
    const newer = bookmarkEvent([id(4)], 1_000);
    const r = bookmarkRig({ local: [id(1)], legacy: [id(2)], remote: newer, all: [older, newer], records: { [id(4)]: 1_100 } });
    const out = await r.list.recover(ignore);
    expect(r.stored()).toEqual(want);
    expect(out).toMatchObject({ fromRelays: 2, tombstoned, published: true });
    expect(r.cleared).toEqual(ignore ? [id(4)] : []);
    const e = r.sent.at(-1)!;
    expect(JSON.parse(nip44.decrypt(e.content, convo))).toEqual(want.map((x) => ['e', x]));
  });
});

describe('categories', () => {
  it.each([
    ['Reading List', 'reading-list-'],
    ['  --Ça va? 2024!! ', 'a-va-2024-'],
    ['!!!', 'set-'],
    ['', 'set-'],
    ['x'.repeat(50), `${'x'.repeat(40)}-`],
    // the cut comes after the trim, so a cut at a dash keeps it
    ['a'.repeat(39) + ' b', `${'a'.repeat(39)}--`],
  ])('slug of %j starts %j and ends in 4 base-36 characters', (name, prefix) => {
    const slug = categorySlug(name, () => 0.99);
    expect(slug).toBe(`${prefix}zzzz`);
  });

  it.each([
    ['  Trips ', 'Trips'],
    ['   ', 'Untitled'],
  ])('title of %j is %j', (name, title) => expect(categoryTitle(name)).toBe(title));

  function categoryRig(fail: boolean) {
    const clock = fakeClock();
    const sent: NostrEvent[] = [];
    const notices: string[] = [];
    const deleted: string[] = [];
    const send = async (e: NostrEvent) => {
      if (fail) throw new Error('no relay accepted it');
      sent.push(e);
    };
    const store = categoryStore({ send }, {
      now: clock.now,
      deleted: () => deleted,
      setDeleted: (ds) => void deleted.splice(0, deleted.length, ...ds),
      notify: (n) => void notices.push(`${n.title}: ${n.description ?? ''}`),
    });
    return { store, sent, notices, deleted };
  }

  it('a failed deletion shows a notice; the category stays deleted here', async () => {
    const r = categoryRig(false);
    await r.store.createSet('Trips', [id(1)], false);
    const failing = categoryRig(true);
    (failing.store as unknown as { list: unknown }).list = r.store.sets;
    expect(await failing.store.deleteSet('trips-0000')).toBe(false);
    expect(failing.notices[0]).toMatch(/^Could not delete category: “Trips” is removed here/);
    expect(failing.deleted).toEqual(['trips-0000']);
    expect(failing.store.sets).toEqual([]);
  });

  it('a change no relay accepts is taken back', async () => {
    const ok = categoryRig(false);
    await ok.store.createSet('Trips', [], false);
    const failing = categoryRig(true);
    (failing.store as unknown as { list: unknown }).list = ok.store.sets;
    const r = await failing.store.toggleInSet('trips-0000', id(5));
    expect(r.ok).toBe(false);
    expect(failing.store.sets[0]!.itemIds).toEqual([]);
    expect(failing.notices).toHaveLength(1);
  });

  it('deletion is a kind 5 naming the address and kind', async () => {
    const r = categoryRig(false);
    await r.store.createSet('Trips', [], false);
    await r.store.deleteSet('trips-0000');
    expect(r.sent.at(-1)!.kind).toBe(5);
    expect(r.sent.at(-1)!.tags).toEqual([['a', `30003:${pk}:trips-0000`], ['k', '30003']]);
  });
});

describe('pins', () => {
  function pinRig(remote: NostrEvent | null, opts: { unconfirmed?: boolean; reject?: boolean } = {}) {
    const clock = fakeClock();
    const sent: NostrEvent[] = [];
    const logs: string[] = [];
    let reads = 0;
    let local: readonly string[] = [];
    const state = { ...opts };
    const store = new PinStore({
      io: () => ({
        pubkey: pk,
        signer,
        read: async () => {
          reads++;
          if (state.unconfirmed) return { status: 'unconfirmed', relays: 2 };
          return remote ? { status: 'found', event: remote, relays: 2 } : { status: 'confirmed-empty', relays: 2 };
        },
        send: async (e) => {
          if (state.reject) throw new Error('rejected');
          sent.push(e);
        },
      }),
      now: clock.now,
      writeLocal: (x) => void (local = x),
      log: (m) => void logs.push(m),
      setTimer: () => 0,
      clearTimer: () => {},
    });
    return { store, sent, logs, clock, state, reads: () => reads, local: () => local };
  }
  const pinEvent = finalizeEvent({ kind: 10001, created_at: 1_000, tags: [['e', id(1), 'wss://hint.example'], ['e', id(2)]], content: 'kept' }, sk);

  it('refuses while no relay confirmed the list, and changes nothing', async () => {
    const r = pinRig(null, { unconfirmed: true });
    expect(await r.store.togglePin(id(3))).toEqual({ ok: false, title: PIN_UNCONFIRMED });
    expect(r.logs).toEqual(['[pinnedNotes] All 2 relays failed — pin list unconfirmed']);
    expect(r.sent).toHaveLength(0);
    expect(r.store.status).toBe('loading');
  });

  it('adds at the end with the hints and content kept, reusing a read of the last 15 s', async () => {
    const r = pinRig(pinEvent);
    await r.store.load();
    expect(r.store.status).toBe('found');
    r.clock.advance(10_000);
    expect(await r.store.togglePin(id(3))).toEqual({ ok: true, pinned: true });
    expect(r.reads()).toBe(1);
    expect(r.sent[0]!.tags).toEqual([['e', id(1), 'wss://hint.example'], ['e', id(2)], ['e', id(3)]]);
    expect(r.sent[0]!.content).toBe('kept');
    r.clock.advance(16_000);
    expect(await r.store.togglePin(id(1))).toEqual({ ok: true, pinned: false });
    expect(r.reads()).toBe(2);
  });

  it('reverts when no relay accepts the new list', async () => {
    const r = pinRig(pinEvent, { reject: true });
    expect(await r.store.togglePin(id(3))).toEqual({ ok: false, title: PIN_SAVE_FAILED_TITLE, description: PIN_SAVE_FAILED_DESCRIPTION });
    expect(r.store.pinnedIds).toEqual([id(1), id(2)]);
    expect(r.local()).toEqual([id(1), id(2)]);
  });

  it('resolves in pin order: the pool, then hint relays, then write relays in turn until none are missing', async () => {
    const ev = (n: number) => ({ id: id(n), kind: 1, pubkey: pk, created_at: n, tags: [], content: '', sig: '' });
    const asked: string[] = [];
    const out = await resolvePinned([id(3), id(1), id(2)], { [id(2)]: 'wss://hint.example/' }, {
      pool: async () => [ev(1)],
      relay: async (url, list) => {
        asked.push(`${url} ${list.length}`);
        if (url === 'wss://hint.example/') return [ev(2)];
        if (url === 'wss://w2.example/') return [ev(3)];
        return [];
      },
      writeRelays: ['wss://w1.example/', 'wss://w2.example/', 'wss://w3.example/'],
    });
    expect(out.map((e) => e.id)).toEqual([id(3), id(1), id(2)]);
    expect(asked).toEqual(['wss://hint.example/ 1', 'wss://w1.example/ 1', 'wss://w2.example/ 1']);
  });

  it.each([
    [0, 2_000],
    [1, 4_000],
    [2, 8_000],
    [3, 15_000],
  ])('read retry %i waits %i ms', (attempt, ms) => expect(pinRetryDelay(attempt)).toBe(ms));
});

describe('category load', () => {
  it('a category created while the list is being read is kept', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const store = categoryStore({
      readAll: async () => {
        await gate;
        return [];
      },
    });
    const loading = store.load();
    await store.createSet('Trips', [], false);
    release();
    await loading;
    expect(store.sets.map((c) => c.title)).toEqual(['Trips']);
  });

  it('a load answered with an older version while a change is being published keeps the change', async () => {
    let sent: NostrEvent | null = null;
    let releaseSend!: () => void;
    const sendGate = new Promise<void>((r) => (releaseSend = r));
    let gated = false;
    const store = categoryStore({
      readAll: async () => (sent ? [sent] : []),
      readOne: async () => (sent ? { status: 'found', event: sent } : { status: 'confirmed-empty' }),
      send: async (e) => {
        if (gated) await sendGate;
        sent = e;
      },
    });
    const made = await store.createSet('Trips', [], false);
    gated = true;
    const adding = store.toggleInSet(made.d!, id(1));
    await store.load();
    releaseSend();
    await adding;
    expect(store.sets[0]!.itemIds).toEqual([id(1)]);
  });

  it('a note added while the category is still being created is kept and published next', async () => {
    const sent: NostrEvent[] = [];
    let releaseSend!: () => void;
    const sendGate = new Promise<void>((r) => (releaseSend = r));
    const store = categoryStore({
      send: async (e) => {
        if (!sent.length) await sendGate;
        sent.push(e);
      },
    });
    const creating = store.createSet('Trips', [], false);
    const adding = store.toggleInSet('trips-0000', id(1));
    expect(store.sets[0]!.itemIds).toEqual([id(1)]);
    releaseSend();
    await creating;
    await adding;
    expect(store.sets[0]!.itemIds).toEqual([id(1)]);
    expect(JSON.parse(nip44.decrypt(sent.at(-1)!.content, convo))).toEqual([['e', id(1)]]);
  });
});
