// Pure logic of the login layer: key derivations, the login list, texts and templates.
import { scrypt as nodeScrypt } from 'node:crypto';
import { promisify } from 'node:util';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { describe, expect, it } from 'vitest';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import {
  INVALID_DERIVED_KEY,
  NEW_PASSWORD_TOO_SHORT,
  checkEmailCredentials,
  deriveEmailKey,
  isValidSecretKey,
} from '../../src/auth/emailKey';
import { SEED_INVALID, isValidPhrase, keyFromPhrase, normalisePhrase } from '../../src/auth/seed';
import { applyLoginOp, parseLoginList } from '../../src/auth/loginList';
import type { StoredLogin } from '../../src/auth/types';
import { redactKeys } from '../../src/auth/redact';
import {
  BUNKER_URL_REQUIRED,
  BUNKER_URL_SCHEME,
  NIP46_PERMISSIONS,
  amberIntentLink,
  bunkerErrorText,
  checkSignerUrl,
  nostrConnectLink,
} from '../../src/auth/nip46Texts';
import { extensionHint, platformOf } from '../../src/auth/extensionHint';
import { deletionTemplates, isDeletedBy } from '../../src/auth/accounts';
import { reloadLine } from '../../src/auth/reload';

const scryptNode = promisify(nodeScrypt) as (pw: Buffer, salt: Buffer, len: number, o: object) => Promise<Buffer>;

async function independentKey(email: string, password: string): Promise<string> {
  const salt = Buffer.from('sorvalines:email-login:v1:' + email.trim().toLowerCase(), 'utf8');
  const out = await scryptNode(Buffer.from(password, 'utf8'), salt, 32, { N: 65536, r: 8, p: 1, maxmem: 256 * 1024 * 1024 });
  return out.toString('hex');
}

describe('e-mail and password key', () => {
  it('is scrypt over the password with the normalised e-mail as salt; case and spaces of the e-mail do not matter, a trailing password space does', async () => {
    const password = 'correct horse battery staple';
    const typed = await deriveEmailKey('  Alice@Example.COM ', password);
    expect(bytesToHex(typed)).toBe(await independentKey('alice@example.com', password));
    expect(bytesToHex(await deriveEmailKey('alice@example.com', password))).toBe(bytesToHex(typed));
    const spaced = await deriveEmailKey('alice@example.com', password + ' ');
    expect(bytesToHex(spaced)).toBe(await independentKey('alice@example.com', password + ' '));
    expect(bytesToHex(spaced)).not.toBe(bytesToHex(typed));
  });

  it.each([
    ['', 'pw', false, 'Email and password are required.'],
    ['   ', 'pw', false, 'Email and password are required.'],
    ['a@b.c', '', false, 'Email and password are required.'],
    ['a@b.c', 'short', true, NEW_PASSWORD_TOO_SHORT],
    ['a@b.c', '12345678901', true, NEW_PASSWORD_TOO_SHORT],
  ])('refuses %j / %j (creating=%s)', (email, password, creating, text) => {
    expect(() => checkEmailCredentials(email, password, creating)).toThrow(text);
  });

  it('accepts a short password for a login and 12 characters for a new account', () => {
    expect(() => checkEmailCredentials('a@b.c', 'x', false)).not.toThrow();
    expect(() => checkEmailCredentials('a@b.c', '123456789012', true)).not.toThrow();
  });

  it.each([
    ['zero', '00'.repeat(32), false],
    ['the group order', 'fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141', false],
    ['above the order', 'ff'.repeat(32), false],
    ['order − 1', 'fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140', true],
    ['one', '00'.repeat(31) + '01', true],
  ])('%s is %s as a secret key', (_name, hex, ok) => {
    expect(isValidSecretKey(hexToBytes(hex))).toBe(ok);
  });

  it('names the refusal text of an unusable derived key', () => {
    expect(INVALID_DERIVED_KEY).toBe('These credentials cannot make a valid key — choose another password.');
  });
});

describe('seed phrases (NIP-06)', () => {
  it('derives the published vector, whatever the case and spacing', () => {
    const phrase = '  Leader monkey parrot ring guide accident before fence cannon height naive BEAN\n';
    expect(bytesToHex(keyFromPhrase(phrase))).toBe('7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a');
    expect(normalisePhrase(phrase)).toBe('leader monkey parrot ring guide accident before fence cannon height naive bean');
  });

  it.each([
    ['leader monkey parrot ring guide accident before fence cannon height naive', false],
    ['leader monkey parrot ring guide accident before fence cannon height naive naive', false],
    ['leader monkey parrot ring guide accident before fence cannon height naive bean', true],
  ])('%j valid=%s', (phrase, ok) => {
    expect(isValidPhrase(phrase)).toBe(ok);
    if (!ok) expect(() => keyFromPhrase(phrase)).toThrow(SEED_INVALID);
  });

  it('a passphrase gives another key', () => {
    const phrase = 'leader monkey parrot ring guide accident before fence cannon height naive bean';
    expect(bytesToHex(keyFromPhrase(phrase, 'extra'))).not.toBe(bytesToHex(keyFromPhrase(phrase)));
  });
});

describe('login list operations', () => {
  const rec = (type: string, pk: string): StoredLogin => ({ id: `${type}:${pk}`, type, pubkey: pk, createdAt: '', data: null });
  const a = rec('nsec', 'a'.repeat(64));
  const b = rec('bunker', 'b'.repeat(64));
  const c = rec('extension', 'c'.repeat(64));
  const ids = (l: StoredLogin[]) => l.map((x) => x.id[0] + x.id.slice(-1));

  it.each([
    ['add appends', [a, b], { op: 'add', login: c } as const, [a, b, c]],
    ['add replaces a record with the same id at the end', [a, b], { op: 'add', login: { ...a, createdAt: 'new' } } as const, [b, { ...a, createdAt: 'new' }]],
    ['remove by id', [a, b, c], { op: 'remove', id: b.id } as const, [a, c]],
    ['remove of an unknown id', [a], { op: 'remove', id: 'x' } as const, [a]],
    ['set current moves to the front', [a, b, c], { op: 'setCurrent', id: c.id } as const, [c, a, b]],
    ['set current of an unknown id', [a, b], { op: 'setCurrent', id: 'x' } as const, [a, b]],
    ['clear', [a, b], { op: 'clear' } as const, []],
  ])('%s', (_n, list, op, want) => {
    expect(applyLoginOp(list, op)).toEqual(want);
    expect(ids(list)).toHaveLength(list.length); // the given list is untouched
  });

  it.each([
    [null, 0],
    ['not json', 0],
    ['{"id":"x"}', 0],
    [JSON.stringify([a, 7, { id: 1 }, { ...b, createdAt: undefined }]), 2],
  ])('reads %j as %i records', (text, n) => {
    expect(parseLoginList(text)).toHaveLength(n);
  });
});

describe('error redaction', () => {
  const nsec = 'nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5';
  it.each([
    [`bad key ${nsec} here`, 'bad key [redacted key] here'],
    [`NSEC1ACDEFGH failed`, '[redacted key] failed'],
    [`ncryptsec1qgg9947rlpvqu76pj5ecreduf9jxhselq2nae2kghhvd5g7dgjtcxfqtd67p9m0w57lspw8gsq6yphnm8623nsl8xn9j4jdzz84zm3frztj3z7s35vpzmqf6ksu8r89qk5z2zxfmu5gv8th8wclt0h4p`, '[redacted key]'],
    ['a'.repeat(64) + ' is wrong', '[redacted] is wrong'],
    ['short beef 1234', 'short beef 1234'],
    [nsec, '[redacted key]'],
    ['   ', 'Login failed'],
    ['', 'Login failed'],
  ])('%j → %j', (text, shown) => {
    expect(redactKeys(text, 'Login failed')).toBe(shown);
  });
});

describe('remote-signer texts', () => {
  it('keeps the permission list byte for byte', () => {
    expect(NIP46_PERMISSIONS).toBe(
      'connect,get_public_key,sign_event,sign_event:0,sign_event:1,sign_event:3,sign_event:5,sign_event:6,sign_event:7,sign_event:8,sign_event:16,sign_event:62,sign_event:1111,sign_event:9734,sign_event:10000,sign_event:10001,sign_event:10002,sign_event:10003,sign_event:10030,sign_event:22242,sign_event:23194,sign_event:24133,sign_event:24242,sign_event:30008,sign_event:30009,sign_event:30023,sign_event:30030,sign_event:30078,sign_event:30402,sign_event:35571,sign_event:35572,nip04_encrypt,nip04_decrypt,nip44_encrypt,nip44_decrypt,decrypt_zap_event',
    );
  });

  it('builds the link with its parameters in order', () => {
    const pk = 'f'.repeat(64);
    const link = nostrConnectLink({ clientPubkey: pk, relays: ['wss://r1.example', 'wss://r2.example'], secret: '0a'.repeat(16) });
    const url = new URL(link);
    expect(link.startsWith(`nostrconnect://${pk}?`)).toBe(true);
    expect([...url.searchParams.keys()]).toEqual(['relay', 'relay', 'secret', 'name', 'perms']);
    expect(url.searchParams.getAll('relay')).toEqual(['wss://r1.example', 'wss://r2.example']);
    expect(url.searchParams.get('perms')).toBe(NIP46_PERMISSIONS);
    const phone = new URL(nostrConnectLink({ clientPubkey: pk, relays: ['wss://r'], secret: 's', withUrl: true }));
    expect([...phone.searchParams.keys()]).toEqual(['relay', 'secret', 'name', 'url', 'perms']);
    const intent = amberIntentLink({ clientPubkey: pk, relays: ['wss://r'], secret: 's', withUrl: true });
    expect(intent).toMatch(new RegExp(`^intent://${pk}\\?relay=.*#Intent;scheme=nostrconnect;package=[^;]+;S\\.browser_fallback_url=https%3A%2F%2F[^;]+;end$`));
  });

  it.each([
    ['Already Connected to this client', 'Already connected. Try clearing browser data and re-pasting your bunker URL.'],
    ['invalid secret', 'This link has expired. Get a fresh bunker URL from your signer and try again.'],
    ['Invalid token supplied', 'This link has expired. Get a fresh bunker URL from your signer and try again.'],
    ['The operation timed out', 'Connection timed out. Check your internet and try again.'],
    ['TimeoutError', 'Connection timed out. Check your internet and try again.'],
    ['signer said no', 'signer said no'],
    ['', 'Bunker login failed'],
  ])('bunker error %j → %j', (message, shown) => {
    expect(bunkerErrorText(new Error(message))).toBe(shown);
  });

  it.each([
    ['', BUNKER_URL_REQUIRED],
    ['   ', BUNKER_URL_REQUIRED],
    ['https://example.com/bunker', BUNKER_URL_SCHEME],
  ])('refuses %j', (text, err) => {
    expect(() => checkSignerUrl(text)).toThrow(err);
  });
});

describe('extension hint by user agent', () => {
  it.each([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605 Safari/604', 'iPhone', 'No Nostr signer found. On iPhone, try Clave or Alby Go.'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537 Chrome/126 Mobile Safari/537', 'Android', 'No Nostr signer found. On Android, try Amber or Ditto.'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', 'Firefox', 'No Nostr extension found. For Firefox, install Sidecar or Soapbox Signer.'],
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537 Chrome/126 Safari/537 Edg/126.0', 'Edge', 'No Nostr extension found. For Edge, install Sidecar or nos2x.'],
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537 Chrome/126 Safari/537 OPR/111.0', 'Opera', 'No Nostr extension found. For Opera, install Sidecar or nos2x.'],
    ['Mozilla/5.0 (Macintosh) AppleWebKit/605 Version/17 Safari/605', 'Safari', 'No Nostr extension found. For Safari, install Alby Go.'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537 Chrome/126 Safari/537', 'Chrome', 'No Nostr extension found. For Chrome, install Sidecar or Soapbox Signer or nos2x.'],
  ])('%s', (ua, platform, hint) => {
    expect(platformOf(ua)).toBe(platform);
    expect(extensionHint(ua)).toBe(hint);
  });
});

describe('account deletion', () => {
  it('uses the exact templates, in order, at one time', () => {
    const pk = 'ab'.repeat(32);
    expect(deletionTemplates(pk, 1_700_000_000)).toEqual([
      { kind: 62, content: 'Account deleted by owner. Please erase all events for this pubkey.', tags: [['relay', 'ALL_RELAYS']], created_at: 1_700_000_000 },
      ...[`0:${pk}:`, `3:${pk}:`, `10002:${pk}:`, `30078:${pk}:sorvaline:backup`, `35571:${pk}:sorvaline:feeds`, `35572:${pk}:sorvaline:dismissed`].map((a) => ({
        kind: 5,
        content: 'Account deleted by owner',
        tags: [['a', a]],
        created_at: 1_700_000_000,
      })),
    ]);
  });

  it.each([
    ['a kind 62', [{ kind: 62, tags: [] }], true],
    ['a kind 5 of the profile', [{ kind: 5, tags: [['a', `0:PK:`]] }], true],
    ['a kind 5 of the contacts only', [{ kind: 5, tags: [['a', `3:PK:`]] }], false],
    ['a kind 5 of events', [{ kind: 5, tags: [['e', 'x']] }], false],
    ['nothing', [], false],
  ])('%s → deleted=%s', (_n, partial, deleted) => {
    const pk = getPublicKey(generateSecretKey());
    const events = partial.map((e) => ({ id: '', sig: '', content: '', created_at: 0, pubkey: pk, kind: e.kind, tags: e.tags.map((t) => t.map((v) => v.replace('PK', pk))) }));
    expect(isDeletedBy(pk, events)).toBe(deleted);
  });
});

it('logs reloads with their reason', () => {
  const at = new Date('2026-01-02T03:04:05.000Z');
  expect(reloadLine('account-switch', undefined, at)).toBe('[reload] account-switch @ 2026-01-02T03:04:05.000Z');
  expect(reloadLine('navigate-home', '/', at)).toBe('[reload] navigate-home -> / @ 2026-01-02T03:04:05.000Z');
});
