// Follows and mutes against the test relay: rewrites over a confirmed read
// keep everything else; an unconfirmed read publishes nothing.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey, nip19, nip44 } from 'nostr-tools';
import type { NostrEvent } from 'nostr-tools';
import type { NostrSigner } from '@nostrify/types';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestRelay } from '../rig';
import type { TestRelay } from '../rig';
import { installNet } from '../relay/net';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const { publishAsUser } = await import('../../src/relay/publish');
const { probeLatestList, PROBE_TIMEOUT_MS } = await import('../../src/relay/relayListPublish');
/** Reads against silent relays end at a short limit: their outcome does not depend on it. */
const SILENT_PROBE_MS = 400;
const follows = await import('../../src/social/followChange');
const mutes = await import('../../src/social/muteChange');
const contacts = await import('../../src/social/contacts');
const search = await import('../../src/social/searchRun');
const { newSearchRecord } = await import('../../src/social/searchQuery');

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const signer = new NSecSigner(sk);
const user = { pubkey: pk, signer };
const sign = (t: { kind: number; created_at: number; tags?: string[][]; content?: string }): NostrEvent =>
  finalizeEvent({ tags: [], content: '', ...t }, sk);
const K = (c: string) => c.repeat(64);
const selfKey = nip44.getConversationKey(sk, pk);

let pool: RelayPool;
let relay: TestRelay;

beforeEach(() => {
  pool = freshRelayPool({ routerDraw: 0.5 });
  follows.resetFollowState();
  mutes.resetMuteState();
});
afterEach(() => closeRelayPool(pool));

function followDeps(initial: string[] | undefined, probeMs = PROBE_TIMEOUT_MS) {
  let shown: readonly string[] | undefined = initial;
  const notices: Array<{ title: string; description?: string }> = [];
  const deps = {
    pool,
    pubkey: pk,
    publish: (t: Parameters<typeof publishAsUser>[2]) => publishAsUser(pool, user, t),
    notify: (n: { title: string; description?: string }) => void notices.push(n),
    getContacts: () => shown,
    setContacts: (k: readonly string[] | undefined) => void (shown = k),
    probe: (kind: number, key: string) => probeLatestList(pool, kind, key, probeMs),
    sleep: async () => {},
  };
  return { deps, notices, shown: () => shown };
}

const published = (r: TestRelay, kind: number) =>
  r.received.filter((m) => Array.isArray(m.message) && m.message[0] === 'EVENT' && (m.message[1] as NostrEvent).kind === kind);

describe('follow changes', () => {
  it('a follow over a confirmed read keeps every other contact, petnames, hints and the relay map', async () => {
    relay = await startTestRelay();
    installNet(relay);
    const relayMap = '{"wss://home.example/":{"read":true,"write":true}}';
    relay.seed(sign({ kind: 3, created_at: 100, tags: [['p', K('a'), 'wss://hint.example/', 'alice'], ['p', K('b')], ['t', 'x']], content: relayMap }));
    const { deps, notices, shown } = followDeps([K('a')]);
    expect(await follows.changeFollow(deps, { add: K('c') }, 'Followed')).toBe('published');
    const stored = relay.events().find((e) => e.kind === 3) as NostrEvent;
    expect(stored.created_at).toBeGreaterThan(100);
    expect(stored.tags.filter((t) => t[0] !== 'client')).toEqual([
      ['p', K('a'), 'wss://hint.example/', 'alice'],
      ['p', K('b')],
      ['t', 'x'],
      ['p', K('c')],
    ]);
    expect(stored.content).toBe(relayMap);
    expect(shown()).toEqual([K('a'), K('b'), K('c')]);
    expect(notices).toEqual([{ title: 'Followed', description: follows.CONTACTS_UPDATED }]);
  });

  it('silent relays: the change shows, four reads fail, it is taken back and nothing is published', async () => {
    relay = await startTestRelay({ switches: { silent: true } });
    installNet(relay);
    const { deps, notices, shown } = followDeps([K('a')], SILENT_PROBE_MS);
    let reads = 0;
    const probe = deps.probe;
    const run = follows.changeFollow(
      { ...deps, probe: (k, key) => (reads++, probe(k, key)) },
      { add: K('c') },
      'Followed',
    );
    expect(shown()).toEqual([K('a'), K('c')]);
    expect(await run).toBe('reverted');
    expect(reads).toBe(4);
    expect(shown()).toEqual([K('a')]);
    expect(notices).toEqual([{ title: follows.FOLLOW_FAILED, description: follows.STILL_CONNECTING, variant: 'destructive' }]);
    expect(published(relay, 3)).toHaveLength(0);
  });

  it('two quick follows publish two lists, the second holding both', async () => {
    relay = await startTestRelay();
    installNet(relay);
    relay.seed(sign({ kind: 3, created_at: 100, tags: [['p', K('a')]] }));
    const { deps, shown } = followDeps([K('a')]);
    const [one, two] = await Promise.all([
      follows.changeFollow(deps, { add: K('b') }, 'Followed'),
      follows.changeFollow(deps, { add: K('c') }, 'Followed'),
    ]);
    expect([one, two]).toEqual(['published', 'published']);
    const sent = published(relay, 3).map((m) => (m.message as [string, NostrEvent])[1]);
    expect(sent).toHaveLength(2);
    expect(sent[1]?.tags.filter((t) => t[0] === 'p').map((t) => t[1])).toEqual([K('a'), K('b'), K('c')]);
    expect(shown()).toEqual([K('a'), K('b'), K('c')]);
  });

  it('an edit made elsewhere more than 15 s after the last read is kept', async () => {
    relay = await startTestRelay();
    installNet(relay);
    relay.seed(sign({ kind: 3, created_at: 100, tags: [['p', K('a')]] }));
    let clock = 1_000_000;
    const { deps } = followDeps([K('a')]);
    const timed = { ...deps, now: () => clock };
    await follows.changeFollow(timed, { add: K('b') }, 'Followed');
    // Another device adds d with a newer list.
    relay.seed(sign({ kind: 3, created_at: Math.floor(Date.now() / 1000) + 5, tags: [['p', K('a')], ['p', K('b')], ['p', K('d')]] }));
    clock += 15_001;
    await follows.changeFollow(timed, { add: K('c') }, 'Followed');
    const sent = published(relay, 3).map((m) => (m.message as [string, NostrEvent])[1]);
    expect(sent).toHaveLength(2);
    const newest = sent[1] as NostrEvent;
    expect(newest.tags.filter((t) => t[0] === 'p').map((t) => t[1])).toEqual([K('a'), K('b'), K('d'), K('c')]);
  });

  it('the contacts read: a miss is an error, never an empty list; malformed keys are dropped', async () => {
    relay = await startTestRelay();
    installNet(relay);
    await expect(contacts.fetchContacts(pool, pk)).rejects.toThrow(contacts.CONTACTS_MISS);
    relay.seed(sign({ kind: 3, created_at: 100, tags: [['p', K('a')], ['p', 'nothex']] }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await contacts.fetchContacts(pool, pk)).toEqual([K('a')]);
    expect(warn).toHaveBeenCalledWith('[contacts] dropped 1 invalid p-tag key(s)');
    warn.mockRestore();
  });
});

describe('mute list', () => {
  const muteDeps = (s: NostrSigner = signer, probeMs = PROBE_TIMEOUT_MS) => {
    let held: NostrEvent | null = null;
    return {
      pool,
      user: { pubkey: pk, signer: s },
      publish: (t: Parameters<typeof publishAsUser>[2]) => publishAsUser(pool, { pubkey: pk, signer: s }, t),
      cached: () => held,
      store: (e: NostrEvent) => void (held = e),
      probe: (kind: number, key: string) => probeLatestList(pool, kind, key, probeMs),
    };
  };

  it('round trip with private members: read, mute keeps the private part, unmute rewrites it', async () => {
    relay = await startTestRelay();
    installNet(relay);
    const privateTags = [['p', K('b')], ['word', 'spam'], ['p', K('c')]];
    const content = nip44.encrypt(JSON.stringify(privateTags), selfKey);
    relay.seed(sign({ kind: 10000, created_at: 100, tags: [['p', K('a')]], content }));

    const list = await contacts.fetchMuteList(pool, pk);
    expect(await contacts.muteListKeys(list, signer, pk)).toEqual([K('a'), K('b'), K('c')]);

    const deps = muteDeps();
    expect(await mutes.changeMute(deps, 'mute', K('d'))).toMatchObject({ ok: true, notice: { title: 'Muted' } });
    let stored = relay.events().find((e) => e.kind === 10000) as NostrEvent;
    expect(stored.tags.filter((t) => t[0] === 'p')).toEqual([['p', K('a')], ['p', K('d')]]);
    expect(stored.content).toBe(content);

    expect(await mutes.changeMute(deps, 'unmute', K('b'))).toMatchObject({ ok: true, notice: { title: 'Unmuted' } });
    stored = relay.events().find((e) => e.kind === 10000) as NostrEvent;
    expect(JSON.parse(nip44.decrypt(stored.content, selfKey))).toEqual([['word', 'spam'], ['p', K('c')]]);
    expect(await contacts.muteListKeys(stored, signer, pk)).toEqual([K('a'), K('d'), K('c')]);
  });

  it('a privately muted key stays muted when the signer cannot rewrite that part', async () => {
    relay = await startTestRelay();
    installNet(relay);
    const content = nip44.encrypt(JSON.stringify([['p', K('b')]]), selfKey);
    relay.seed(sign({ kind: 10000, created_at: 100, tags: [], content }));
    const readOnly = {
      getPublicKey: () => signer.getPublicKey(),
      signEvent: signer.signEvent.bind(signer),
      nip44: { decrypt: signer.nip44.decrypt.bind(signer.nip44), encrypt: () => Promise.reject(new Error('refused')) },
    };
    const result = await mutes.changeMute(muteDeps(readOnly), 'unmute', K('b'));
    expect(result).toEqual({ ok: false, notice: { title: 'Unmute failed', description: mutes.PRIVATE_NOT_REWRITABLE, variant: 'destructive' } });
    expect(published(relay, 10000)).toHaveLength(0);
  });

  it('two quick mutes publish two lists, the second holding both', async () => {
    relay = await startTestRelay();
    installNet(relay);
    relay.seed(sign({ kind: 10000, created_at: 100, tags: [['p', K('a')]] }));
    const deps = muteDeps();
    const [one, two] = await Promise.all([mutes.changeMute(deps, 'mute', K('b')), mutes.changeMute(deps, 'mute', K('c'))]);
    expect([one.notice.title, two.notice.title]).toEqual(['Muted', 'Muted']);
    expect(published(relay, 10000)).toHaveLength(2);
    const stored = relay.events().find((e) => e.kind === 10000) as NostrEvent;
    expect(stored.tags).toEqual([['p', K('a')], ['p', K('b')], ['p', K('c')]]);
  });

  it('a private part that does not decrypt now: unmute publishes nothing and says so', async () => {
    relay = await startTestRelay();
    installNet(relay);
    const content = nip44.encrypt(JSON.stringify([['p', K('b')]]), selfKey);
    relay.seed(sign({ kind: 10000, created_at: 100, tags: [['p', K('a')]], content }));
    // A remote signer that does not answer the decryption this time.
    const busy = { ...signer, getPublicKey: () => signer.getPublicKey(), signEvent: signer.signEvent.bind(signer), nip44: { encrypt: signer.nip44.encrypt.bind(signer.nip44), decrypt: () => Promise.reject(new Error('timed out')) } };
    const result = await mutes.changeMute(muteDeps(busy), 'unmute', K('a'));
    expect(result).toEqual({ ok: false, notice: { title: 'Unmute failed', description: mutes.PRIVATE_UNREADABLE, variant: 'destructive' } });
    expect(published(relay, 10000)).toHaveLength(0);
  });

  it('silent relays: mute and unmute refuse and publish nothing', async () => {
    relay = await startTestRelay({ switches: { silent: true } });
    installNet(relay);
    const deps = muteDeps(signer, SILENT_PROBE_MS);
    expect(await mutes.changeMute(deps, 'mute', K('a'))).toMatchObject({ ok: false, notice: { description: mutes.MUTE_UNCONFIRMED } });
    expect(await mutes.changeMute(deps, 'unmute', K('a'))).toMatchObject({ ok: false, notice: { description: mutes.UNMUTE_UNCONFIRMED } });
    expect(published(relay, 10000)).toHaveLength(0);
  });
});

describe('search runs', () => {
  const other = generateSecretKey();
  const otherPk = getPublicKey(other);
  const note = (key: Uint8Array, content: string, created_at: number) => finalizeEvent({ kind: 1, created_at, tags: [], content }, key);
  const reqs = (r: TestRelay) => r.received.filter((m) => Array.isArray(m.message) && m.message[0] === 'REQ');

  it('NIP-50 substring search on the search relays, newest first, narrowed to follows', async () => {
    relay = await startTestRelay();
    installNet(relay);
    relay.seed(note(sk, 'I like cats', 100), note(other, 'cats and dogs', 200), note(other, 'birds', 300));
    const listed = search.searchRelaysFrom(
      sign({ kind: 10007, created_at: 1, tags: [['relay', 'wss://mine.example'], ['relay', 'ws://plain.example'], ['relay', 'wss://10.0.0.1']] }),
    );
    expect(listed).toEqual(['wss://relay.nostr.band', 'wss://search.nos.today', 'wss://mine.example/']);
    const deps = { pool, user: pk, contacts: [] as string[], searchRelays: listed };
    const record = { ...newSearchRecord(), query: 'cats' };
    const all = await search.runSearch(record, deps);
    expect(all.notes.map((n) => n.content)).toEqual(['cats and dogs', 'I like cats']);
    const mine = await search.runSearch({ ...record, scope: 'follows' }, deps);
    expect(mine.notes.map((n) => n.content)).toEqual(['I like cats']);
    const byOther = await search.runSearch({ ...record, by: nip19.npubEncode(otherPk) }, deps);
    expect(byOther.notes.map((n) => n.content)).toEqual(['cats and dogs']);
  });

  it('a query with an nsec sends nothing at all', async () => {
    relay = await startTestRelay();
    installNet(relay);
    const nsec = nip19.nsecEncode(other);
    for (const r of [{ query: `cats ${nsec}` }, { query: 'cats', by: nsec.toUpperCase() }, { query: `"${nsec}"` }]) {
      const out = await search.runSearch({ ...newSearchRecord(), ...r }, { pool, user: pk, contacts: [], searchRelays: ['wss://relay.nostr.band'] });
      expect(out).toEqual({ notes: [], errors: ['Refusing to search a private key (nsec)'] });
    }
    expect(reqs(relay)).toHaveLength(0);
  });
});
