// @vitest-environment jsdom
// Remote signers against the rig relay and a test NIP-46 signer.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { verifyEvent } from 'nostr-tools';
import { bridgeState, resetBridgeState } from '../relay/bridgeMock';
import { closeNet, installNet, relayAt } from '../relay/net';
import { startRemoteSigner, type TestRelay, type TestRemoteSigner } from '../rig';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { nostrconnect, bunkerLogin, waitForConnectAnswer, prewarmConnectRelays } = await import('../../src/auth/nip46');
const { NO_SIGNER_RELAY, SIGNER_OTHER_ACCOUNT, BUNKER_CLIENT_KEY_UNAVAILABLE } = await import('../../src/auth/nip46Texts');
const { readLogins, writeLogins } = await import('../../src/auth/loginList');
const { clearUserCache, userFor, SignerRelays } = await import('../../src/auth/signers');
const { NConnectSigner, NSecSigner } = await import('@nostrify/nostrify');
const { CONNECTION_PUBLISH_REFUSAL } = await import('../../src/relay/guard');
const { clearKeys, resetKeyMemory } = await import('../../src/auth/keyStore');
const { checkSignerIdentity, resetIdentityChecks } = await import('../../src/auth/identity');
const { logoutAccount } = await import('../../src/auth/accounts');
const { memoryStore } = await import('./memoryStore');
const { generateSecretKey } = await import('nostr-tools');

const RELAY = 'wss://signer.relay.test';
let relay: TestRelay;
let signer: TestRemoteSigner;

beforeAll(async () => {
  relay = await relayAt('signer.relay.test');
  installNet(null);
});
afterAll(() => closeNet());

beforeEach(async () => {
  resetBridgeState();
  localStorage.clear();
  resetKeyMemory();
  clearUserCache();
  resetIdentityChecks();
  await clearKeys();
  relay.reset();
  signer = await startRemoteSigner(relay.url);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  signer.close();
  vi.restoreAllMocks();
});

const template = { kind: 1, content: 'hello', tags: [], created_at: 1_700_000_000 };

describe('client-initiated connection', () => {
  it('ignores an answer with a wrong secret and completes on the right one; the login signs', async () => {
    signer.switches.wrongSecret = true;
    const links: string[] = [];
    const done = nostrconnect(undefined, (l) => links.push(l), {}, [RELAY]);
    await vi.waitFor(() => expect(links).toHaveLength(1));
    await signer.answerLink(links[0]!);
    await new Promise((r) => setTimeout(r, 150));
    expect(readLogins()).toHaveLength(0);
    signer.switches.wrongSecret = false;
    await signer.answerLink(links[0]!);
    const record = await done;
    expect(record.pubkey).toBe(signer.userPubkey);
    expect(readLogins().map((l) => l.id)).toEqual([`bunker:${signer.userPubkey}`]);
    expect(JSON.stringify(readLogins())).not.toContain('nsec1');
    const signed = await userFor(readLogins()[0]!).signer.signEvent(template);
    expect(verifyEvent(signed)).toBe(true);
    expect(signed.pubkey).toBe(signer.userPubkey);
  });

  it('refuses a signer holding another account than the one just created, and adds no login', async () => {
    const links: string[] = [];
    const done = nostrconnect(undefined, (l) => links.push(l), { expectedPubkey: 'e'.repeat(64) }, [RELAY]);
    await vi.waitFor(() => expect(links).toHaveLength(1));
    await signer.answerLink(links[0]!);
    await expect(done).rejects.toThrow(SIGNER_OTHER_ACCOUNT);
    expect(readLogins()).toHaveLength(0);
  });

  it('fails at once when every relay closes the subscription, after the stall time when none answers, and quietly on abort', async () => {
    relay.switches.closeWith = 'blocked: no';
    const started = Date.now();
    await expect(
      waitForConnectAnswer({ relays: [RELAY, RELAY], clientSecret: generateSecretKey(), secret: 's', stallMs: 10_000 }),
    ).rejects.toThrow(NO_SIGNER_RELAY);
    expect(Date.now() - started).toBeLessThan(5_000);
    relay.switches.closeWith = null;
    relay.switches.silent = true;
    const onLive = vi.fn();
    await expect(
      waitForConnectAnswer({ relays: [RELAY], clientSecret: generateSecretKey(), secret: 's', stallMs: 300, onLive }),
    ).rejects.toThrow(NO_SIGNER_RELAY);
    expect(onLive).not.toHaveBeenCalled();
    const ctl = new AbortController();
    const waiting = waitForConnectAnswer({ relays: [RELAY], clientSecret: generateSecretKey(), secret: 's', signal: ctl.signal });
    ctl.abort();
    await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('pre-warming sends nothing while the web view is unprotected', async () => {
    bridgeState.isVessa = true;
    bridgeState.unprotected = true;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const before = relay.received.length;
    prewarmConnectRelays([RELAY]);
    await new Promise((r) => setTimeout(r, 200));
    expect(relay.received.length).toBe(before);
  });
});

describe('"bunker://" links', () => {
  it('connects with the link, signs after a reload from the stored client key, and fails plainly once that key is gone', async () => {
    const record = await bunkerLogin(signer.bunkerLink([RELAY]));
    expect(record.pubkey).toBe(signer.userPubkey);
    expect(signer.requests.slice(0, 2)).toEqual(['connect', 'get_public_key']);
    // A reload: page memory and cached users are gone.
    resetKeyMemory();
    clearUserCache();
    const signed = await userFor(readLogins()[0]!).signer.signEvent(template);
    expect(signed.pubkey).toBe(signer.userPubkey);
    resetKeyMemory();
    clearUserCache();
    await clearKeys();
    await expect(userFor(readLogins()[0]!).signer.signEvent(template)).rejects.toThrow(BUNKER_CLIENT_KEY_UNAVAILABLE);
  });

  it('maps a refused secret to an error and adds no login', async () => {
    signer.switches.wrongSecret = true;
    await expect(bunkerLogin(signer.bunkerLink([RELAY]))).rejects.toThrow('invalid secret');
    expect(readLogins()).toHaveLength(0);
  });

  it('an identity check that finds another account logs the session out', async () => {
    await bunkerLogin(signer.bunkerLink([RELAY]));
    const user = userFor(readLogins()[0]!);
    signer.switches.otherAccount = true;
    const notify = vi.fn();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = memoryStore();
    let loggedOut: Promise<unknown> | null = null;
    const result = await checkSignerIdentity(user, notify, () => {
      loggedOut = logoutAccount(user.pubkey, { store, local: localStorage, session: sessionStorage, reload: vi.fn(), sleep: async () => {}, now: () => 0 });
    });
    expect(result).toBe('changed');
    expect(notify).toHaveBeenCalledWith('Signer account changed', expect.stringContaining('Logging out to protect'));
    await vi.waitFor(() => expect(loggedOut).not.toBeNull(), { timeout: 3_000 });
    await loggedOut;
    expect(readLogins()).toHaveLength(0);
  });

  it('a silent signer is left alone by the identity check', async () => {
    await bunkerLogin(signer.bunkerLink([RELAY]));
    signer.switches.silent = true;
    const onChanged = vi.fn();
    expect(await checkSignerIdentity(userFor(readLogins()[0]!), vi.fn(), onChanged, 300)).toBe('unknown');
    expect(onChanged).not.toHaveBeenCalled();
    writeLogins([]);
  });
});

describe('the connection a login asks its questions over', () => {
  // Collected here so that a rejection nobody handled fails the test that caused it.
  let unhandled: unknown[] = [];
  const onUnhandled = (reason: unknown) => unhandled.push(reason);
  beforeEach(() => {
    unhandled = [];
    process.on('unhandledRejection', onUnhandled);
  });
  afterEach(() => {
    process.off('unhandledRejection', onUnhandled);
  });
  /** Lets rejections still under way surface (they are reported once the microtasks have run). */
  const settle = () => new Promise((r) => setTimeout(r, 50));

  it.each([
    [
      'a link answered by the signer app',
      async () => {
        const links: string[] = [];
        const done = nostrconnect(undefined, (l) => links.push(l), {}, [RELAY]);
        await vi.waitFor(() => expect(links).toHaveLength(1));
        await signer.answerLink(links[0]!);
        return done;
      },
    ],
    ['a "bunker://" link', () => bunkerLogin(signer.bunkerLink([RELAY]))],
  ])('%s: closed once the login is added, and nothing is left unhandled', async (_name, login) => {
    const before = relay.connectionCount();
    const record = await login();
    expect(readLogins().map((l) => l.pubkey)).toEqual([record.pubkey]);
    await vi.waitFor(() => expect(relay.connectionCount()).toBe(before));
    await settle();
    expect(unhandled).toEqual([]);
    // The session signs over connections of its own.
    expect((await userFor(readLogins()[0]!).signer.signEvent(template)).pubkey).toBe(signer.userPubkey);
    writeLogins([]);
  });

  it.each([
    ['refuses the secret', () => void (signer.switches.wrongSecret = true), 'invalid secret'],
    ['holds another account than the one just created', () => undefined, SIGNER_OTHER_ACCOUNT],
  ])('a signer that %s: the login fails, and its connection is closed with nothing left unhandled', async (_name, arrange, text) => {
    arrange();
    const before = relay.connectionCount();
    await expect(bunkerLogin(signer.bunkerLink([RELAY]), { expectedPubkey: 'e'.repeat(64) })).rejects.toThrow(text);
    expect(readLogins()).toHaveLength(0);
    await vi.waitFor(() => expect(relay.connectionCount()).toBe(before));
    await settle();
    expect(unhandled).toEqual([]);
  });

  it.each([
    ['the signer has not answered yet', () => void (signer.switches.silent = true)],
    ['the relay has not confirmed the request yet', () => void (relay.switches.silent = true)],
  ])('closed while %s: the request fails for its caller, and nothing is left unhandled', async (_name, arrange) => {
    const relays = new SignerRelays([RELAY]);
    const remote = new NConnectSigner({ relay: relays as never, pubkey: signer.signerPubkey, signer: new NSecSigner(generateSecretKey()), timeout: 60_000 });
    arrange();
    const asked = signer.requests.length;
    const received = relay.received.length;
    const answer = remote.getPublicKey();
    answer.catch(() => {});
    // The request went out (the subscription and the request reached the relay).
    await vi.waitFor(() => expect(relay.received.length).toBeGreaterThanOrEqual(received + 2));
    await relays.close();
    await expect(answer).rejects.toThrow();
    await settle();
    expect(unhandled).toEqual([]);
    expect(signer.requests.length - asked).toBeLessThanOrEqual(1);
  });

  it('while the web view is unprotected a "bunker://" link sends nothing and fails with the refusal, leaving nothing unhandled', async () => {
    bridgeState.isVessa = true;
    bridgeState.unprotected = true;
    const received = relay.received.length;
    await expect(bunkerLogin(signer.bunkerLink([RELAY]))).rejects.toThrow(CONNECTION_PUBLISH_REFUSAL);
    await settle();
    expect(unhandled).toEqual([]);
    expect(relay.received.slice(received)).toEqual([]);
    expect(readLogins()).toHaveLength(0);
  });
});
