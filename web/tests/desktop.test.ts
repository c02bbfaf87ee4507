// The desktop glue without a DOM: heartbeat, close flush, file-logging
// reconciliation and the console mirror, deep-link codes, openers' checks,
// image names and bytes, the update check.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeShell, memoryStorage, type FakeShell } from './rig/fakeShell';
import { BUILD_NUMBER } from '../src/buildInfo';

type Desktop = typeof import('../src/desktop');
type HostRegistry = typeof import('../src/ui/hostActions');

// A window of this shape: an event target (the page's modules listen on it) with these members.
async function load(win: Record<string, unknown>): Promise<Desktop> {
  vi.resetModules();
  vi.stubGlobal('window', Object.assign(new EventTarget(), win));
  return import('../src/desktop');
}

async function inShell(): Promise<{ desktop: Desktop; shell: FakeShell; storage: Storage; host: HostRegistry }> {
  const shell = fakeShell();
  const storage = memoryStorage();
  const desktop = await load({ ...shell.window, localStorage: storage });
  // The registry of the modules just loaded, which the close flush reads.
  const host = await import('../src/ui/hostActions');
  return { desktop, shell, storage, host };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const count = (shell: FakeShell, cmd: string) => shell.argsOf(cmd).length;

describe('heartbeat', () => {
  it('beats at once, then every 5 s, and starts only once per page', async () => {
    const { desktop, shell } = await inShell();
    vi.useFakeTimers();
    desktop.startHeartbeat();
    desktop.startHeartbeat();
    expect(count(shell, 'watchdog_heartbeat')).toBe(1);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(count(shell, 'watchdog_heartbeat')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(count(shell, 'watchdog_heartbeat')).toBe(2);
    shell.failNext('watchdog_heartbeat', 'boom');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(count(shell, 'watchdog_heartbeat')).toBe(4);
  });

  it('does nothing outside the desktop program', async () => {
    const desktop = await load({});
    vi.useFakeTimers();
    desktop.startHeartbeat();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('close protocol', () => {
  async function listening() {
    const loaded = await inShell();
    loaded.shell.answer('plugin:deep-link|get_current', null);
    await loaded.desktop.initDesktopIntegrations();
    return loaded;
  }

  it('reports at once when no handler is set', async () => {
    const { shell } = await listening();
    shell.emit('app://before-close', null);
    await vi.waitFor(() => expect(count(shell, 'close_flush_done')).toBe(1));
  });

  it('waits for the handler, and at most 15 s for one that never settles', async () => {
    const { host, shell } = await listening();
    vi.useFakeTimers();
    host.registerHostActions({ flushBeforeClose: () => new Promise(() => {}) });
    shell.emit('app://before-close', null);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(count(shell, 'close_flush_done')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(count(shell, 'close_flush_done')).toBe(1);
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('disk full'))],
    ['throws', () => {
      throw new Error('bad state');
    }],
  ])('reports even when the handler %s', async (_name, handler) => {
    const { host, shell } = await listening();
    host.registerHostActions({ flushBeforeClose: handler });
    shell.emit('app://before-close', null);
    await vi.waitFor(() => expect(count(shell, 'close_flush_done')).toBe(1));
  });

  it('a second request while the flush runs joins it: one save, two reports after it', async () => {
    const { host, shell } = await listening();
    vi.useFakeTimers();
    let runs = 0;
    let finish!: () => void;
    host.registerHostActions({
      flushBeforeClose: () => {
        runs++;
        return new Promise<void>((resolve) => (finish = resolve));
      },
    });
    shell.emit('app://before-close', null);
    await vi.advanceTimersByTimeAsync(3_000);
    shell.emit('app://before-close', null);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(runs).toBe(1);
    expect(count(shell, 'close_flush_done')).toBe(0);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(count(shell, 'close_flush_done')).toBe(2);
    // A later request saves again.
    shell.emit('app://before-close', null);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(2);
    expect(count(shell, 'close_flush_done')).toBe(3);
  });

  it('a cleared handler is not run', async () => {
    const { host, shell } = await listening();
    const handler = vi.fn(async () => undefined);
    const clear = host.registerHostActions({ flushBeforeClose: handler });
    clear();
    shell.emit('app://before-close', null);
    await vi.waitFor(() => expect(count(shell, 'close_flush_done')).toBe(1));
    expect(handler).not.toHaveBeenCalled();
  });

  it('a failing listen stops the later steps and warns', async () => {
    const { desktop, shell } = await inShell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.failNext('plugin:event|listen', 'not allowed');
    await desktop.initDesktopIntegrations();
    expect(warn).toHaveBeenCalledWith('[desktop] integrations failed to initialize:', 'not allowed');
    expect(count(shell, 'plugin:deep-link|get_current')).toBe(0);
    expect(count(shell, 'plugin:event|listen')).toBe(1);
  });
});

function memoryStore(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    ready: () => Promise.resolve(),
    getSync: (key: string) => items.get(key) ?? null,
    setSync: (key: string, value: string) => void items.set(key, value),
  };
}

describe('file-logging reconciliation', () => {
  const KEY = 'desktop:sorvaline:file-logging';

  it.each([
    // stored device value, plain value, native → switched to, device value afterwards, logging afterwards
    ['page on, native off: native switched on', 'true', undefined, false, [true], 'true', true],
    ['both off, nothing stored: nothing switched, "false" stored', undefined, undefined, false, [], 'false', false],
    ['both off, "false" stored: nothing changes', 'false', undefined, false, [], 'false', false],
    ['native on, page off: page follows', 'false', undefined, true, [], 'true', true],
    ['unreadable stored value counts as unknown', 'yes', undefined, false, [], 'false', false],
    ['the plain key stands in for the device key', undefined, 'true', false, [true], undefined, true],
  ])('%s', async (_name, device, plain, native, switched, after, loggingNow) => {
    const { desktop, shell, storage } = await inShell();
    vi.useFakeTimers();
    shell.answer('get_file_logging', native);
    shell.answer('set_file_logging', null);
    const store = memoryStore({
      ...(device === undefined ? {} : { [KEY]: device }),
      ...(plain === undefined ? {} : { 'sorvaline:file-logging': plain }),
    });
    await desktop.reconcileFileLogging(store);
    expect(shell.argsOf('set_file_logging').map((a) => a.enabled)).toEqual(switched);
    expect(store.items.get(KEY)).toBe(after);
    const boot = JSON.parse(storage.getItem('sorvaline:desktop-diag')!).find((e: { e: string }) => e.e === 'boot');
    expect(boot.d).toEqual({
      isVessa: true,
      internals: true,
      globalVessa: true,
      storedLogging: device ?? plain ?? null,
      loggingNow,
    });
    await vi.advanceTimersByTimeAsync(50);
    const lines = shell.argsOf('write_log').map((a) => a.message as string);
    expect(lines).toEqual(loggingNow ? [expect.stringMatching(/^--- session start \S+Z ---$/)] : []);
  });

  it('the console mirror: installed once, session-start line first, console lines with level, time and JSON', async () => {
    const { desktop, shell } = await inShell();
    vi.useFakeTimers({ now: Date.parse('2026-12-17T09:00:00.000Z'), toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval'] });
    shell.answer('get_file_logging', false);
    shell.answer('set_file_logging', null);
    const kept = { log: console.log, warn: console.warn, error: console.error };
    const seen: unknown[][] = [];
    console.log = (...args: unknown[]) => seen.push(args);
    console.warn = (...args: unknown[]) => seen.push(args);
    console.error = (...args: unknown[]) => seen.push(args);
    try {
      const store = memoryStore({ [KEY]: 'true' });
      desktop.installConsoleMirror(store);
      desktop.installConsoleMirror(store);
      console.log('too early');
      await vi.advanceTimersByTimeAsync(0);
      console.log('[feed] loaded', { n: 2, list: [1] }, undefined, 3);
      console.warn(`[keys] nsec1${'q'.repeat(19)} and nsec1${'q'.repeat(20)}`);
      console.error('[x]', 'SECRET=abc def');
      await vi.advanceTimersByTimeAsync(50);
      expect(shell.argsOf('write_log').map((a) => a.message)).toEqual([
        [
          '--- session start 2026-12-17T09:00:00.000Z ---',
          '[LOG] 2026-12-17T09:00:00.000Z [feed] loaded {"n":2,"list":[1]}  3',
          `[WARN] 2026-12-17T09:00:00.000Z [keys] nsec1${'q'.repeat(19)} and nsec1[REDACTED]`,
          '[ERR] 2026-12-17T09:00:00.000Z [x] SECRET=[REDACTED] def',
        ].join('\n'),
      ]);
      // The kept console functions still get every call, once.
      expect(seen.filter((args) => args[0] === 'too early')).toHaveLength(1);
      expect(seen).toHaveLength(4);
      expect(count(shell, 'watchdog_heartbeat')).toBe(1);
    } finally {
      Object.assign(console, kept);
    }
  });

  it('formatConsoleLine writes a value without JSON as nothing and a circular one as text', async () => {
    const { desktop } = await inShell();
    const circular: Record<string, unknown> = {};
    circular.me = circular;
    const at = new Date('2026-01-02T03:04:05.678Z');
    expect(desktop.formatConsoleLine('log', ['a', () => 1, circular, null], at)).toBe(
      '[LOG] 2026-01-02T03:04:05.678Z a  [object Object] null',
    );
  });
});

describe('nip19FromDeepLink', () => {
  const NPUB = 'npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m';
  it.each([
    [`sorvalines://${NPUB}`, NPUB],
    [`sorvalines://${NPUB}/`, NPUB],
    [`SORVALINES://${NPUB}//`, NPUB],
    ['nostr:note1qqqsyqcyq5rqwzqf', 'note1qqqsyqcyq5rqwzqf'],
    ['NOSTR:NEVENT1QQQ', 'NEVENT1QQQ'],
    ['sorvalines://host/some/path/nevent1abc23?relay=wss://r.example/x#top', 'nevent1abc23'],
    ['nostr:nprofile1xyz#frag', 'nprofile1xyz'],
    ['sorvalines://naddr1qq/?', 'naddr1qq'],
    ['sorvalines://nsec1abcdef', null],
    ['nostr:npub1', null],
    ['nostr:npub1abc-def', null],
    ['sorvalines://open', null],
    [`sorvalines://${NPUB}/extra`, null],
    ['', null],
  ])('%s → %s', async (url, code) => {
    const desktop = await load({});
    expect(desktop.nip19FromDeepLink(url)).toBe(code);
  });
});

describe('isHttpUrl', () => {
  it.each([
    ['https://a.example/x', true],
    ['  HTTP://A.EXAMPLE  ', true],
    ['https://a.example/\tx', false],
    ['https://a.example/\u007f', false],
    ['javascript:alert(1)', false],
    ['mailto:a@b.example', false],
    ['/relative', false],
    ['ftp://a.example', false],
    [42, false],
    [null, false],
  ])('%j → %s', async (value, ok) => {
    const desktop = await load({});
    expect(desktop.isHttpUrl(value)).toBe(ok);
  });
});

describe('openers', () => {
  const INVOICE =
    'lnbc20u1p3y0x3hpp5743k2g0fsqqxj7n8qzuhns5gmkk4djeejk3wkp64ppevgekvc0jsdqcve5kzar2v9nr5gpqd4hkuetesp5ez2g297jduwc20t6lmqlsg3man0vf2jfd8ar9fh8fhn2g8yttfkqxqy9gcqcqzys9qrsgqrzjqtx3k77yrrav9hye7zar2rtqlfkytl094dsp0ms5majzth6gt7ca6uhdkxl983uywgqqqqlgqqqvx5qqjqrzjqd98kxkpyw0l9tyy8r8q57k7zpy9zjmh6sez752wj6gcumqnj3yxzhdsmg6qq56utgqqqqqqqqqqqeqqjq7jd56882gtxhrjm03c93aacyfy306m4fq0tskf83c0nmet8zc2lxyyg3saz8x6vwcp26xnrlagf9semau3qm2glysp7sv95693fphvsp54l567';

  it('openExternal: trimmed to the native opener; a later refusal is only logged', async () => {
    const { desktop, shell } = await inShell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.answer('open_external', null);
    expect(desktop.openExternal('  https://a.example/x  ')).toBe(true);
    shell.failNext('open_external', 'refused scheme: x');
    expect(desktop.openExternal('https://b.example/')).toBe(true);
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('[openExternal] desktop host refused:', 'https://b.example/'));
    expect(shell.argsOf('open_external')).toEqual([{ url: 'https://a.example/x' }, { url: 'https://b.example/' }]);
  });

  it.each(['javascript:alert(1)', 'mailto:a@b.example'])('openExternal(%s) answers false and logs it', async (url) => {
    const { desktop, shell } = await inShell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(desktop.openExternal(url)).toBe(false);
    expect(warn).toHaveBeenCalledWith('[openExternal] refused non-http(s) URL:', url);
    expect(shell.calls).toEqual([]);
  });

  it('openExternal in a browser opens a new context without opener or referrer', async () => {
    const open = vi.fn();
    const desktop = await load({ open });
    expect(desktop.openExternal(' https://a.example/ ')).toBe(true);
    expect(open).toHaveBeenCalledWith('https://a.example/', '_blank', 'noopener,noreferrer');
  });

  it.each([
    [INVOICE, `lightning:${INVOICE}`],
    [`LIGHTNING:${INVOICE.toUpperCase()}`, `lightning:${INVOICE}`],
    [`  lightning:${INVOICE}\n`, `lightning:${INVOICE}`],
  ])('openLightningInvoice accepts a BOLT-11 invoice (%#)', async (text, uri) => {
    const { desktop, shell } = await inShell();
    shell.answer('open_lightning', null);
    expect(desktop.openLightningInvoice(text)).toBe(true);
    expect(shell.argsOf('open_lightning')).toEqual([{ uri }]);
  });

  it.each([
    ['a broken checksum', `${INVOICE.slice(0, -1)}q`],
    ['an address', 'lightning:user@wallet.example'],
    ['an LNURL', 'lnurl1dp68gurn8ghj7um9wfmxjcm99e3k7mf0v9cxj0m385ekvcenxc6r2c35xvukxefcv5mkvv34x5ekzd3ev56nyd3hxqurzepexejxxepnxscrvwfnv9nxzcn9xq6xyefhvgcxxcmyxymnserxfq5fns'],
    ['nothing', ''],
    ['not a text', 42],
  ])('openLightningInvoice refuses %s', async (_name, text) => {
    const { desktop, shell } = await inShell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(desktop.openLightningInvoice(text)).toBe(false);
    expect(warn).toHaveBeenCalledWith('[openLightningInvoice] refused non-invoice payload');
    expect(shell.calls).toEqual([]);
  });

  it('a wallet the desktop cannot open is only logged', async () => {
    const { desktop, shell } = await inShell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.failNext('open_lightning', 'failed to launch browser: No such file or directory');
    expect(desktop.openLightningInvoice(INVOICE)).toBe(true);
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('[openLightningInvoice] desktop host could not open a wallet'));
  });
});

describe('image helpers', () => {
  it.each([
    ['https://m.example/a/cat', 'cat.png'],
    ['https://m.example/a/cat.webp', 'cat.webp'],
    ['https://m.example/a/cat.jpeg?size=2', 'cat.jpeg'],
    ['https://m.example/a/file.j_2', 'file.j_2'],
    ['https://m.example/a/file.tar_gz', 'file.tar_gz.png'],
    ['https://m.example/a/dot.', 'dot..png'],
    ['https://m.example/a/x.toolong', 'x.toolong.png'],
    ['https://m.example/a/b/', 'b.png'],
    ['https://m.example/a%20b', 'a%20b.png'],
    ['https://m.example', 'image.png'],
    ['not a url', 'image'],
  ])('imageFileName(%s) = %s', async (url, name) => {
    const desktop = await load({});
    expect(desktop.imageFileName(url)).toBe(name);
  });

  it('blobToBase64 converts large blobs in slices, padding kept', async () => {
    const desktop = await load({});
    const bytes = new Uint8Array(100_003).map((_, i) => (i * 7) & 0xff);
    expect(await desktop.blobToBase64(new Blob([bytes]))).toBe(Buffer.from(bytes).toString('base64'));
    expect(await desktop.blobToBase64(new Blob([new Uint8Array([1])]))).toBe('AQ==');
    expect(await desktop.blobToBase64(new Blob([]))).toBe('');
  });

  it('toPngBlob hands a PNG back as it is', async () => {
    const desktop = await load({});
    const png = new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' });
    expect(await desktop.toPngBlob(png)).toBe(png);
  });
});

describe('update check', () => {
  // This build's own stamp: a newer build is one with a higher stamp.
  const STAMP = BUILD_NUMBER;
  const reply = (body: unknown, status = 200) =>
    vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));

  it.each([
    ['a newer build with version and https url', { build: STAMP + 1, version: '0.9.1', url: 'https://dl.example/x' }, null,
      { remoteBuild: STAMP + 1, version: '0.9.1', url: 'https://dl.example/x' }],
    ['a newer build without url: the download page', { build: STAMP + 5 }, null,
      { remoteBuild: STAMP + 5, url: 'https://sorvalines.app/download' }],
    ['a plain-http url is not used', { build: STAMP + 5, url: 'http://dl.example/x', version: 3 }, null,
      { remoteBuild: STAMP + 5, url: 'https://sorvalines.app/download' }],
    ['the same build', { build: STAMP }, null, null],
    ['a build as text', { build: String(STAMP + 1) }, null, null],
    ['a dismissed build', { build: STAMP + 1 }, String(STAMP + 1), null],
    ['a build above the dismissed one', { build: STAMP + 2 }, String(STAMP + 1), { remoteBuild: STAMP + 2, url: 'https://sorvalines.app/download' }],
    ['not JSON', '<html>', null, null],
  ])('%s', async (_name, body, dismissed, offer) => {
    const { desktop, storage } = await inShell();
    if (dismissed) storage.setItem('sorvaline:desktop-update-dismissed', dismissed);
    const fetchImpl = reply(body);
    expect(await desktop.checkForDesktopUpdate(fetchImpl)).toEqual(offer);
    expect(fetchImpl).toHaveBeenCalledWith('https://sorvalines.app/version.json', expect.objectContaining({ cache: 'no-store' }));
  });

  it('a failed request or a bad status offers nothing; outside the desktop program nothing is fetched', async () => {
    const { desktop } = await inShell();
    expect(await desktop.checkForDesktopUpdate(reply({ build: STAMP + 1 }, 503))).toBeNull();
    expect(await desktop.checkForDesktopUpdate(vi.fn(async () => Promise.reject(new TypeError('offline'))))).toBeNull();
    const browser = await load({ localStorage: memoryStorage() });
    const fetchImpl = reply({ build: STAMP + 1 });
    expect(await browser.checkForDesktopUpdate(fetchImpl)).toBeNull();
    expect(fetchImpl).not.toHaveBeenCalled();
  });

  it('dismissUpdate remembers the build; a storage error is ignored', async () => {
    const { desktop, storage } = await inShell();
    desktop.dismissUpdate(STAMP + 9);
    expect(storage.getItem('sorvaline:desktop-update-dismissed')).toBe(String(STAMP + 9));
    vi.stubGlobal('window', {});
    expect(() => desktop.dismissUpdate(1)).not.toThrow();
  });
});
