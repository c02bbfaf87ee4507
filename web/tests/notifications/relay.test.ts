// Notifications against the test relay over real WebSocket: two list pages
// where one filter is full and the other is not, the unread count, the
// batch read of targets, and a zap receipt from the wrong signer.
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TestRelay } from '../rig';
import { makeInvoice } from '../rig/bolt11';
import { installNet, relayAt } from '../relay/net';
import { startTestRelay } from '../rig';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const { fetchNotificationCount, fetchNotificationPage, pageReads, prefetchNotes, refreshFirstPage } = await import('../../src/notifications/fetch');
const { EMPTY_REFRESH, itemLabel, mergeItems, toItem } = await import('../../src/notifications/model');

const userSk = generateSecretKey();
const user = getPublicKey(userSk);
const people = Array.from({ length: 4 }, () => generateSecretKey());
const sign = (sk: Uint8Array, t: { kind: number; created_at: number; tags?: string[][]; content?: string }): NostrEvent =>
  finalizeEvent({ tags: [], content: '', ...t }, sk);

let pool: RelayPool;
let relay: TestRelay;

beforeEach(async () => {
  pool = freshRelayPool({ routerDraw: 0.5 });
  relay = await startTestRelay();
  installNet(relay);
});
afterEach(() => closeRelayPool(pool));

const reqFilters = (r: TestRelay) =>
  r.received.flatMap((m) => (Array.isArray(m.message) && m.message[0] === 'REQ' ? (m.message.slice(2) as Array<Record<string, unknown>>) : []));

/** The list's own relay reads, from the given relays. */
const readsFrom = (...urls: string[]) => ({ relaysFor: () => urls, readRelay: pageReads.readRelay });
const ONE = 'wss://one.relay.example';

describe('list pages', () => {
  it('a full filter pages on from its own oldest event; the short one is not skipped or asked again', async () => {
    const reactions = Array.from({ length: 130 }, (_, i) =>
      sign(people[i % 4]!, { kind: 7, created_at: 10_000 - i, tags: [['e', 'ab'.repeat(32)], ['p', user]], content: '+' }),
    );
    // Comments that name the user only as the root author ("P").
    const comments = [9_995, 50].map((t) => sign(people[0]!, { kind: 1111, created_at: t, tags: [['E', 'cd'.repeat(32)], ['P', user]], content: `comment ${t}` }));
    const own = sign(userSk, { kind: 1, created_at: 9_999, tags: [['p', user]], content: 'note to self' });
    relay.seed(...reactions, ...comments, own);

    const first = await fetchNotificationPage(readsFrom(ONE), user, [user]);
    // The own note fills one place of the first filter's page and is dropped.
    expect(first.events).toHaveLength(101);
    expect(first.hasMore).toBe(true);
    expect(first.cursors).toEqual([{ relays: { [ONE]: { until: 9_902, more: true } } }, { relays: { [ONE]: { until: 50, more: false } } }]);

    const second = await fetchNotificationPage(readsFrom(ONE), user, [user], first.cursors);
    // From the second the first page ended in: its note comes again and is kept once.
    expect(second.events).toHaveLength(32);
    expect(second.hasMore).toBe(false);
    // Only the first filter asks again, from its own cursor.
    const paged = reqFilters(relay).filter((f) => 'until' in f);
    expect(paged.length).toBeGreaterThan(0);
    expect(paged.every((f) => !('#P' in f) && f.until === 9_902)).toBe(true);

    const items = mergeItems(
      [first, second].map((p) => p.events.map((e) => toItem(e, { anon: { pubkeys: [], eventIds: [] }, signerOf: () => null }))),
      { muted: new Set() },
    );
    expect(items).toHaveLength(132);
    expect(items.filter((i) => i.type === 'reaction')).toHaveLength(130);
    expect(items.at(-1)?.event.content).toBe('comment 50');
  });

  it('each relay pages from its own oldest event: a sparse relay does not make a dense one skip', async () => {
    const dense = await relayAt('dense.relay.example');
    const sparse = await relayAt('sparse.relay.example');
    // Clusters of five reactions a second on the dense relay; three far apart on the sparse one.
    const react = (t: number, i: number) => sign(people[i % 4]!, { kind: 7, created_at: t, tags: [['e', 'ab'.repeat(32)], ['p', user]], content: `${t}:${i}` });
    const many = Array.from({ length: 240 }, (_, i) => react(20_000 - Math.floor(i / 5), i));
    dense.seed(...many);
    const few = [react(19_999, 900), react(5_000, 901), react(100, 902)];
    sparse.seed(...few);
    const reads = readsFrom('wss://dense.relay.example', 'wss://sparse.relay.example');
    const seen = new Set<string>();
    let page = await fetchNotificationPage(reads, user, [user]);
    let pages = 1;
    for (;;) {
      for (const e of page.events) seen.add(e.id);
      if (!page.hasMore || pages > 6) break;
      page = await fetchNotificationPage(reads, user, [user], page.cursors);
      pages++;
    }
    expect(page.hasMore).toBe(false);
    expect(seen).toEqual(new Set([...many, ...few].map((e) => e.id)));
  });

  it('a relay that does not answer leaves the list open', async () => {
    const quiet = await relayAt('quiet.relay.example', { switches: { closeWith: 'error: shutting down' } });
    quiet.seed(sign(people[0]!, { kind: 7, created_at: 500, tags: [['e', 'ab'.repeat(32)], ['p', user]], content: '+' }));
    const page = await fetchNotificationPage(readsFrom('wss://quiet.relay.example'), user, [user]);
    expect(page).toMatchObject({ events: [], hasMore: true });
    quiet.switches.closeWith = null;
    const next = await fetchNotificationPage(readsFrom('wss://quiet.relay.example'), user, [user], page.cursors);
    expect(next.events).toHaveLength(1);
    expect(next.hasMore).toBe(false);
  });

  it('unread count: since the last-seen time, without own or muted events', async () => {
    relay.seed(
      sign(people[0]!, { kind: 1, created_at: 500, tags: [['e', 'ab'.repeat(32)], ['p', user]], content: 'old' }),
      sign(people[0]!, { kind: 1, created_at: 1_500, tags: [['e', 'ab'.repeat(32)], ['p', user]], content: 'new' }),
      sign(people[1]!, { kind: 7, created_at: 1_600, tags: [['e', 'ab'.repeat(32)], ['p', user]], content: '+' }),
      sign(people[2]!, { kind: 7, created_at: 1_700, tags: [['e', 'ab'.repeat(32)], ['p', user]], content: '+' }),
      sign(userSk, { kind: 1, created_at: 1_800, tags: [['p', user]], content: 'own' }),
    );
    expect(await fetchNotificationCount(pool, { user, since: 1_000, muted: new Set([getPublicKey(people[2]!)]) })).toBe(2);
  });

  it('targets are read in one query; what is missing stays missing', async () => {
    const a = sign(people[0]!, { kind: 1, created_at: 100, content: 'a' });
    const b = sign(people[1]!, { kind: 1, created_at: 101, content: 'b' });
    relay.seed(a, b);
    const found = await prefetchNotes(pool, [a.id, b.id, 'ef'.repeat(32)]);
    expect([...found.keys()].sort()).toEqual([a.id, b.id].sort());
    expect(reqFilters(relay).every((f) => (f.ids as string[]).length === 3 && f.limit === 3)).toBe(true);
  });

  it('a refresh that finds nothing while items are shown fails, so they stay', async () => {
    await expect(refreshFirstPage(readsFrom(ONE), user, [user], true)).rejects.toThrow(EMPTY_REFRESH);
    await expect(refreshFirstPage(readsFrom(ONE), user, [user], false)).resolves.toMatchObject({ events: [], hasMore: false });
  });
});

describe('zap receipts', () => {
  it('a receipt from the wrong signer is a bare "zapped" from that signer; its sats count nowhere', async () => {
    const service = generateSecretKey();
    const forger = generateSecretKey();
    const zapper = people[3]!;
    const target = 'ab'.repeat(32);
    const receipt = (signer: Uint8Array, sats: number, t: number) => {
      const request = sign(zapper, { kind: 9734, created_at: t - 1, content: 'for you', tags: [['p', user], ['e', target], ['amount', String(sats * 1000)]] });
      return sign(signer, {
        kind: 9735,
        created_at: t,
        tags: [['p', user], ['e', target], ['bolt11', makeInvoice(sats * 1000).invoice], ['description', JSON.stringify(request)]],
      });
    };
    relay.seed(receipt(service, 21, 200), receipt(forger, 50_000, 300));
    const page = await fetchNotificationPage(readsFrom(ONE), user, [user]);
    const items = page.events.map((e) => toItem(e, { anon: { pubkeys: [], eventIds: [] }, signerOf: (r) => (r === user ? getPublicKey(service) : null) }));
    expect(items.map((i) => [itemLabel(i, 'en-US'), i.senderPubkey, i.zapComment ?? null])).toEqual([
      ['zapped', getPublicKey(forger), null],
      ['zapped 21 sats', getPublicKey(zapper), 'for you'],
    ]);
    expect(items.reduce((sum, i) => sum + (i.zapSats ?? 0), 0)).toBe(21);
  });
});
