import { bech32 } from '@scure/base';
import { describe, expect, it } from 'vitest';
import {
  decodeLnurl,
  invoiceAmountMillisats,
  invoiceAmountSats,
  invoiceUri,
  lightningAddressUrl,
  lightningLabel,
  parseLightning,
  profilePayUrl,
  receiptAmountSats,
  zapCommentOf,
  zapRequestOf,
} from '../../src/zaps/lightning';

const DATA = 'pvjluezsp5zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3zygs';
const lnurlOf = (url: string, limit: number | false = false) =>
  bech32.encode('lnurl', bech32.toWords(new TextEncoder().encode(url)), limit);

describe('invoice amounts', () => {
  it.each([
    ['lnbc10u1' + DATA, 1_000],
    ['lnbc2500u1' + DATA, 250_000],
    ['lnbc1m1' + DATA, 100_000],
    ['lnbc1' + DATA, undefined],
    ['lnbc21' + DATA, 200_000_000],
    ['lnbc15n1' + DATA, 2], // 1.5 sats rounds up
    ['lnbc14n1' + DATA, 1],
    ['lntb5000p1' + DATA, 1], // 0.5 sats rounds up
    ['lnbcrt25m1' + DATA, 2_500_000],
    ['LNBC10U1' + DATA.toUpperCase(), 1_000],
  ])('%s → %s sats', (invoice, sats) => {
    expect(invoiceAmountSats(invoice)).toBe(sats);
  });

  it('millisats keep the precision the ±1 sat rule needs', () => {
    expect(invoiceAmountMillisats('lnbc10010n1' + DATA)).toBe(1_001_000);
    expect(invoiceAmountMillisats('lnbc15p1' + DATA)).toBe(2); // 1.5 msat rounds up
  });
});

describe('parseLightning', () => {
  const inv = 'lnbc10u1' + DATA;
  it.each<[string, unknown]>([
    ['LIGHTNING:' + inv.toUpperCase(), { type: 'invoice', invoice: inv, amountSats: 1_000 }],
    ['lightning://' + inv, { type: 'invoice', invoice: inv, amountSats: 1_000 }],
    [`  ${inv}?extra=1  `, { type: 'invoice', invoice: inv, amountSats: 1_000 }],
    [`bitcoin:bc1qxyz?amount=0.00001&LIGHTNING=${inv}`, { type: 'invoice', invoice: inv, amountSats: 1_000 }],
    [`bitcoin:bc1qxyz?amount=0.00001&lightning=%20`, null],
    ['lnbc1' + DATA, { type: 'invoice', invoice: 'lnbc1' + DATA, amountSats: undefined }],
    ['lnbc10u1short', null],
    ['Alice@Example.COM', { type: 'address', address: 'alice@example.com', url: 'https://example.com/.well-known/lnurlp/alice' }],
    ['lightning:bob@pay.example.org:8443', { type: 'address', address: 'bob@pay.example.org:8443', url: 'https://pay.example.org:8443/.well-known/lnurlp/bob' }],
    ['bob@printer.local', null],
    ['bob@192.168.1.2', null],
    ['bob@127.1', null],
    ['bob@10.0.0.1:443', null],
    ['bob@localhost', null],
    ['@example.com', null],
    ['bob@exa mple.com', null],
    [`${inv}\u0007`, null],
    [`\n${inv}`, null],
    ['', null],
    ['x'.repeat(4_097), null],
    ['hello world', null],
  ])('%s', (text, expected) => {
    expect(parseLightning(text)).toEqual(expected);
  });

  it('refuses non-text', () => {
    expect(parseLightning(42)).toBeNull();
    expect(parseLightning(null)).toBeNull();
  });

  it('reads an LNURL to its https address', () => {
    const code = lnurlOf('https://pay.example.com/lnurlp/alice');
    expect(parseLightning(`lightning:${code.toUpperCase()}`)).toEqual({
      type: 'lnurl',
      lnurl: code,
      url: 'https://pay.example.com/lnurlp/alice',
    });
  });
});

describe('lightningAddressUrl', () => {
  it.each<[string, string | null]>([
    ['a b@example.com', 'https://example.com/.well-known/lnurlp/a%20b'],
    ['me@x@example.com', 'https://example.com/.well-known/lnurlp/me%40x'],
    ['me@ Example.com ', 'https://example.com/.well-known/lnurlp/me'],
    ['me@example.com:123456', null],
    ['me@example', null],
    ['me@0x7f.0.0.1', null],
    ['me@169.254.1.1', null],
    ['me@100.64.0.1', null],
    ['me@8.8.8.8', 'https://8.8.8.8/.well-known/lnurlp/me'],
  ])('%s → %s', (address, url) => {
    expect(lightningAddressUrl(address)).toBe(url);
  });
});

describe('decodeLnurl', () => {
  const good = lnurlOf('https://pay.example.com/x?y=1');
  it.each<[string, string | null]>([
    [good, 'https://pay.example.com/x?y=1'],
    [good.toUpperCase(), 'https://pay.example.com/x?y=1'],
    [good.slice(0, 10) + good.slice(10).toUpperCase(), null], // mixed case
    [good.slice(0, -1) + (good.endsWith('q') ? 'p' : 'q'), null], // checksum
    [lnurlOf('http://pay.example.com/x'), null],
    [lnurlOf('https://192.168.0.1/x'), null],
    [lnurlOf('https://router.local/x'), null],
    [bech32.encode('lnurx', bech32.toWords(new TextEncoder().encode('https://a.example/')), false), null],
    ['lnurl1qqqqqb', null],
  ])('%s', (code, url) => {
    expect(decodeLnurl(code)).toBe(url);
  });

  it('refuses bech32m', async () => {
    const { bech32m } = await import('@scure/base');
    const code = bech32m.encode('lnurl', bech32m.toWords(new TextEncoder().encode('https://pay.example.com/')), false);
    expect(decodeLnurl(code)).toBeNull();
  });

  it('refuses leftover padding bits', () => {
    // 23 bytes make 37 words; one more word leaves 6 bits over.
    const words = bech32.toWords(new TextEncoder().encode('https://pay.example.co/'));
    expect(decodeLnurl(bech32.encode('lnurl', words, false))).toBe('https://pay.example.co/');
    expect(decodeLnurl(bech32.encode('lnurl', [...words, 0], false))).toBeNull();
    // 24 bytes and one more word: a whole NUL byte, refused as a control character.
    const words24 = bech32.toWords(new TextEncoder().encode('https://pay.example.com/'));
    expect(decodeLnurl(bech32.encode('lnurl', [...words24, 0], false))).toBeNull();
  });
});

describe('labels, QR addresses and profile pay addresses', () => {
  it.each([
    [parseLightning('alice@example.com')!, 'alice@example.com'],
    [parseLightning(lnurlOf('https://pay.example.com/a'))!, 'pay.example.com'],
    [parseLightning('lnbc1' + DATA)!, 'Invoice (amount not set)'],
    [parseLightning('lnbc10u1' + DATA)!, `Invoice for ${(1000).toLocaleString()} sats`],
  ])('%o', (parsed, label) => {
    expect(lightningLabel(parsed)).toBe(label);
  });

  it('invoiceUri gives invoices only', () => {
    expect(invoiceUri('lnbc10u1' + DATA)).toBe('lightning:lnbc10u1' + DATA);
    expect(invoiceUri('LNBC10U1' + DATA.toUpperCase(), true)).toBe('LIGHTNING:LNBC10U1' + DATA.toUpperCase());
    expect(invoiceUri('alice@example.com')).toBeNull();
  });

  it.each<[Record<string, unknown>, string | null]>([
    [{ lud16: ' alice@example.com ' }, 'https://example.com/.well-known/lnurlp/alice'],
    [{ lud16: 'alice@router.local', lud06: lnurlOf('https://pay.example.com/b') }, 'https://pay.example.com/b'],
    [{ lud16: '', lud06: 'bob@example.org' }, 'https://example.org/.well-known/lnurlp/bob'],
    [{ lud16: 42 }, null],
    [{}, null],
  ])('profilePayUrl %o', (meta, url) => {
    expect(profilePayUrl(meta)).toBe(url);
  });
});

describe('receipt helpers', () => {
  const request = (tags: string[][], content = ' thanks! ') => JSON.stringify({ kind: 9734, content, tags, pubkey: 'a'.repeat(64) });
  it.each<[string, string[][], number | undefined, string | undefined]>([
    ['bolt11 wins', [['bolt11', 'lnbc10u1' + DATA], ['amount', '5000'], ['description', request([['amount', '7000']])]], 1_000, 'thanks!'],
    ['amount tag next', [['bolt11', 'lnbc1' + DATA], ['amount', '5999'], ['description', request([])]], 5, 'thanks!'],
    ['request amount last', [['description', request([['amount', '7000']], '  ')]], 7, undefined],
    ['zero amount is none', [['amount', '0']], undefined, undefined],
    ['junk description', [['description', '{nope'], ['amount', 'x']], undefined, undefined],
    ['wrong kind request', [['description', JSON.stringify({ kind: 1, content: 'hi', tags: [['amount', '9000']] })]], undefined, undefined],
  ])('%s', (_name, tags, sats, comment) => {
    expect(receiptAmountSats({ tags })).toBe(sats);
    expect(zapCommentOf({ tags })).toBe(comment);
  });

  it('zapRequestOf answers the parsed request', () => {
    expect(zapRequestOf({ tags: [['description', request([['p', 'b'.repeat(64)]])]] })?.tags).toEqual([['p', 'b'.repeat(64)]]);
  });
});
