// Confirmed reads through the page's own pool and routing against the rig's
// relays under the default relays' names: a dead, refusing or backed-off
// default relay leaves a read confirmed; one that connects and stays silent
// does not. E-mail account creation and a new user's first relay list go
// through these reads.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TestRelay } from '../rig';
import { installNet, relayAt } from './net';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('./bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const health = await import('../../src/relay/relayHealthState');
const { DEFAULT_RELAYS } = await import('../../src/relay/relaySets');
const { publishRelayList, probeLatestRelayList, judgeStoredRead } = await import('../../src/relay/relayListPublish');
const { probeAccount } = await import('../../src/auth/newAccount');

const PROBE_MS = 8_000;
const host = (url: string) => new URL(url).hostname;
const [GOOD_A, ODD, GOOD_B, GOOD_C, GOOD_D] = DEFAULT_RELAYS.map(host) as [string, string, string, string, string];

let pool: RelayPool;
let good: TestRelay[];

beforeEach(async () => {
  pool = freshRelayPool({ routerDraw: 0.5 });
  installNet(null); // every host not started below is unreachable
  good = [];
  for (const name of [GOOD_A, GOOD_B, GOOD_C, GOOD_D]) good.push(await relayAt(name));
});
afterEach(() => closeRelayPool(pool));

const misbehaviours: Array<[string, () => Promise<void>]> = [
  ['is unreachable', async () => {}],
  ['answers CLOSED', async () => void (await relayAt(ODD, { switches: { closeWith: 'blocked: not today' } }))],
  [
    'stays silent but is in back-off',
    async () => {
      await relayAt(ODD, { switches: { silent: true } });
      health.recordFailure(`wss://${ODD}`, 'read');
    },
  ],
];

describe('one misbehaving default relay', () => {
  it.each(misbehaviours)('that %s does not block e-mail account creation or a new user\'s first relay list', async (_name, setup) => {
    await setup();
    const sk = generateSecretKey();
    const pk = getPublicKey(sk);
    expect(await probeAccount(pool, pk, PROBE_MS)).toBe('none');
    const desired = [{ url: `wss://${GOOD_A}/`, read: true, write: true }];
    const r = await publishRelayList(pool, pk, new NSecSigner(sk), desired, [], PROBE_MS);
    expect(r).toMatchObject({ published: true, entries: desired });
    expect(good.some((g) => g.events().some((e) => e.kind === 10002 && e.pubkey === pk))).toBe(true);
  });

  it('that connects and stays silent leaves the read unconfirmed: nothing is published', async () => {
    await relayAt(ODD, { switches: { silent: true } });
    const sk = generateSecretKey();
    const pk = getPublicKey(sk);
    const existing = finalizeEvent({ kind: 0, created_at: 100, tags: [], content: '{}' }, sk);
    expect(await probeAccount(pool, pk, 1_000)).toBe('unknown');
    // An answer that shows the account exists needs no confirmation.
    good[1]?.seed(existing);
    expect(await probeAccount(pool, pk, 1_000)).toBe('exists');
    const r = await publishRelayList(pool, pk, new NSecSigner(sk), [{ url: `wss://${GOOD_A}/`, read: true, write: true }], [], 1_000);
    expect(r.published).toBe(false);
    expect(good.some((g) => g.events().some((e) => e.kind === 10002))).toBe(false);
  });
});

describe('found is the newest version among the answers', () => {
  it('one relay holds an older list, another the newer one', async () => {
    const sk = generateSecretKey();
    const pk = getPublicKey(sk);
    const older = finalizeEvent({ kind: 10002, created_at: 100, tags: [['r', 'wss://old.example/']], content: '' }, sk);
    const newer = finalizeEvent({ kind: 10002, created_at: 200, tags: [['r', 'wss://new.example/']], content: '' }, sk);
    good[0]?.seed(older);
    good[2]?.seed(newer);
    const probe = await probeLatestRelayList(pool, pk, PROBE_MS);
    expect(probe).toMatchObject({ status: 'found', event: { id: newer.id } });
  });
});

describe('judging a read relay by relay', () => {
  const ev = finalizeEvent({ kind: 10002, created_at: 1, tags: [], content: '' }, generateSecretKey());
  it.each<[string, Record<string, 'eose' | 'closed' | 'failed' | 'silent' | 'backoff'>, boolean, string]>([
    ['one EOSE, the rest left out', { a: 'eose', b: 'failed', c: 'closed', d: 'backoff' }, false, 'confirmed-empty'],
    ['one EOSE with an answer', { a: 'eose', b: 'failed' }, true, 'found'],
    ['no EOSE at all', { a: 'closed', b: 'failed', c: 'backoff' }, false, 'unconfirmed'],
    ['a connected relay stayed silent', { a: 'eose', b: 'silent' }, true, 'unconfirmed'],
    ['nothing asked', {}, false, 'unconfirmed'],
  ])('%s', (_name, ends, withEvent, status) => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(judgeStoredRead({ events: withEvent ? [ev] : [], ends }, () => true).status).toBe(status);
  });
});
