import { NSecSigner } from '@nostrify/nostrify';
import { generateSecretKey, getPublicKey, verifyEvent } from 'nostr-tools';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FALLBACK_RELAYS } from '../../src/relay';
import {
  buildZapRequest,
  callbackUrl,
  checkInvoiceAmount,
  fetchInvoice,
  fetchPayParams,
  fetchZapInvoice,
  LNURL_ERRORS,
  zapRelays,
} from '../../src/zaps/lnurl';
import { makeInvoice, startLnurlStub, type LnurlStub } from '../rig';

let stub: LnurlStub;
let pay: string;
beforeAll(async () => {
  stub = await startLnurlStub();
  pay = `${stub.publicOrigin}/.well-known/lnurlp/alice`;
});
afterAll(() => stub.close());
beforeEach(() => {
  Object.assign(stub.switches, {
    redirectTo: null,
    callback: null,
    errorReason: null,
    extraMsats: 0,
    openInvoice: false,
    noNostr: false,
    commentAllowed: 0,
    minSendable: 1_000,
    maxSendable: 100_000_000_000,
  });
  stub.issued.length = 0;
});

describe('LNURL-pay safety checks against the stub', () => {
  it.each<[string, Partial<LnurlStub['switches']>, number, string]>([
    ['a redirect', { redirectTo: 'https://pay.zapstub.org/elsewhere' }, 21, LNURL_ERRORS.redirect],
    ['an http callback', { callback: 'http://pay.zapstub.org/callback' }, 21, LNURL_ERRORS.unsafeCallback],
    ['a private callback', { callback: 'https://10.1.2.3/callback' }, 21, LNURL_ERRORS.unsafeCallback],
    ['a server ERROR', { errorReason: 'Recipient offline' }, 21, 'Recipient offline'],
    ['an invoice 2 sats over', { extraMsats: 2_000 }, 1_000, 'Invoice is for 1002 sats, not the 1000 sats you approved'],
    ['an open invoice', { openInvoice: true }, 21, LNURL_ERRORS.openInvoice],
    ['below the minimum', { minSendable: 10_500 }, 10, 'Minimum is 11 sats'],
    ['above the maximum', { maxSendable: 20_999_000 }, 21_000, 'Maximum is 20999 sats'],
  ])('%s fails', async (_name, switches, sats, message) => {
    Object.assign(stub.switches, switches);
    await expect(fetchInvoice(pay, sats, '', { fetch: stub.fetch })).rejects.toThrow(message);
  });

  it('accepts an invoice 1 sat over', async () => {
    stub.switches.extraMsats = 1_000;
    await expect(fetchInvoice(pay, 1_000, '', { fetch: stub.fetch })).resolves.toMatch(/^lnbc/);
  });

  it('refuses unsafe pay addresses before any request', async () => {
    const before = stub.server.requests.length;
    for (const url of ['http://pay.zapstub.org/x', 'https://192.168.1.1/x', 'https://printer.local/x']) {
      await expect(fetchPayParams(url, { fetch: stub.fetch })).rejects.toThrow(LNURL_ERRORS.refused);
    }
    expect(stub.server.requests.length).toBe(before);
  });

  it.each<[number, string, string]>([
    [404, '', 'Lightning server returned 404'],
    [200, 'not json', LNURL_ERRORS.invalidJson],
    [200, '{"status":"ERROR"}', LNURL_ERRORS.serverError],
    [200, '{"tag":"payRequest"}', LNURL_ERRORS.noCallback],
  ])('status %d body %j', async (status, body, message) => {
    const fake: typeof fetch = async () => new Response(body, { status });
    await expect(fetchPayParams(pay, { fetch: fake })).rejects.toThrow(message);
  });

  it('a plain invoice carries the comment the server allows, cut to its length', async () => {
    stub.switches.commentAllowed = 5;
    await fetchInvoice(pay, 21, '  hello world ', { fetch: stub.fetch });
    expect(stub.issued[0]?.comment).toBe('hello');
    expect(stub.issued[0]?.msats).toBe(21_000);
  });
});

describe('callback URL', () => {
  const params = { callback: 'https://pay.example.com/cb?x=1#frag', commentAllowed: 10 };
  it.each<[string | undefined, Record<string, string>, string]>([
    [undefined, {}, 'https://pay.example.com/cb?x=1&amount=21000#frag'],
    ['hi there', {}, 'https://pay.example.com/cb?x=1&amount=21000&comment=hi%20there#frag'],
    ['hi', { nostr: '{"a":1}' }, 'https://pay.example.com/cb?x=1&amount=21000&nostr=%7B%22a%22%3A1%7D#frag'],
  ])('comment %j extra %j', (comment, extra, url) => {
    expect(callbackUrl(params, 21_000, comment, extra)).toBe(url);
  });
  it('starts the query when the callback has none', () => {
    expect(callbackUrl({ callback: 'https://a.example.com/cb', commentAllowed: 0 }, 1000, 'x')).toBe('https://a.example.com/cb?amount=1000');
  });
});

describe('the ±1 sat rule', () => {
  it.each<[number, boolean]>([
    [1_000_000, true],
    [1_001_000, true],
    [999_000, true],
    [1_001_001, false],
    [1_002_000, false],
    [998_000, false],
  ])('%d msats against 1000 sats approved', (msats, ok) => {
    const check = () => checkInvoiceAmount(makeInvoice(msats).invoice, 1_000);
    if (ok) expect(check).not.toThrow();
    else expect(check).toThrow(/not the 1000 sats you approved/);
  });
});

describe('the zap request', () => {
  const recipient = 'b'.repeat(64);
  it('orders its tags and bounds the relays', () => {
    const read = ['wss://one.example.com', 'wss://one.example.com', 'ws://plain.example.com', 'wss://10.0.0.1', ...Array.from({ length: 10 }, (_, i) => `wss://r${i}.example.com`)];
    const t = buildZapRequest({ recipient, noteId: 'c'.repeat(64), millisats: 21_000, message: 'gm', readRelays: read, hint: 'wss://hint.example.com', extraTags: [['k', '1068'], ['poll_option', 'o1']], now: 100 });
    expect(t.kind).toBe(9734);
    expect(t.content).toBe('gm');
    expect(t.tags.map((x) => x[0])).toEqual(['p', 'e', 'amount', 'relays', 'k', 'poll_option']);
    expect(t.tags[0]).toEqual(['p', recipient, 'wss://hint.example.com']);
    expect(t.tags[2]).toEqual(['amount', '21000']);
    expect(t.tags[3]).toEqual(['relays', 'wss://one.example.com', ...Array.from({ length: 7 }, (_, i) => `wss://r${i}.example.com`)]);
  });
  it('falls back to the fallback relays, and drops an unsafe hint', () => {
    expect(zapRelays(['wss://192.168.0.2'])).toEqual([...FALLBACK_RELAYS]);
    const t = buildZapRequest({ recipient, millisats: 1000, message: '', readRelays: [], hint: 'wss://localhost' });
    expect(t.tags[0]).toEqual(['p', recipient]);
    expect(t.tags.some((x) => x[0] === 'e')).toBe(false);
  });

  it('travels signed as "nostr" to a zapping server; the message stays inside it', async () => {
    stub.switches.commentAllowed = 100;
    const sk = generateSecretKey();
    const signer = new NSecSigner(sk);
    const got = await fetchZapInvoice(pay, 21, 'great post', (t) => signer.signEvent(t), { recipient, noteId: 'c'.repeat(64), readRelays: [] }, { fetch: stub.fetch });
    expect(got.zapRequest && verifyEvent(got.zapRequest)).toBe(true);
    expect(got.zapRequest?.pubkey).toBe(getPublicKey(sk));
    expect(stub.issued[0]?.zapRequest?.content).toBe('great post');
    expect(stub.issued[0]?.comment).toBeNull();
  });

  it('a server without zaps gets a plain payment and no zap request is signed', async () => {
    stub.switches.noNostr = true;
    let signed = 0;
    const got = await fetchZapInvoice(pay, 21, 'hi', async () => {
      signed++;
      throw new Error('must not sign');
    }, { recipient, readRelays: [] }, { fetch: stub.fetch });
    expect(got.zapRequest).toBeNull();
    expect(signed).toBe(0);
  });

  it('a poll vote to a server without zaps is refused before any invoice is asked for', async () => {
    stub.switches.noNostr = true;
    const asked = stub.issued.length;
    const vote = fetchZapInvoice(pay, 21, '', async () => {
      throw new Error('must not sign');
    }, { recipient, noteId: 'c'.repeat(64), readRelays: [], extraTags: [['k', '6969'], ['poll_option', '0']] }, { fetch: stub.fetch });
    await expect(vote).rejects.toThrow(LNURL_ERRORS.pollNeedsZap);
    expect(stub.issued.length).toBe(asked);
  });
});
