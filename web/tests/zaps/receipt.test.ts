// The shared zap receipt check: signer, request signature, recipient and
// the invoice amount against the request; the signer lookup's cache,
// spacing and proxy gate.
import { bech32 } from '@scure/base';
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { describe, expect, it, vi } from 'vitest';
import { bolt11Msats, checkZapReceipt, validZapTotal, zapRecipientsOf } from '../../src/zaps/receipt';
import { createSignerResolver, decodeLnurl, profilePayUrl, signerRetryDelay } from '../../src/zaps/receiptSigner';

/** A well-formed invoice of `hrpAmount` (e.g. "10u" = 1,000 sats); the signature is zeros. */
function invoice(hrpAmount: string): string {
  const words: number[] = [];
  const ts = 1_700_000_000;
  for (let i = 6; i >= 0; i--) words.push(Math.floor(ts / 32 ** i) % 32);
  words.push(1, 1, 20);
  for (let i = 0; i < 51; i++) words.push(i % 32);
  words.push(16);
  for (let i = 0; i < 104; i++) words.push(0);
  return bech32.encode(`lnbc${hrpAmount}`, words, 2_000);
}

const server = generateSecretKey();
const serverPk = getPublicKey(server);
const sender = generateSecretKey();
const recipient = getPublicKey(generateSecretKey());
const noteId = 'ab'.repeat(32);

function request(tags: string[][] = [['p', recipient], ['e', noteId], ['amount', '1000000']]): NostrEvent {
  return finalizeEvent({ kind: 9734, created_at: 1_700_000_000, content: 'great', tags }, sender);
}

function receipt(opts: { req?: NostrEvent | string; bolt11?: string; p?: string; e?: string; key?: Uint8Array } = {}): NostrEvent {
  const req = opts.req ?? request();
  const tags = [
    ['p', opts.p ?? recipient],
    ['e', opts.e ?? noteId],
    ['bolt11', opts.bolt11 ?? invoice('10u')],
    ['description', typeof req === 'string' ? req : JSON.stringify(req)],
  ];
  return finalizeEvent({ kind: 9735, created_at: 1_700_000_100, content: '', tags }, opts.key ?? server);
}

describe('checkZapReceipt', () => {
  const tampered = { ...request(), content: 'changed' };
  it.each([
    ['a matching receipt', receipt(), serverPk, 'ok'],
    ['signed by another key', receipt({ key: generateSecretKey() }), serverPk, 'signed by someone else'],
    ['an expected signer that is not a key', receipt(), 'nope', 'no zap signer'],
    ['a tampered request', receipt({ req: tampered }), serverPk, 'bad zap request signature'],
    ['a request that is not JSON', receipt({ req: '{oops' }), serverPk, 'no zap request'],
    ['a request of another kind', receipt({ req: finalizeEvent({ kind: 1, created_at: 1, content: '', tags: [] }, sender) }), serverPk, 'no zap request'],
    ['a receipt for another recipient', receipt({ p: 'cd'.repeat(32) }), serverPk, 'recipient mismatch'],
    ['a receipt for another note', receipt({ e: 'cd'.repeat(32) }), serverPk, 'note mismatch'],
    ['an invoice 1 sat above the request', receipt({ bolt11: invoice('10010n') }), serverPk, 'ok'],
    ['an invoice 2 sats above the request', receipt({ bolt11: invoice('10020n') }), serverPk, 'amount mismatch'],
    ['an invoice 10x the request', receipt({ bolt11: invoice('100u') }), serverPk, 'amount mismatch'],
    ['an invoice without an amount', receipt({ bolt11: invoice('') }), serverPk, 'no invoice amount'],
    ['garbage for an invoice', receipt({ bolt11: 'lnbc1garbage' }), serverPk, 'no invoice amount'],
  ])('%s', (_name, r, signer, expected) => {
    const verdict = checkZapReceipt(r, signer);
    expect(verdict.ok ? 'ok' : verdict.reason).toBe(expected);
  });

  it('answers the invoice amount and the sender; a request without "amount" takes the invoice', () => {
    const v = checkZapReceipt(receipt({ req: request([['p', recipient]]), bolt11: invoice('2500n') }), serverPk);
    expect(v).toMatchObject({ ok: true, msats: 250_000, amountSats: 250, sender: getPublicKey(sender) });
  });

  it('a receipt whose own signature is broken fails', () => {
    const r = receipt();
    expect(checkZapReceipt({ ...r, content: 'x' }, serverPk)).toEqual({ ok: false, reason: 'bad receipt signature' });
  });

  it('reads invoice amounts in every multiplier', () => {
    expect([invoice('1m'), invoice('10u'), invoice('2500n'), invoice('10000p')].map(bolt11Msats)).toEqual([
      100_000_000, 1_000_000, 250_000, 1_000,
    ]);
  });
});

describe('validZapTotal', () => {
  const onNote = { id: noteId, recipients: new Set([recipient]) };
  it('adds only checked receipts, once each, and leaves out recipients whose signer is unknown', () => {
    const good = receipt();
    const forged = receipt({ key: generateSecretKey() });
    const other = getPublicKey(generateSecretKey());
    const toOther = receipt({ p: other, req: request([['p', other], ['e', noteId], ['amount', '1000000']]) });
    const onBoth = { id: noteId, recipients: new Set([recipient, other]) };
    const total = validZapTotal([good, good, forged, toOther], (p) => (p === recipient ? serverPk : undefined), onBoth);
    expect(total).toMatchObject({ sats: 1_000, pending: true });
    expect(total.valid.map((v) => v.receipt.id)).toEqual([good.id]);
    expect(validZapTotal([good], () => null, onNote)).toMatchObject({ sats: 0, pending: false });
  });

  // An attacker runs a lightning server of their own: its receipts name the
  // attacker (or a stranger) as recipient and are signed by that server.
  const attackerServer = generateSecretKey();
  const attacker = getPublicKey(generateSecretKey());
  const signers = new Map([[recipient, serverPk], [attacker, getPublicKey(attackerServer)]]);
  const aimedAt = (p: string, reqP: string, e = noteId) =>
    receipt({ p, e, key: p === attacker ? attackerServer : server, req: request([['p', reqP], ['e', e], ['amount', '1000000']]) });
  it.each<[string, NostrEvent, { id: string; recipients: Set<string> }, number]>([
    ['paid to the author, signed by the author\'s server', aimedAt(recipient, recipient), onNote, 1_000],
    ['paid to the attacker, signed by the attacker\'s server', aimedAt(attacker, attacker), onNote, 0],
    ['naming the author in the request only', aimedAt(attacker, recipient), onNote, 0],
    ['naming the author in the receipt only', aimedAt(recipient, attacker), onNote, 0],
    ['aimed at another note', aimedAt(recipient, recipient, 'cd'.repeat(32)), onNote, 0],
    ['paid to a key of the note\'s "zap" tags', aimedAt(attacker, attacker), { id: noteId, recipients: new Set([recipient, attacker]) }, 1_000],
  ])('a receipt %s', (_name, r, target, sats) => {
    expect(validZapTotal([r], (p) => signers.get(p), target).sats).toBe(sats);
  });

  it('the recipients of a note are its author and its "zap" keys', () => {
    const zapKey = 'cd'.repeat(32);
    const note = { pubkey: recipient, tags: [['zap', zapKey.toUpperCase(), 'wss://r.example', '1'], ['zap', 'junk'], ['p', 'ef'.repeat(32)]] };
    expect([...zapRecipientsOf(note)]).toEqual([recipient, zapKey]);
  });
});

describe('pay addresses', () => {
  const lnurl = bech32.encode('lnurl', bech32.toWords(new TextEncoder().encode('https://pay.example.com/lnurlp/x')), 2_000);
  it.each([
    [{ lud16: 'alice@pay.example.com' }, 'https://pay.example.com/.well-known/lnurlp/alice'],
    [{ lud16: ' Bob@Pay.Example.com ' }, 'https://pay.example.com/.well-known/lnurlp/Bob'],
    [{ lud16: 'alice@localhost' }, null],
    [{ lud16: 'alice@10.0.0.1' }, null],
    [{ lud16: 'alice@192.168.1.1:8443' }, null],
    [{ lud16: '@pay.example.com' }, null],
    [{ lud16: 'x@bad', lud06: lnurl }, 'https://pay.example.com/lnurlp/x'],
    [{ lud06: lnurl.toUpperCase() }, 'https://pay.example.com/lnurlp/x'],
    [{ lud06: bech32.encode('lnurl', bech32.toWords(new TextEncoder().encode('http://pay.example.com/')), 2_000) }, null],
    [{}, null],
  ])('%j → %s', (meta, expected) => {
    expect(profilePayUrl(meta)).toBe(expected);
  });
  it('refuses mixed-case LNURLs', () => {
    expect(decodeLnurl(lnurl.slice(0, 8).toUpperCase() + lnurl.slice(8))).toBeNull();
  });
});

describe('the signer lookup', () => {
  function setup(unprotected = false) {
    const calls: string[] = [];
    const sleeps: number[] = [];
    let clock = 0;
    const fetchStub = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      calls.push(String(input));
      expect(init?.redirect).toBe('error');
      return new Response(JSON.stringify({ allowsNostr: true, nostrPubkey: serverPk.toUpperCase() }));
    });
    const resolver = createSignerResolver({
      payUrlOf: async (pk) => `https://pay.example.com/.well-known/lnurlp/${pk.slice(0, 4)}`,
      unprotected: async () => unprotected,
      fetch: fetchStub as unknown as typeof fetch,
      now: () => clock,
      sleep: async (ms) => {
        sleeps.push(ms);
        clock += ms;
      },
    });
    return { resolver, calls, sleeps };
  }

  it('asks once per recipient, caches the answer, and spaces requests', async () => {
    const { resolver, calls, sleeps } = setup();
    expect(resolver.peek(recipient)).toBeUndefined();
    const keys = [recipient, 'aa'.repeat(32), 'bb'.repeat(32)];
    const answers = await Promise.all([...keys, recipient].map((k) => resolver.signerOf(k)));
    expect(answers).toEqual([serverPk, serverPk, serverPk, serverPk]);
    await resolver.signerOf(recipient);
    expect(calls).toHaveLength(3);
    expect(sleeps).toEqual([250, 250]);
    expect(resolver.peek(recipient)).toBe(serverPk);
  });

  it('sends nothing while the proxy rule refuses traffic and stays unanswered', async () => {
    const { resolver, calls } = setup(true);
    await expect(resolver.signerOf(recipient)).rejects.toThrow();
    expect(calls).toEqual([]);
    expect(resolver.peek(recipient)).toBeUndefined();
  });

  it('a failed lookup is no answer: it is asked again after a growing pause, and readers are told when', async () => {
    let clock = 0;
    let down = true;
    const wakeUps: Array<[() => void, number]> = [];
    const fetchStub = vi.fn(async () =>
      down ? new Response('busy', { status: 503 }) : new Response(JSON.stringify({ allowsNostr: true, nostrPubkey: serverPk })),
    );
    const resolver = createSignerResolver({
      payUrlOf: async () => 'https://pay.example.com/.well-known/lnurlp/a',
      unprotected: async () => false,
      fetch: fetchStub as unknown as typeof fetch,
      now: () => clock,
      sleep: async () => undefined,
      later: (fn, ms) => wakeUps.push([fn, ms]),
    });
    const told = vi.fn();
    resolver.subscribe(told);
    await expect(resolver.signerOf(recipient)).rejects.toThrow();
    expect([resolver.peek(recipient), resolver.failed(recipient)]).toEqual([undefined, true]);
    // Within the pause nothing is sent.
    await expect(resolver.signerOf(recipient)).rejects.toThrow();
    expect(fetchStub).toHaveBeenCalledTimes(1);
    clock += wakeUps[0]![1];
    wakeUps[0]![0]();
    expect(told).toHaveBeenCalledTimes(1);
    await expect(resolver.signerOf(recipient)).rejects.toThrow();
    expect(wakeUps.map(([, ms]) => ms)).toEqual([30_000, 60_000]);
    clock += 60_000;
    down = false;
    expect(await resolver.signerOf(recipient)).toBe(serverPk);
    expect([resolver.peek(recipient), resolver.failed(recipient)]).toEqual([serverPk, false]);
    expect([1, 2, 3, 6, 10].map(signerRetryDelay)).toEqual([30_000, 60_000, 120_000, 600_000, 600_000]);
  });
});
