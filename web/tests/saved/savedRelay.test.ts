// The saved-notes lists against real test relays over WebSocket: the
// bookmark list, a category and the pin list each round-trip with their
// private parts, and silent relays get nothing published.
import { NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { finalizeEvent, generateSecretKey, getPublicKey, nip44 } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TestRelay } from '../rig';
import { installNet, relayAt } from '../relay/net';
import type { RelayPool } from '../../src/relay/pool';
import { categoryDeps } from './categoryDeps';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const saved = await import('../../src/saved');
const { SIGNER_MISMATCH } = await import('../../src/relay');

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const user = { pubkey: pk, signer: new NSecSigner(sk) };
const convo = nip44.getConversationKey(sk, pk);
const id = (n: number) => n.toString(16).padStart(64, '0');
const RELAYS = ['wss://saved-a.example', 'wss://saved-b.example'];

let pool: RelayPool;
let relays: TestRelay[];

beforeEach(() => {
  pool = freshRelayPool();
});
afterEach(() => closeRelayPool(pool));

async function startRelays(silent = false): Promise<TestRelay[]> {
  installNet(null);
  relays = await Promise.all(RELAYS.map((u) => relayAt(new URL(u).hostname, { switches: { silent } })));
  return relays;
}

const sentOf = (r: TestRelay, kind: number) =>
  r.received
    .map((m) => m.message)
    .filter((m): m is [string, NostrEvent] => Array.isArray(m) && m[0] === 'EVENT' && (m[1] as NostrEvent).kind === kind)
    .map((m) => m[1]);

const timers = { setTimer: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimer: (h: unknown) => clearTimeout(h as number) };

function bookmarks(local: string[], opts: { isPublic?: boolean } = {}, who: typeof user = user) {
  let stored = [...local];
  const logs: string[] = [];
  const io = saved.bookmarkIo(pool, who, RELAYS);
  const list = new saved.BookmarkList({
    io: () => io,
    now: Date.now,
    readLocal: () => stored,
    writeLocal: (x) => void (stored = [...x]),
    readLegacy: () => [],
    removalRecords: () => ({}),
    clearRemovalRecords: () => {},
    isPublic: () => opts.isPublic ?? false,
    setPublic: () => {},
    migrated: () => true,
    setMigrated: () => {},
    log: (m) => void logs.push(m),
    onPublishError: (m) => void logs.push(`error: ${m}`),
    ...timers,
  });
  return { list, logs, stored: () => stored };
}

describe('saved lists on relays', () => {
  it('bookmarks: a private list round-trips through NIP-44 and keeps foreign tags', async () => {
    const [a, b] = await startRelays();
    const before = finalizeEvent(
      {
        kind: 10003,
        created_at: Math.floor(Date.now() / 1000) - 60,
        tags: [['t', 'kept'], ['e', id(1)]],
        content: nip44.encrypt(JSON.stringify([['e', id(2)], ['a', '30023:x:y']]), convo),
      },
      sk,
    );
    a!.seed(before);
    const mine = bookmarks([id(3)]);
    await mine.list.refresh(true);
    expect(mine.stored()).toEqual([id(3), id(1), id(2)]);
    expect(await mine.list.publish()).toBe('published');
    for (const r of [a!, b!]) {
      const stored = r.events().find((e) => e.kind === 10003)!;
      expect(stored.created_at).toBeGreaterThan(before.created_at);
      expect(stored.tags).toEqual([['t', 'kept']]);
    }

    // Another device reads it back.
    const other = bookmarks([]);
    await other.list.refresh(true);
    expect(other.stored()).toEqual([id(3), id(1), id(2)]);
    expect(other.list.lastRead?.foreignPrivateTags).toEqual([['a', '30023:x:y']]);
  });

  it('a category round-trips with its private part; a public one lists its ids openly', async () => {
    await startRelays();
    const deps = categoryDeps(() => saved.categoryIo(pool, user, RELAYS));
    const store = new saved.CategoryStore(deps);
    const made = await store.createSet('Trips 2025', [id(1)], false);
    expect(made.ok).toBe(true);
    expect(await store.toggleInSet(made.d!, id(2))).toEqual({ ok: true });
    const publicOne = await store.createSet('Open', [id(9)], true);

    const fresh = new saved.CategoryStore(deps);
    await fresh.load();
    expect(fresh.sets.map((c) => [c.title, c.itemIds, c.public])).toEqual([
      ['Open', [id(9)], true],
      ['Trips 2025', [id(1), id(2)], false],
    ]);
    const onRelay = relays[0]!.events().find((e) => e.tags.some((t) => t[0] === 'd' && t[1] === made.d))!;
    expect(onRelay.tags.filter((t) => t[0] === 'e')).toEqual([]);
    expect(JSON.parse(nip44.decrypt(onRelay.content, convo))).toEqual([['e', id(1)], ['e', id(2)]]);
    const openOnRelay = relays[0]!.events().find((e) => e.tags.some((t) => t[0] === 'd' && t[1] === publicOne.d))!;
    expect(openOnRelay.tags).toContainEqual(['e', id(9)]);
  });

  it('pins round-trip in order with their hints', async () => {
    await startRelays();
    const deps = { io: () => saved.pinIo(pool, user, RELAYS), now: Date.now, writeLocal: () => {}, log: () => {}, ...timers };
    const pins = new saved.PinStore(deps);
    expect(await pins.load(true)).toBe(true);
    expect(pins.status).toBe('no-list');
    expect(await pins.togglePin(id(1), 'wss://hint.example/')).toEqual({ ok: true, pinned: true });
    expect(await pins.togglePin(id(2))).toEqual({ ok: true, pinned: true });
    const again = new saved.PinStore(deps);
    await again.load(true);
    expect(again.status).toBe('found');
    expect(again.pinnedIds).toEqual([id(1), id(2)]);
    expect(again.hints).toEqual({ [id(1)]: 'wss://hint.example/' });
  });

  it('all relays silent: bookmarks and pins are unconfirmed and nothing is published', async () => {
    const silent = await startRelays(true);
    const io = saved.bookmarkIo(pool, user, RELAYS);
    const logs: string[] = [];
    const list = new saved.BookmarkList({
      io: () => ({ ...io, read: () => probeFast(10003) }),
      now: Date.now,
      readLocal: () => [id(1)],
      writeLocal: () => {},
      readLegacy: () => [],
      removalRecords: () => ({}),
      clearRemovalRecords: () => {},
      isPublic: () => false,
      setPublic: () => {},
      migrated: () => true,
      setMigrated: () => {},
      log: (m) => void logs.push(m),
      onPublishError: () => {},
      setTimer: () => 0,
      clearTimer: () => {},
    });
    expect(await list.publish()).toBe('deferred');
    expect(logs).toEqual([saved.LOG_DEFERRED]);

    const pinLogs: string[] = [];
    const pinBase = saved.pinIo(pool, user, RELAYS);
    const pins = new saved.PinStore({
      io: () => ({ ...pinBase, read: async () => ({ ...(await probeFast(10001)), relays: RELAYS.length }) }),
      now: Date.now,
      writeLocal: () => {},
      log: (m) => void pinLogs.push(m),
      setTimer: () => 0,
      clearTimer: () => {},
    });
    expect(await pins.togglePin(id(5))).toEqual({ ok: false, title: saved.PIN_UNCONFIRMED });
    expect(pinLogs).toEqual(['[pinnedNotes] All 2 relays failed — pin list unconfirmed']);
    for (const r of silent) {
      expect(sentOf(r, 10003)).toHaveLength(0);
      expect(sentOf(r, 10001)).toHaveLength(0);
    }
  });
});

describe('a signer that signs as another account than the session', () => {
  // An extension or remote signer that switched accounts: the session is still `pk`.
  const switched = { pubkey: pk, signer: new NSecSigner(generateSecretKey()) };

  it('bookmarks, categories (made and deleted) and pins publish nothing and refuse with the mismatch text', async () => {
    const [a, b] = await startRelays();
    const mine = bookmarks([id(1)], {}, switched);
    await mine.list.refresh(true);
    expect(await mine.list.publish()).toBe('failed');
    expect(mine.logs).toContain(`error: ${SIGNER_MISMATCH}`);

    const notices: Array<{ description?: string }> = [];
    const store = new saved.CategoryStore(
      categoryDeps(() => saved.categoryIo(pool, switched, RELAYS), { notify: (n: { description?: string }) => void notices.push(n) }),
    );
    expect(await store.createSet('Trips', [id(2)], false)).toMatchObject({ ok: false, reason: SIGNER_MISMATCH });
    expect(await store.deleteSet('trips')).toBe(false);
    expect(notices.at(-1)?.description).toContain(SIGNER_MISMATCH);

    const pins = new saved.PinStore({ io: () => saved.pinIo(pool, switched, RELAYS), now: Date.now, writeLocal: () => {}, log: () => {}, ...timers });
    expect(await pins.togglePin(id(3))).toEqual({ ok: false, title: saved.PIN_SAVE_FAILED_TITLE, description: SIGNER_MISMATCH });

    for (const r of [a!, b!]) expect(r.received.filter((m) => Array.isArray(m.message) && m.message[0] === 'EVENT')).toEqual([]);
  });

  it('the relay list is not published: the refusal names the mismatch', async () => {
    const [a] = await startRelays();
    const { publishRelayList } = await import('../../src/relay');
    const result = await publishRelayList(pool.group(RELAYS), pk, switched.signer, [{ url: 'wss://new.example/', read: true, write: true }], [], 2_000);
    expect(result).toMatchObject({ published: false, refusedReason: SIGNER_MISMATCH });
    expect(sentOf(a!, 10002)).toEqual([]);
  });
});

/** The same confirmed read with a short limit, so silent relays answer quickly. */
async function probeFast(kind: number) {
  const { probeNewest } = await import('../../src/relay');
  return probeNewest(pool.group(RELAYS), { kinds: [kind], authors: [pk], limit: 5 }, (e) => e.kind === kind && e.pubkey === pk, 400);
}
