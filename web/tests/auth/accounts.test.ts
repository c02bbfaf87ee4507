// @vitest-environment jsdom
// Switching, the ownership check, logout, the wipe and deletion, with the desktop bridge stood in.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { NostrEvent } from '@nostrify/types';
import { memoryStore } from './memoryStore';
import { registerHostActions } from '../../src/ui/hostActions';

const bridge = vi.hoisted(() => ({
  isVessa: false,
  keychainDelete: [] as string[],
  failDelete: new Set<string>(),
  clearLogFails: false,
  invoked: [] as string[],
}));
vi.mock('../../src/bridge', async (orig) => ({
  ...(await orig<typeof import('../../src/bridge')>()),
  get isVessa() {
    return bridge.isVessa;
  },
  vessaKeychainDelete: async (key: string) => {
    bridge.keychainDelete.push(key);
    return !bridge.failDelete.has(key);
  },
  vessaInvoke: async (cmd: string) => {
    bridge.invoked.push(cmd);
    if (cmd === 'clear_log' && bridge.clearLogFails) throw new Error('no');
    return null;
  },
}));

const accounts = await import('../../src/auth/accounts');
const { readLogins, writeLogins } = await import('../../src/auth/loginList');
const { storeKey, readKey, resetKeyMemory } = await import('../../src/auth/keyStore');

const pk = (c: string) => c.repeat(64);
const A = pk('a');
const B = pk('b');
const login = (p: string, type = 'nsec') => ({ id: `${type}:${p}`, type, pubkey: p, createdAt: '', data: type === 'nsec' ? { nsec: '' } : null });

function env(store = memoryStore()) {
  return {
    store,
    local: localStorage,
    session: sessionStorage,
    reload: vi.fn(),
    sleep: vi.fn(async () => {}),
    now: () => 1_000_000,
  };
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetKeyMemory();
  Object.assign(bridge, { isVessa: false, keychainDelete: [], failDelete: new Set(), clearLogFails: false, invoked: [] });
  registerHostActions({ stopBackupWork: async () => {}, clearMemoryCaches: () => {}, forgetAnonIdentity: () => {}, hasUnsavedSettings: () => false });
});

describe('switching', () => {
  it('runs its steps in order and reloads once the list names the target first', async () => {
    const steps: string[] = [];
    writeLogins([login(A), login(B)]);
    const e = env(memoryStore({ 'sorvaline:active-user-pubkey': A, 'sorvaline:compose-draft': 'A-boards', [`user:${B}:sorvaline:compose-draft`]: 'B-boards' }));
    sessionStorage.setItem('sorvaline:open-thread', 'x');
    sessionStorage.setItem('sorvaline:isolation-switched', A);
    window.addEventListener('sorvaline:switching-account', (ev) => steps.push(`event ${(ev as CustomEvent<{ pubkey: string }>).detail.pubkey[0]}`), { once: true });
    registerHostActions({ stopBackupWork: async (ms) => void steps.push(`backup ${ms}`) });
    e.reload.mockImplementation((reason: string) => steps.push(`reload ${reason} first=${readLogins()[0]?.pubkey[0]}`));
    expect(await accounts.setLogin(`nsec:${B}`, e)).toBe(true);
    expect(steps).toEqual(['event b', 'backup 1500', 'reload account-switch first=b']);
    expect(e.store.getSync('sorvaline:active-user-pubkey')).toBe(B);
    expect(e.store.getSync('sorvaline:compose-draft')).toBe('B-boards');
    expect(e.store.getSync(`user:${A}:sorvaline:compose-draft`)).toBe('A-boards');
    expect(sessionStorage.getItem('sorvaline:open-thread')).toBeNull();
    expect(sessionStorage.getItem('sorvaline:isolation-switched')).toBe(A);
  });

  it('choosing the account that already owns the storage only reorders the list', async () => {
    writeLogins([login(B), login(A)]);
    const e = env(memoryStore({ 'sorvaline:active-user-pubkey': A }));
    expect(await accounts.setLogin(`nsec:${A}`, e)).toBe(false);
    expect(readLogins()[0]?.pubkey).toBe(A);
    expect(e.reload).not.toHaveBeenCalled();
  });
});

describe('ownership check', () => {
  it.each([
    ['owner is the account', A, 1, null, 'same', null],
    ['no owner, one login', null, 1, null, 'adopted', null],
    ['no owner, several logins', null, 2, null, 'reloaded', 'account-isolation (multi-login switch)'],
    ['another owner', B, 2, null, 'reloaded', 'account-isolation (pubkey mismatch)'],
    ['another owner, already switched this session', B, 2, A, 'already-switched', null],
  ])('%s', async (_n, owner, count, switched, outcome, reason) => {
    const store = memoryStore(owner ? { 'sorvaline:active-user-pubkey': owner } : {});
    store.setSync(`sorvaline:expunge-at:${A}`, '5');
    if (switched) sessionStorage.setItem('sorvaline:isolation-switched', switched);
    sessionStorage.setItem('sorvaline:open-thread', 't');
    const e = env(store);
    expect(await accounts.checkOwnership(A, count, e)).toBe(outcome);
    if (reason) expect(e.reload).toHaveBeenCalledWith(reason);
    else expect(e.reload).not.toHaveBeenCalled();
    if (outcome === 'adopted' || outcome === 'reloaded') {
      expect(store.getSync('sorvaline:active-user-pubkey')).toBe(A);
      expect(store.getSync(`sorvaline:expunge-at:${A}`)).toBeNull();
    }
    if (outcome === 'reloaded') {
      expect(sessionStorage.getItem('sorvaline:isolation-switched')).toBe(A);
      expect(sessionStorage.getItem('sorvaline:open-thread')).toBe(owner ? 't' : null);
    }
  });
});

describe('logout', () => {
  it('parks the only account for 48 hours, drops its browser key and login, and honours the anonymous-identity setting', async () => {
    writeLogins([login(A)]);
    await storeKey(A, 'nsec1secret');
    const forget = vi.fn();
    registerHostActions({ forgetAnonIdentity: forget });
    const e = env(memoryStore({ 'sorvaline:active-user-pubkey': A, 'sorvaline:compose-draft': 'mine', 'sorvaline:anon-retain': 'false' }));
    const { remaining } = await accounts.logoutAccount(A, e);
    expect(remaining).toEqual([]);
    expect(readLogins()).toEqual([]);
    expect(e.store.getSync(`user:${A}:sorvaline:compose-draft`)).toBe('mine');
    expect(e.store.getSync(`sorvaline:expunge-at:${A}`)).toBe(String(1_000_000 + 172_800_000));
    expect(await readKey(A)).toBeNull();
    expect(forget).toHaveBeenCalledOnce();
  });

  it('with two accounts switches to the other and reloads', async () => {
    writeLogins([login(A), login(B)]);
    const e = env(memoryStore({ 'sorvaline:active-user-pubkey': A }));
    const lines: string[] = [];
    await accounts.runLogout(A, (l) => lines.push(l), e);
    expect(lines).toEqual([
      'Preparing logout...',
      'No unsaved changes — skipping backup.',
      'Logging out active account...',
      'Switching to next account...',
    ]);
    expect(readLogins().map((l) => l.pubkey)).toEqual([B]);
    expect(e.store.getSync('sorvaline:active-user-pubkey')).toBe(B);
    expect(e.reload).toHaveBeenLastCalledWith('logout-or-switch');
  });

  it('reports a failed save before logout with the time of the last backup (stored in seconds)', async () => {
    writeLogins([login(A), login(B)]);
    const e = { ...env(memoryStore({ 'sorvaline:active-user-pubkey': A })), now: () => 1_700_000_000_000 };
    registerHostActions({
      hasUnsavedSettings: () => true,
      saveBackup: async () => ({ status: 'no-blossom', lastSavedAt: 1_700_000_000 - 600 }),
    });
    const lines: string[] = [];
    await accounts.runLogout(A, (l) => lines.push(l), e);
    expect(lines.slice(0, 4)).toEqual([
      'Preparing logout...',
      'Unsaved changes detected. Saving backup...',
      'Could not reach any Blossom server. Last saved 10m ago.',
      'Continuing with logout...',
    ]);
  });

  it('on the desktop keeps the keychain entry', async () => {
    bridge.isVessa = true;
    writeLogins([login(A)]);
    await accounts.logoutAccount(A, env(memoryStore({ 'sorvaline:active-user-pubkey': A })));
    expect(bridge.keychainDelete).toEqual([]);
  });
});

describe('wipe', () => {
  it('on the desktop removes the keychain entries of logged-in and parked accounts, clears the log, keeps the proxy templates, and says when a step failed', async () => {
    bridge.isVessa = true;
    const C = pk('c');
    writeLogins([login(A), login(B, 'bunker')]);
    const store = memoryStore({ [`user:${C}:sorvaline:compose-draft`]: 'x' });
    localStorage.setItem('sorvaline:image-proxy-template', 'https://img.example/{url}');
    localStorage.setItem('sorvaline:title-proxy-template', 'https://title.example/{url}');
    localStorage.setItem('other', 'gone');
    bridge.failDelete.add(`nsec:${B}`);
    bridge.clearLogFails = true;
    const lines: string[] = [];
    const result = await accounts.nuclearWipe((l) => lines.push(l), env(store));
    expect(new Set(bridge.keychainDelete)).toEqual(new Set([`nsec:${A}`, `nsec:${B}`, `nsec:${C}`]));
    expect(bridge.invoked).toContain('clear_log');
    expect(result).toEqual({ ok: false, failed: ['1 keychain entry', 'the debug log'] });
    expect(lines).not.toContain('All local data wiped.');
    expect(lines.slice(0, 3)).toEqual(['Removing login credentials...', 'Clearing localStorage...', 'Clearing sessionStorage...']);
    expect(lines).toContain('Final cleanup sweep...');
    expect(readLogins()).toEqual([]);
    expect(localStorage.getItem('other')).toBeNull();
    expect(localStorage.getItem('sorvaline:image-proxy-template')).toBe('https://img.example/{url}');
    expect(localStorage.getItem('sorvaline:title-proxy-template')).toBe('https://title.example/{url}');
    expect(accounts.takeWipeFailure()).toContain('1 keychain entry, the debug log');
  });

  it('ends with "All local data wiped." when every step succeeded', async () => {
    bridge.isVessa = true;
    writeLogins([login(A)]);
    const lines: string[] = [];
    const result = await accounts.nuclearWipe((l) => lines.push(l), env());
    expect(result.ok).toBe(true);
    expect(lines.at(-1)).toBe('All local data wiped.');
    expect(accounts.takeWipeFailure()).toBeNull();
  });
});

describe('deletion', () => {
  const sk = generateSecretKey();
  const me = getPublicKey(sk);
  const signer = (refuse62: unknown, as = sk) => ({
    getPublicKey: async () => me,
    signEvent: async (t: { kind: number; content: string; tags: string[][]; created_at: number }) => {
      if (refuse62 !== null && t.kind === 62) throw refuse62;
      return finalizeEvent(t, as) as NostrEvent;
    },
  });

  it.each([
    ['a native cancel (a plain string)', 'Signing cancelled by the user'],
    ['a remote signer\'s time-out', new Error('timed out')],
    ['an extension\'s rejection', new Error('User rejected')],
  ])('%s of the kind-62 signing ends it with that text: nothing more is signed or published', async (_case, refusal) => {
    const publish = vi.fn(async () => {});
    const s = signer(refusal);
    const sign = vi.spyOn(s, 'signEvent');
    await expect(accounts.sendDeletionRequests(me, s, publish)).rejects.toThrow(refusal instanceof Error ? refusal.message : refusal);
    expect(sign).toHaveBeenCalledTimes(1);
    expect(publish).not.toHaveBeenCalled();
  });

  it('a signer that signs as another account is refused before anything is published', async () => {
    const publish = vi.fn(async () => {});
    await expect(accounts.sendDeletionRequests(me, signer(null, generateSecretKey()), publish)).rejects.toThrow(/different account than this session/);
    expect(publish).not.toHaveBeenCalled();
  });

  it('publishes the request and the six deletions, counting what reached a relay', async () => {
    const kinds: number[] = [];
    const publish = vi.fn(async (e: NostrEvent) => {
      kinds.push(e.kind);
      if (e.kind === 5 && e.tags[0]?.[1]?.startsWith('3:')) throw new Error('no relay');
    });
    expect(await accounts.sendDeletionRequests(me, signer(null), publish)).toEqual({ reached: 6 });
    expect(kinds).toEqual([62, 5, 5, 5, 5, 5, 5]);
  });

  it('with two accounts removes only the deleted one and switches to the other', async () => {
    bridge.isVessa = true;
    writeLogins([login(A), login(B)]);
    const store = memoryStore({ 'sorvaline:active-user-pubkey': A, 'sorvaline:compose-draft': 'A', [`user:${B}:sorvaline:compose-draft`]: 'B', [`user:${A}:sorvaline:compose-draft`]: 'old' });
    const e = env(store);
    expect(await accounts.removeDeletedAccount(A, () => {}, e)).toBeNull();
    expect(readLogins().map((l) => l.pubkey)).toEqual([B]);
    expect(bridge.keychainDelete).toEqual([`nsec:${A}`]);
    expect([...store.data.keys()].filter((k) => k.includes(A))).toEqual([]);
    expect(store.getSync('sorvaline:active-user-pubkey')).toBe(B);
    expect(store.getSync('sorvaline:compose-draft')).toBe('B');
    expect(e.reload).toHaveBeenCalledWith('navigate-home', '/');
  });
});
