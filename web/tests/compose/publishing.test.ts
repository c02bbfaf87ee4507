// Publishing what the composer builds against loopback relays: notes and
// comments through the one publish operation, anonymous posts over fresh
// connections without AUTH, due scheduled posts, and the draft matrix.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey, verifyEvent, type NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestRelay } from '../rig';
import { bridgeState } from '../relay/bridgeMock';
import { installNet } from '../relay/net';
import type { Draft, SyncStore } from '../../src/compose/store';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const { publishAsUser, PUBLISH_PROXY_REFUSAL } = await import('../../src/relay/publish');
const { ANON_RELAYS } = await import('../../src/relay');
const { buildComposeEvent } = await import('../../src/compose/build');
const anon = await import('../../src/compose/anon');
const store = await import('../../src/compose/store');
const { clearKeys, readKey, resetKeyMemory } = await import('../../src/auth/keyStore');

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const me = { pubkey: pk, signer: new NSecSigner(sk) };
const hints = { writeRelayOf: () => undefined, userWriteRelays: [] };

const memory = (): SyncStore & { data: Map<string, string> } => {
  const data = new Map<string, string>();
  return { data, get: (k) => data.get(k) ?? null, set: (k, v) => void data.set(k, v), remove: (k) => void data.delete(k) };
};

let pool: RelayPool;
beforeEach(() => {
  pool = freshRelayPool({ routerDraw: 0.5 });
});
afterEach(() => closeRelayPool(pool));

describe('publishing built events', () => {
  it('a note and a comment reach the relay signed by the user and verify', async () => {
    const home = await startTestRelay();
    installNet(home);
    const note = buildComposeEvent({ content: 'hello #World', userPubkey: pk, hints, now: Date.now() });
    if (!note.ok) throw new Error('not built');
    const posted = await publishAsUser(pool, me, note.template);
    const parent = finalizeEvent({ kind: 1, content: 'p', tags: [], created_at: 1 }, generateSecretKey());
    const reply = buildComposeEvent({ content: 'a reply', replyTo: parent, userPubkey: pk, hints, now: Date.now() });
    if (!reply.ok) throw new Error('not built');
    const comment = await publishAsUser(pool, me, reply.template);
    const stored = home.events();
    expect(stored.map((e) => e.id).sort()).toEqual([posted.id, comment.id].sort());
    for (const e of stored) expect(verifyEvent({ ...e })).toBe(true);
    expect(stored.find((e) => e.id === comment.id)).toMatchObject({ kind: 1111, pubkey: pk });
    expect(stored.find((e) => e.id === posted.id)!.tags).toContainEqual(['t', 'world']);
  });
});

describe('anonymous posts', () => {
  beforeEach(async () => {
    resetKeyMemory();
    await clearKeys();
  });

  it('go to fresh connections that never answer AUTH: an AUTH-only relay set accepts nothing', async () => {
    const gated = await startTestRelay({ switches: { requireAuth: true } });
    installNet(gated);
    const s = memory();
    await expect(
      anon.publishAnonymously({ template: { kind: 1, content: 'psst', tags: [] }, mode: 'reuse' }, { writeRelaysOf: () => [], store: s }),
    ).rejects.toThrow('Could not send to any relay (0 of 5 relays accepted it). Please check your connection and try again.');
    expect(gated.authed()).toEqual([]);
    expect(gated.received.some((m) => Array.isArray(m.message) && m.message[0] === 'AUTH')).toBe(false);
    expect(gated.events()).toEqual([]);
  }, 20_000);

  it('are signed by the reusable throwaway key without "client" tags, stored by the relays and recorded', async () => {
    const open = await startTestRelay();
    installNet(open);
    const s = memory();
    const deps = { writeRelaysOf: () => [], store: s };
    const event = await anon.publishAnonymously({ template: { kind: 1, content: 'psst', tags: [['client', 'x'], ['t', 'a']] }, mode: 'reuse' }, deps);
    expect(event.pubkey).not.toBe(pk);
    expect(event.tags).toEqual([['t', 'a']]);
    expect(open.events().map((e) => e.id)).toEqual([event.id]);
    expect(verifyEvent({ ...open.events()[0]! })).toBe(true);
    expect(store.readAnonIds(s)).toEqual({ pubkeys: [event.pubkey], eventIds: [event.id] });
    const again = await anon.publishAnonymously({ template: { kind: 1, content: 'again', tags: [] }, mode: 'reuse' }, deps);
    expect(again.pubkey).toBe(event.pubkey);
    // The secret lives in the key store, not in the page store.
    expect(await readKey(store.ANON_SECRET_NAME)).toMatch(/^[0-9a-f]{64}$/);
    expect([...s.data.keys()]).toEqual([store.ANON_IDS_KEY]);
  }, 20_000);

  it('a per-post key differs each time; a legacy page-store secret moves into the key store', async () => {
    const s = memory();
    const legacy = 'ab'.repeat(32);
    s.set(store.ANON_SECRET_NAME, legacy);
    const send = vi.fn(async () => {});
    const first = await anon.publishAnonymously({ template: { kind: 1, content: 'x', tags: [] }, mode: 'reuse' }, { writeRelaysOf: () => [], store: s, send });
    expect(first.pubkey).toBe(getPublicKey(Uint8Array.from(Buffer.from(legacy, 'hex'))));
    expect(s.get(store.ANON_SECRET_NAME)).toBeNull();
    const a = await anon.publishAnonymously({ template: { kind: 1, content: 'x', tags: [] }, mode: 'per-post' }, { writeRelaysOf: () => [], store: s, send });
    const b = await anon.publishAnonymously({ template: { kind: 1, content: 'x', tags: [] }, mode: 'per-post' }, { writeRelaysOf: () => [], store: s, send });
    expect(new Set([first.pubkey, a.pubkey, b.pubkey]).size).toBe(3);
  });

  it('reports when no relay accepts, and refuses under the proxy rule', async () => {
    const s = memory();
    const fail = async () => {
      throw new Error('refused');
    };
    await expect(
      anon.publishAnonymously({ template: { kind: 1, content: 'x', tags: [] }, mode: 'per-post' }, { writeRelaysOf: () => [], store: s, send: fail }),
    ).rejects.toThrow('Could not send to any relay (0 of 5 relays accepted it). Please check your connection and try again.');
    expect(store.readAnonIds(s).eventIds).toEqual([]);
    bridgeState.isVessa = true;
    bridgeState.unprotected = true;
    await expect(
      anon.publishAnonymously({ template: { kind: 1, content: 'x', tags: [] }, mode: 'per-post' }, { writeRelaysOf: () => [], store: s, send: fail }),
    ).rejects.toThrow(PUBLISH_PROXY_REFUSAL);
  });

  it('relays: 5 public ones plus up to 2 valid wss write relays of the tagged people', () => {
    const p1 = 'a'.repeat(64);
    const p2 = 'b'.repeat(64);
    const relays = anon.anonRelays(
      [['p', p1], ['p', p2], ['p', 'junk']],
      (p) => (p === p1 ? ['wss://one.example', 'ws://plain.example', 'wss://127.0.0.1'] : ['wss://two.example', 'wss://three.example']),
      () => 0,
    );
    expect(relays).toHaveLength(7);
    expect(relays.slice(0, 5).every((r) => ANON_RELAYS.includes(r))).toBe(true);
    expect(relays.slice(5).every((r) => ['wss://one.example', 'wss://two.example', 'wss://three.example'].includes(r))).toBe(true);
  });

  it('the anonymous ids keep the last 500', () => {
    const s = memory();
    for (let i = 0; i < 510; i++) store.recordAnonId(`p${i}`, `e${i}`, s);
    const ids = store.readAnonIds(s);
    expect(ids.pubkeys).toHaveLength(500);
    expect(ids.eventIds[0]).toBe('e10');
  });
});

describe('scheduled posts', () => {
  it('due posts of the user go out with created_at now; a failed one is kept with failedAt and error, not retried', async () => {
    const s = memory();
    const changed = vi.fn();
    vi.stubGlobal('window', new EventTarget());
    window.addEventListener(store.SCHEDULED_POSTS_EVENT, changed);
    const a = store.addScheduledPost(pk, { kind: 1, content: 'later', tags: [] }, 200, 1_000, s);
    const b = store.addScheduledPost(pk, { kind: 1, content: 'fails', tags: [] }, 100, 1_000, s);
    store.addScheduledPost(pk, { kind: 1, content: 'future', tags: [] }, 900, 1_000, s);
    store.addScheduledPost('f'.repeat(64), { kind: 1, content: 'other', tags: [] }, 100, 1_000, s);
    expect(store.readScheduledPosts(s).map((p) => p.publishAt)).toEqual([100, 100, 200, 900]);
    expect(a.id).toMatch(/^[0-9a-z]{8,}$/);
    const publish = vi.fn(async (t: { content: string; created_at?: number }) => {
      if (t.content === 'fails') throw new Error('relay said no');
      return t;
    });
    const r = await store.publishDuePosts(pk, publish, 500, s);
    expect(r.posted.map((p) => p.id)).toEqual([a.id]);
    expect(r.failed).toEqual([{ post: expect.objectContaining({ id: b.id }), error: 'relay said no' }]);
    expect(publish).toHaveBeenCalledWith(expect.objectContaining({ content: 'later', created_at: 500 }));
    const left = store.readScheduledPosts(s);
    expect(left.map((p) => p.content)).toEqual(['fails', 'other', 'future']);
    expect(left[0]).toMatchObject({ failedAt: 500, error: 'relay said no' });
    publish.mockClear();
    await store.publishDuePosts(pk, publish, 600, s);
    expect(publish).not.toHaveBeenCalled();
    store.retryScheduledPost(b.id, s);
    await store.publishDuePosts(pk, async () => ({}), 700, s);
    expect(store.readScheduledPosts(s).map((p) => p.content)).toEqual(['other', 'future']);
    expect(changed).toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});

describe('draft restore', () => {
  const ev = (content: string): NostrEvent => finalizeEvent({ kind: 1, content, tags: [], created_at: 1 }, sk);
  const reply = ev('r');
  const quote = ev('q');
  const draft = (over: Partial<Draft>): Draft => ({
    content: 'draft text',
    title: '',
    isLongForm: false,
    images: [],
    customEmojiTags: [],
    replyTo: null,
    quotedEvent: null,
    savedAt: 1,
    ownerPubkey: pk,
    ...over,
  });
  it.each<[string, Partial<Draft>, NostrEvent | null, NostrEvent | null, boolean, boolean]>([
    ['new note, new draft', {}, null, null, true, true],
    ['reply draft, new note', { replyTo: reply }, null, null, false, true],
    ['reply draft, same reply', { replyTo: reply }, reply, null, true, true],
    ['new draft, reply', {}, reply, null, false, true],
    ['quote draft, other quote', { quotedEvent: quote }, null, reply, false, true],
    ['quote draft, same quote', { quotedEvent: quote }, null, quote, true, true],
    ['another account', { ownerPubkey: 'f'.repeat(64) }, null, null, false, false],
    ['blank text, no images', { content: '  ' }, null, null, false, true],
    ['blank text with an image', { content: '', images: [{ url: 'https://x.example/a.png', fallbacks: [] }] }, null, null, true, true],
  ])('%s', (_n, over, replyTo, quoted, offered, kept) => {
    const s = memory();
    s.set('sorvaline:compose-draft', JSON.stringify(draft(over)));
    expect(store.restorableDraft(pk, replyTo, quoted, s) !== null).toBe(offered);
    expect(s.get('sorvaline:compose-draft') !== null).toBe(kept);
  });

  it('saving an emptied draft deletes it', () => {
    const s = memory();
    store.saveDraft(draft({}), s);
    expect(store.loadDraft(s)?.content).toBe('draft text');
    store.saveDraft(draft({ content: '' }), s);
    expect(s.get('sorvaline:compose-draft')).toBeNull();
  });
});
