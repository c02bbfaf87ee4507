// @vitest-environment jsdom
// The page key store, the signers built from logins, and the start-up migration.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { generateSecretKey, getPublicKey, nip19 } from 'nostr-tools';
import { keyStoreGet, keyStorePut, keyStoreNames } from '../../src/storage';
import { clearKeys, readKey, resetKeyMemory, storeKey, type EncryptedEntry } from '../../src/auth/keyStore';
import { NO_KEY_MATERIAL, USER_CACHE_LIMIT, clearUserCache, userFor, usersFor } from '../../src/auth/signers';
import { readLogins, writeLogins } from '../../src/auth/loginList';
import { dismissNotices, migrationNotices, runStartupKeyMigration, type MigrationEnv } from '../../src/auth/migration';
import type { StoredLogin } from '../../src/auth/types';

function account() {
  const sk = generateSecretKey();
  return { pubkey: getPublicKey(sk), nsec: nip19.nsecEncode(sk) };
}

beforeEach(async () => {
  resetKeyMemory();
  clearUserCache();
  await clearKeys();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('page key store', () => {
  it('keeps keys encrypted under a non-extractable key with a fresh IV per write, and reads them back after the memory is gone', async () => {
    const a = account();
    expect(await storeKey(a.pubkey, a.nsec)).toBe(true);
    const first = (await keyStoreGet(a.pubkey)) as EncryptedEntry;
    expect(await storeKey(a.pubkey, a.nsec)).toBe(true);
    const second = (await keyStoreGet(a.pubkey)) as EncryptedEntry;
    expect(first.key.extractable).toBe(false);
    expect(first.key.usages.sort()).toEqual(['decrypt', 'encrypt']);
    expect(first.iv).toHaveLength(12);
    expect(Buffer.from(second.iv).equals(Buffer.from(first.iv))).toBe(false);
    expect(new TextDecoder().decode(second.ciphertext)).not.toContain('nsec1');
    resetKeyMemory();
    expect(await readKey(a.pubkey)).toBe(a.nsec);
    expect(await readKey('absent')).toBeNull();
  });

  it('an entry that cannot be decrypted reads as null and its signer asks for a new login', async () => {
    const a = account();
    await storeKey(a.pubkey, a.nsec);
    const entry = (await keyStoreGet(a.pubkey)) as EncryptedEntry;
    await keyStorePut(a.pubkey, { ...entry, iv: new Uint8Array(12) });
    resetKeyMemory();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await readKey(a.pubkey)).toBeNull();
    expect(String(errors.mock.calls[0]?.[0])).toBe(
      `[keystore] Failed to decrypt nsec for ${a.pubkey.slice(0, 8)}… — account will require re-login:`,
    );
    const user = userFor({ id: `nsec:${a.pubkey}`, type: 'nsec', pubkey: a.pubkey, createdAt: '', data: { nsec: '' } });
    await expect(user.signer.signEvent({ kind: 1, content: '', tags: [], created_at: 0 })).rejects.toThrow(NO_KEY_MATERIAL);
    // A later call tries again: once the key is back it signs.
    await storeKey(a.pubkey, a.nsec);
    const signed = await user.signer.signEvent({ kind: 1, content: 'x', tags: [], created_at: 1 });
    expect(signed.pubkey).toBe(a.pubkey);
  });
});

describe('users from logins', () => {
  const login = (type: string, pubkey: string, data: unknown = { nsec: '' }): StoredLogin => ({
    id: `${type}:${pubkey}`,
    type,
    pubkey,
    createdAt: '',
    data,
  });

  it('skips a login of an unknown type and keeps the others', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const a = account();
    const users = usersFor([login('nsec', a.pubkey, { nsec: a.nsec }), login('pigeon', a.pubkey)]);
    expect(users.map((u) => u.method)).toEqual(['nsec']);
    expect(warn.mock.calls[0]?.[0]).toBe('Skipped invalid login');
    expect(warn.mock.calls[0]?.join(' ')).toContain('Unsupported login type: pigeon');
  });

  it('keeps at most 32 users: the 33rd drops the oldest, which is then built anew', () => {
    const logins = Array.from({ length: USER_CACHE_LIMIT + 1 }, () => login('extension', account().pubkey, null));
    const first = userFor(logins[0]!);
    for (const l of logins.slice(1, USER_CACHE_LIMIT)) userFor(l);
    expect(userFor(logins[0]!)).toBe(first);
    const kept = userFor(logins[1]!);
    userFor(logins[USER_CACHE_LIMIT]!); // the 33rd: the oldest entry leaves
    const rebuilt = userFor(logins[0]!);
    expect(rebuilt).not.toBe(first);
    expect(rebuilt.pubkey).toBe(first.pubkey);
    expect(userFor(logins[USER_CACHE_LIMIT]!)).toBe(userFor(logins[USER_CACHE_LIMIT]!));
    expect(kept.pubkey).toBe(logins[1]!.pubkey);
  });
});

describe('start-up key migration (browser)', () => {
  const env = (): MigrationEnv => ({ local: localStorage, keyNames: keyStoreNames, dropStoredLoginCopy: vi.fn(async () => {}) });
  const nsecLogin = (a: { pubkey: string; nsec: string }, inline: boolean): StoredLogin => ({
    id: `nsec:${a.pubkey}`,
    type: 'nsec',
    pubkey: a.pubkey,
    createdAt: '',
    data: { nsec: inline ? a.nsec : '' },
  });

  it('first run: "nsec" logins leave the list, their keys wait on the notice at every start until dismissed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const a = account();
    const b = account();
    await storeKey(b.pubkey, b.nsec); // an older version kept this one in the key store
    resetKeyMemory();
    const bunker: StoredLogin = {
      id: 'bunker:' + 'c'.repeat(64),
      type: 'bunker',
      pubkey: 'c'.repeat(64),
      createdAt: '',
      data: { bunkerPubkey: 'd'.repeat(64), clientNsec: account().nsec, relays: ['wss://r.example'] },
    };
    writeLogins([nsecLogin(a, true), nsecLogin(b, false), bunker]);
    const warnings: string[] = [];
    window.addEventListener('sorvaline:keystore-warning', (e) => warnings.push((e as CustomEvent<string>).detail));

    await runStartupKeyMigration(env());
    expect(readLogins().map((l) => l.type)).toEqual(['bunker']);
    expect((readLogins()[0]!.data as { clientNsec: string }).clientNsec).toBe('');
    expect(localStorage.getItem('sorvaline:signer-only-migrated')).toBe('1');
    expect(new Set(migrationNotices().map((n) => n.nsec))).toEqual(new Set([a.nsec, b.nsec]));
    expect(JSON.stringify(localStorage)).not.toContain('nsec1');
    expect(await keyStoreNames()).not.toContain(b.pubkey);
    expect(warnings).toHaveLength(1);

    // Second start: nothing changes, the notice is back.
    resetKeyMemory();
    const before = localStorage.getItem('sorvaline:login');
    await runStartupKeyMigration(env());
    expect(localStorage.getItem('sorvaline:login')).toBe(before);
    expect(migrationNotices()).toHaveLength(2);

    await dismissNotices();
    await runStartupKeyMigration(env());
    expect(migrationNotices()).toHaveLength(0);
  });

  it('later runs move a key left in a record into the key store', async () => {
    localStorage.setItem('sorvaline:signer-only-migrated', '1');
    const a = account();
    writeLogins([nsecLogin(a, true)]);
    await runStartupKeyMigration(env());
    expect(readLogins()).toHaveLength(1);
    expect((readLogins()[0]!.data as { nsec: string }).nsec).toBe('');
    resetKeyMemory();
    expect(await readKey(a.pubkey)).toBe(a.nsec);
  });

  it('a key that cannot be stored stays where it was and is tried again next start', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const a = account();
    writeLogins([nsecLogin(a, true)]);
    const subtle = globalThis.crypto.subtle;
    const gen = vi.spyOn(subtle, 'generateKey').mockRejectedValue(new Error('no crypto'));
    await runStartupKeyMigration(env());
    expect(readLogins()).toHaveLength(1);
    expect(localStorage.getItem('sorvaline:signer-only-migrated')).toBeNull();
    gen.mockRestore();
    await runStartupKeyMigration(env());
    expect(readLogins()).toHaveLength(0);
    expect(migrationNotices().map((n) => n.nsec)).toEqual([a.nsec]);
  });
});
