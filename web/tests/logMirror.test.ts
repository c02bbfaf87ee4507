// The bridge's log side: redaction, the batched mirror, the repeat collapser,
// the long-task and memory lines, the diagnostics ring and the hash.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeShell, memoryStorage, type FakeShell } from './rig/fakeShell';

type HashCore = typeof import('../src/bridge/hashCore');

async function loadShell(extra: Record<string, unknown> = {}): Promise<{ core: HashCore; shell: FakeShell; storage: Storage }> {
  vi.resetModules();
  const shell = fakeShell();
  const storage = memoryStorage();
  vi.stubGlobal('window', { ...shell.window, localStorage: storage, ...extra });
  const core = await import('../src/bridge/hashCore');
  return { core, shell, storage };
}

// The module with file logging switched on, and the lines that reach write_log.
async function logging() {
  const loaded = await loadShell();
  loaded.shell.answer('get_file_logging', true);
  await loaded.core.initFileLogging();
  const written = () => loaded.shell.argsOf('write_log').flatMap((a) => (a.message as string).split('\n'));
  return { ...loaded, written };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const HEX = '0123456789abcdef'.repeat(4);

describe('redactLogText', () => {
  it.each([
    ['nsec1 with 19 characters stays (the native pass takes it)', `k=nsec1${'q'.repeat(19)} end`, `k=nsec1${'q'.repeat(19)} end`],
    ['nsec1 with 20 or more goes', `k nsec1${'q'.repeat(20)} end`, 'k nsec1[REDACTED] end'],
    ['the prefix in any case, written lower-case', `NSEC1${'Q'.repeat(58)}!`, 'nsec1[REDACTED]!'],
    ['ncryptsec1', `a ncryptsec1${'x9'.repeat(30)}-b`, 'a ncryptsec1[REDACTED]-b'],
    ['secret= in capitals keeps its case and what follows the value', 'url?SECRET=abc123 next', 'url?SECRET=[REDACTED] next'],
    ['secret= stops at & and quotes', `a?x_secret=v1&b=2 'secret=v2' "secret=v3"`, `a?x_secret=[REDACTED]&b=2 'secret=[REDACTED]' "secret=[REDACTED]"`],
    ['an empty secret= value is left alone', 'secret= x', 'secret= x'],
    ['hex keys in secret JSON members', `{"nsec":"${HEX}","Secret": "${HEX}","privkey" : "${HEX}","sk":"${HEX.toUpperCase()}"}`,
      '{"nsec":"[REDACTED]","Secret": "[REDACTED]","privkey" : "[REDACTED]","sk":"[REDACTED]"}'],
    ['other members and other lengths are kept', `{"pubkey":"${HEX}","sk":"${HEX.slice(1)}","skey":"${HEX}"}`,
      `{"pubkey":"${HEX}","sk":"${HEX.slice(1)}","skey":"${HEX}"}`],
    ['redacting twice changes nothing more', 'secret=[REDACTED] nsec1[REDACTED]', 'secret=[REDACTED] nsec1[REDACTED]'],
  ])('%s', async (_name, text, expected) => {
    const { core } = await loadShell();
    expect(core.redactLogText(text)).toBe(expected);
  });
});

describe('mirrorLogLine', () => {
  it('drops lines until file logging is known to be on, then sends every line of 50 ms in one call, redacted', async () => {
    vi.useFakeTimers();
    const { core, shell } = await loadShell();
    core.mirrorLogLine('before init');
    await vi.advanceTimersByTimeAsync(100);
    expect(shell.argsOf('write_log')).toEqual([]);

    shell.answer('get_file_logging', true);
    await core.initFileLogging();
    core.mirrorLogLine('one');
    await vi.advanceTimersByTimeAsync(30);
    core.mirrorLogLine(`two {"sk":"${HEX}"}`);
    await vi.advanceTimersByTimeAsync(19);
    expect(shell.argsOf('write_log')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.argsOf('write_log')).toEqual([{ message: 'one\ntwo {"sk":"[REDACTED]"}' }]);

    shell.failNext('write_log', 'disk full');
    core.mirrorLogLine('three');
    await vi.advanceTimersByTimeAsync(50);
    core.mirrorLogLine('four');
    await vi.advanceTimersByTimeAsync(50);
    expect(shell.argsOf('write_log').map((a) => a.message)).toEqual(['one\ntwo {"sk":"[REDACTED]"}', 'three', 'four']);
  });
});

describe('logInfo', () => {
  it('writes to the console with a tag and mirrors one redacted line each', async () => {
    vi.useFakeTimers();
    const { core, written } = await logging();
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    core.logInfo('[pager]', { n: 1 }, undefined, 7);
    core.logInfo('[zap]', `nsec1${'a'.repeat(30)}`);
    core.logInfo('[backup]', circular);
    await vi.advanceTimersByTimeAsync(50);
    expect(log).toHaveBeenCalledWith('[sorvaline]', '[pager]', { n: 1 }, undefined, 7);
    expect(log).toHaveBeenCalledTimes(3);
    expect(written()).toEqual(['[pager] {"n":1} undefined 7', '[zap] nsec1[REDACTED]', '[backup] [object Object]']);
  });

  it('collapse 120 quick repeats of one line into notes at 51 and 101, then a closing note', async () => {
    vi.useFakeTimers();
    const { core, written } = await logging();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    for (let i = 0; i < 120; i++) {
      core.logInfo('[feed] tick');
      vi.advanceTimersByTime(1_999);
    }
    core.logInfo('[feed] other');
    await vi.advanceTimersByTimeAsync(50);
    expect(written()).toEqual([
      '[feed] tick',
      '[feed] tick  (repeated 51x)',
      '[feed] tick  (repeated 101x)',
      '(previous line repeated 120x)',
      '[feed] other',
    ]);
  });

  it('a repeat 2 s or more after the last one counts as a new line', async () => {
    vi.useFakeTimers();
    const { core, written } = await logging();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    core.logInfo('same');
    vi.advanceTimersByTime(1_000);
    core.logInfo('same');
    vi.advanceTimersByTime(2_000);
    core.logInfo('same');
    await vi.advanceTimersByTimeAsync(50);
    expect(written()).toEqual(['same', '(previous line repeated 2x)', 'same']);
  });

  it('do nothing outside the desktop program', async () => {
    vi.resetModules();
    vi.stubGlobal('window', {});
    const core = await import('../src/bridge/hashCore');
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    core.logInfo('x');
    expect(log).not.toHaveBeenCalled();
  });
});

describe('long-task and memory lines', () => {
  it('report long tasks of 150 ms or more and the heap every 30 s, where the engine tells', async () => {
    let report: ((list: { getEntries(): Array<{ duration: number; name: string }> }) => void) | null = null;
    const observed: unknown[] = [];
    class FakeObserver {
      static supportedEntryTypes = ['longtask'];
      constructor(callback: typeof report) {
        report = callback;
      }
      observe(options: unknown) {
        observed.push(options);
      }
    }
    vi.stubGlobal('PerformanceObserver', FakeObserver);
    const heap = { usedJSHeapSize: 12.6 * 1024 * 1024, jsHeapSizeLimit: 2048 * 1024 * 1024 };
    Object.defineProperty(performance, 'memory', { value: heap, configurable: true });
    try {
      vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearTimeout', 'Date'] });
      const { core, written } = await logging();
      vi.spyOn(console, 'log').mockImplementation(() => undefined);
      expect(core.isFileLogging()).toBe(true);
      expect(observed).toEqual([{ type: 'longtask', buffered: true }]);
      report!({ getEntries: () => [{ duration: 149.9, name: 'self' }, { duration: 150.4, name: '' }, { duration: 310.6, name: 'self' }] });
      await vi.advanceTimersByTimeAsync(30_000);
      Object.defineProperty(performance, 'memory', { value: { usedJSHeapSize: 3 * 1024 * 1024 }, configurable: true });
      await vi.advanceTimersByTimeAsync(30_050);
      expect(written()).toEqual(['[longtask] 150ms task', '[longtask] 311ms self', '[mem] 13MB / 2048MB', '[mem] 3MB']);
    } finally {
      delete (performance as { memory?: unknown }).memory;
    }
  });

  it('stay silent where the engine reports neither (as in WebKitGTK)', async () => {
    class NoLongTasks {
      static supportedEntryTypes = ['mark', 'measure'];
      observe = vi.fn();
    }
    vi.stubGlobal('PerformanceObserver', NoLongTasks);
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearTimeout', 'Date'] });
    const { written } = await logging();
    await vi.advanceTimersByTimeAsync(90_000);
    expect(written()).toEqual([]);
  });
});

describe('pushDesktopDiag', () => {
  it('keeps the last 80 entries in localStorage', async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const { core, storage } = await loadShell();
    for (let i = 0; i < 100; i++) core.pushDesktopDiag(`tag-${i}`, i % 2 ? { i } : undefined);
    const ring = JSON.parse(storage.getItem('sorvaline:desktop-diag')!);
    expect(ring).toHaveLength(80);
    expect(ring[0]).toEqual({ t: 1_700_000_000_000, e: 'tag-20' });
    expect(ring[79]).toEqual({ t: 1_700_000_000_000, e: 'tag-99', d: { i: 99 } });
  });

  it.each([
    ['continues a ring left by an earlier page', JSON.stringify([{ t: 1, e: 'old' }]), ['old', 'new']],
    ['starts over on unreadable content', '{not json', ['new']],
    ['starts over on content that is no list', '{"e":1}', ['new']],
  ])('%s', async (_name, stored, tags) => {
    const { core, storage } = await loadShell();
    storage.setItem('sorvaline:desktop-diag', stored);
    core.pushDesktopDiag('new');
    expect(JSON.parse(storage.getItem('sorvaline:desktop-diag')!).map((e: { e: string }) => e.e)).toEqual(tags);
  });

  it('ignores a store that refuses writes, and works without a desktop program', async () => {
    const full = memoryStorage();
    full.setItem = () => {
      throw new DOMException('quota', 'QuotaExceededError');
    };
    vi.resetModules();
    vi.stubGlobal('window', { localStorage: full });
    const core = await import('../src/bridge/hashCore');
    expect(() => core.pushDesktopDiag('x', { a: 1 })).not.toThrow();
    vi.stubGlobal('window', undefined);
    expect(() => core.pushDesktopDiag('y')).not.toThrow();
  });
});

describe('fnv1aHex', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
    ['cfx', '0076912c'], // leading zeros kept
    ['€', 'a93e2c4b'], // one UTF-16 code unit above 0xff
    ['😀', 'cb31c4b8'], // a surrogate pair: two code units
  ])('fnv1aHex(%j) = %s', async (text, hash) => {
    const { core } = await loadShell();
    expect(core.fnv1aHex(text)).toBe(hash);
  });
});
