// Every command wrapper in four situations: outside the desktop program, a
// plain answer, a null answer, and a failed command.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeShell, memoryStorage } from './rig/fakeShell';

type HashCore = typeof import('../src/bridge/hashCore');

async function load(win: Record<string, unknown>): Promise<HashCore> {
  vi.resetModules();
  vi.stubGlobal('window', win);
  return import('../src/bridge/hashCore');
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const PK = 'ab'.repeat(32);
const EVENT = { id: 'e', pubkey: PK, created_at: 1, kind: 1, tags: [], content: 'hi', sig: 's' };

// An expected outcome: a value, or a throw with this message; PASS: the command's own rejection.
type Outcome = { value: unknown } | { throws: string } | 'PASS';
const v = (value: unknown): Outcome => ({ value });
const x = (message: string): Outcome => ({ throws: message });
const PASS = 'PASS' as const;

interface Row {
  name: string;
  run: (core: HashCore) => Promise<unknown>;
  cmd: string;
  args: Record<string, unknown>;
  absent: Outcome;
  answer: [unknown, Outcome];
  onNull: Outcome;
  onError: Outcome;
  /** Whether a failure warns "[vessa] <cmd> failed:". */
  warns: boolean;
}

const rows: Row[] = [
  { name: 'vessaGetContentProtected', run: (c) => c.vessaGetContentProtected(), cmd: 'get_content_protected', args: {},
    absent: v(false), answer: [false, v(false)], onNull: v(true), onError: v(true), warns: false },
  { name: 'vessaSetContentProtected', run: (c) => c.vessaSetContentProtected(true), cmd: 'set_content_protected', args: { enabled: true },
    absent: v(false), answer: [null, v(true)], onNull: v(true), onError: v(false), warns: true },
  { name: 'vessaKeychainStore', run: (c) => c.vessaKeychainStore('nsec:k', 'nsec1value'), cmd: 'keychain_store', args: { key: 'nsec:k', value: 'nsec1value' },
    absent: v(false), answer: [null, v(true)], onNull: v(true), onError: v(false), warns: true },
  { name: 'vessaKeychainHas', run: (c) => c.vessaKeychainHas(PK), cmd: 'keychain_has', args: { key: `nsec:${PK}` },
    absent: v(true), answer: [false, v(false)], onNull: v(true), onError: v(true), warns: true },
  { name: 'vessaKeychainListAccounts', run: (c) => c.vessaKeychainListAccounts(), cmd: 'keychain_list_accounts', args: {},
    absent: v([]), answer: [[PK], v([PK])], onNull: v([]), onError: v([]), warns: true },
  { name: 'vessaKeychainDelete', run: (c) => c.vessaKeychainDelete('nsec:k'), cmd: 'keychain_delete', args: { key: 'nsec:k' },
    absent: v(false), answer: [null, v(true)], onNull: v(true), onError: v(false), warns: true },
  { name: 'vessaKeychainExportNsec', run: (c) => c.vessaKeychainExportNsec(PK), cmd: 'keychain_export_nsec', args: { pubkey: PK },
    absent: x('Not running in the desktop app'), answer: ['nsec1abc', v('nsec1abc')],
    onNull: x('No key in the OS keychain for this account'), onError: PASS, warns: false },
  { name: 'vessaSignEvent', run: (c) => c.vessaSignEvent(PK, { kind: 1 }), cmd: 'sign_event', args: { pubkey: PK, unsigned: { kind: 1 } },
    absent: x('vessaSignEvent: not running in Vessa'), answer: [EVENT, v(EVENT)],
    onNull: x('vessaSignEvent: not running in Vessa'), onError: PASS, warns: false },
  ...(
    [
      ['vessaNip44Encrypt', 'nip44_encrypt', 'plaintext'],
      ['vessaNip44Decrypt', 'nip44_decrypt', 'ciphertext'],
      ['vessaNip04Encrypt', 'nip04_encrypt', 'plaintext'],
      ['vessaNip04Decrypt', 'nip04_decrypt', 'ciphertext'],
    ] as const
  ).map(([name, cmd, textKey]): Row => ({
    name,
    run: (c) => c[name](PK, 'cd'.repeat(32), 'text'),
    cmd,
    args: { pubkey: PK, peerPubkey: 'cd'.repeat(32), [textKey]: 'text' },
    absent: x(`${name}: not running in Vessa`),
    answer: ['out', v('out')],
    onNull: x(`${name}: not running in Vessa`),
    onError: PASS,
    warns: false,
  })),
  { name: 'vessaSignerApprovals', run: (c) => c.vessaSignerApprovals(), cmd: 'signer_approvals', args: {},
    absent: v([]), answer: [[1, 7], v([1, 7])], onNull: v([]), onError: v([]), warns: true },
  { name: 'vessaSignerClearApprovals', run: (c) => c.vessaSignerClearApprovals(), cmd: 'signer_clear_approvals', args: {},
    absent: v(undefined), answer: [null, v(undefined)], onNull: v(undefined), onError: v(undefined), warns: true },
  { name: 'vessaSignerRecentSigned', run: (c) => c.vessaSignerRecentSigned(), cmd: 'signer_recent_signed', args: {},
    absent: v([]), answer: [[{ kind: 1 }], v([{ kind: 1 }])], onNull: v([]), onError: v([]), warns: true },
  { name: 'vessaOpenExternal', run: (c) => c.vessaOpenExternal('https://a.example/'), cmd: 'open_external', args: { url: 'https://a.example/' },
    absent: v(false), answer: [null, v(true)], onNull: v(true), onError: v(false), warns: true },
  { name: 'vessaOpenLightning', run: (c) => c.vessaOpenLightning('lightning:lnbc1x'), cmd: 'open_lightning', args: { uri: 'lightning:lnbc1x' },
    absent: v(false), answer: [null, v(true)], onNull: v(true), onError: v(false), warns: true },
  { name: 'vessaSaveImage', run: (c) => c.vessaSaveImage('AA==', 'cat.png'), cmd: 'save_image', args: { base64: 'AA==', suggestedName: 'cat.png' },
    absent: v(false), answer: ['/home/u/cat.png', v('/home/u/cat.png')], onNull: v(null), onError: v(false), warns: true },
  { name: 'vessaCopyImage', run: (c) => c.vessaCopyImage('AA=='), cmd: 'copy_image', args: { base64: 'AA==' },
    absent: v(false), answer: [null, v(true)], onNull: v(true), onError: v(false), warns: true },
  { name: 'vessaGetProxy', run: (c) => c.vessaGetProxy(), cmd: 'get_proxy', args: {},
    absent: v(null), answer: ['socks5h://127.0.0.1:9050', v('socks5h://127.0.0.1:9050')], onNull: v(null), onError: v(null), warns: true },
  { name: 'vessaSetProxy', run: (c) => c.vessaSetProxy('  socks5h://h:1 '), cmd: 'set_proxy', args: { url: 'socks5h://h:1' },
    absent: v(undefined), answer: [null, v(undefined)], onNull: v(undefined), onError: PASS, warns: false },
  { name: 'vessaGetProxyRequired', run: (c) => c.vessaGetProxyRequired(), cmd: 'get_proxy_required', args: {},
    absent: v(false), answer: [true, v(true)], onNull: v(false), onError: v(false), warns: true },
  { name: 'vessaSetProxyRequired', run: (c) => c.vessaSetProxyRequired(true), cmd: 'set_proxy_required', args: { required: true },
    absent: v(undefined), answer: [null, v(undefined)], onNull: v(undefined), onError: PASS, warns: false },
  // A failure to ask counts as a failed load.
  { name: 'vessaProxyLoadFailed', run: (c) => c.vessaProxyLoadFailed(), cmd: 'proxy_load_failed', args: {},
    absent: v(false), answer: [true, v(true)], onNull: v(false), onError: v(true), warns: false },
  // It gates publishing: no answer or a failure counts as unprotected.
  { name: 'vessaProxyWebviewUnprotected', run: (c) => c.vessaProxyWebviewUnprotected(), cmd: 'proxy_webview_unprotected', args: {},
    absent: v(false), answer: [false, v(false)], onNull: v(true), onError: v(true), warns: false },
  { name: 'vessaRelayQuery', run: (c) => c.vessaRelayQuery('wss://r.example', { kinds: [1] }), cmd: 'relay_query', args: { url: 'wss://r.example', filter: { kinds: [1] } },
    absent: v(null), answer: [{ url: 'wss://r.example', events: [EVENT] }, v({ url: 'wss://r.example', events: [EVENT] })], onNull: v(null), onError: v(null), warns: true },
  { name: 'initFileLogging', run: (c) => c.initFileLogging(), cmd: 'get_file_logging', args: {},
    absent: v(false), answer: [true, v(true)], onNull: v(false), onError: v(false), warns: false },
  { name: 'setFileLogging', run: (c) => c.setFileLogging(true), cmd: 'set_file_logging', args: { enabled: true },
    absent: v(false), answer: [null, v(true)], onNull: v(true), onError: v(false), warns: true },
];

async function outcome(run: () => Promise<unknown>): Promise<Outcome> {
  try {
    return { value: await run() };
  } catch (err) {
    if (err === 'boom') return PASS;
    return { throws: err instanceof Error ? err.message : `non-error ${String(err)}` };
  }
}

const warned = (spy: { mock: { calls: unknown[][] } }, cmd: string) =>
  spy.mock.calls.some((c) => c[0] === `[vessa] ${cmd} failed:` && c[1] === 'boom');

describe.each(rows)('$name', (row) => {
  it('outside the desktop program: calls nothing', async () => {
    const core = await load({});
    // Shell globals that appear after load do not count: isVessa is decided once.
    const shell = fakeShell();
    vi.stubGlobal('window', shell.window);
    expect(await outcome(() => row.run(core))).toEqual(row.absent);
    expect(shell.calls).toEqual([]);
  });

  it.each([
    ['an answer', row.answer[0], row.answer[1]],
    ['a null answer', null, row.onNull],
  ])('%s', async (_case, answer, expected) => {
    const shell = fakeShell();
    const core = await load({ ...shell.window, localStorage: memoryStorage() });
    shell.answer(row.cmd, answer);
    expect(await outcome(() => row.run(core))).toEqual(expected);
    expect(shell.argsOf(row.cmd)).toEqual([row.args]);
  });

  it('a failed command', async () => {
    const shell = fakeShell();
    const core = await load({ ...shell.window, localStorage: memoryStorage() });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.failNext(row.cmd, 'boom');
    expect(await outcome(() => row.run(core))).toEqual(row.onError);
    expect(warned(warn, row.cmd)).toBe(row.warns);
  });
});

describe('wrapper details', () => {
  it('the last keychain store error: kept from a failure, cleared by a success, null for empty texts', async () => {
    const shell = fakeShell();
    const core = await load(shell.window);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    for (const [failure, kept] of [
      [new Error('Secret Service unavailable'), 'Secret Service unavailable'],
      ['locked', 'locked'],
      ['', null],
      ['undefined', null],
      [null, null],
    ] as const) {
      shell.failNext('keychain_store', failure);
      expect(await core.vessaKeychainStore('k', 'v')).toBe(false);
      expect(core.lastKeychainStoreError()).toBe(kept);
    }
    shell.failNext('keychain_store', 'locked');
    await core.vessaKeychainStore('k', 'v');
    shell.answer('keychain_store', null);
    expect(await core.vessaKeychainStore('k', 'v')).toBe(true);
    expect(core.lastKeychainStoreError()).toBeNull();
  });

  it('a failed keychain_has answers true, warns, and leaves a diagnostics entry', async () => {
    const shell = fakeShell();
    const storage = memoryStorage();
    const core = await load({ ...shell.window, localStorage: storage });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.failNext('keychain_has', 'dbus: no reply');
    expect(await core.vessaKeychainHas(PK)).toBe(true);
    const ring = JSON.parse(storage.getItem('sorvaline:desktop-diag')!);
    expect(ring).toEqual([{ t: expect.any(Number), e: 'keychain:has-error', d: { err: 'dbus: no reply' } }]);
  });

  it('an earlier protected answer never masks a later failure', async () => {
    const shell = fakeShell();
    const core = await load(shell.window);
    const answers: unknown[] = [false, 'fail', false, true, 'fail', undefined];
    shell.answer('proxy_webview_unprotected', () => {
      const next = answers.shift();
      if (next === 'fail') throw 'ipc down';
      return next;
    });
    const seen = [];
    for (let i = 0; i < 6; i++) seen.push(await core.vessaProxyWebviewUnprotected());
    expect(seen).toEqual([false, true, false, true, true, true]);
  });

  it.each([
    [' socks5h://h:1 ', 'socks5h://h:1'],
    ['', null],
    ['   ', null],
    [null, null],
  ])('vessaSetProxy(%j) sends %j', async (given, sent) => {
    const shell = fakeShell();
    const core = await load(shell.window);
    shell.answer('set_proxy', null);
    await core.vessaSetProxy(given);
    expect(shell.argsOf('set_proxy')).toEqual([{ url: sent }]);
  });

  it('vessaRelayQuery passes a budget as timeoutMs and a falsy answer as null', async () => {
    const shell = fakeShell();
    const core = await load(shell.window);
    shell.answer('relay_query', 0);
    expect(await core.vessaRelayQuery('wss://r.example', { ids: ['a'] }, 2500)).toBeNull();
    expect(shell.argsOf('relay_query')).toEqual([{ url: 'wss://r.example', filter: { ids: ['a'] }, timeoutMs: 2500 }]);
  });

  it('file logging: the flag follows the native answers; switching off clears the log, whose failure is ignored', async () => {
    const shell = fakeShell();
    const storage = memoryStorage();
    const core = await load({ ...shell.window, localStorage: storage });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(core.isFileLogging()).toBe(false);
    shell.answer('get_file_logging', true);
    expect(await core.initFileLogging()).toBe(true);
    expect(core.isFileLogging()).toBe(true);

    shell.failNext('clear_log', 'no data dir');
    shell.answer('set_file_logging', null);
    expect(await core.setFileLogging(false)).toBe(false);
    expect(core.isFileLogging()).toBe(false);
    expect(shell.calls.map((c) => c.cmd).slice(-2)).toEqual(['set_file_logging', 'clear_log']);

    shell.failNext('set_file_logging', 'disk full');
    expect(await core.setFileLogging(true)).toBe(false);
    shell.failNext('get_file_logging', 'ipc down');
    expect(await core.initFileLogging()).toBe(false);
    const tags = JSON.parse(storage.getItem('sorvaline:desktop-diag')!).map((e: { e: string; d: unknown }) => [e.e, e.d]);
    expect(tags).toEqual([
      ['logging:init', { value: true }],
      ['logging:set-error', { enabled: true, err: 'disk full' }],
      ['logging:init-error', { err: 'ipc down' }],
    ]);
  });
});
