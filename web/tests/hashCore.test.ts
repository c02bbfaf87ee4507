import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeShell } from './rig/fakeShell';

type HashCore = typeof import('../src/bridge/hashCore');

// isVessa is decided when the module loads, so every case loads it afresh
// after setting up the page globals.
async function load(win: Record<string, unknown> | undefined): Promise<HashCore> {
  vi.resetModules();
  if (win === undefined) vi.stubGlobal('window', undefined);
  else vi.stubGlobal('window', win);
  return import('../src/bridge/hashCore');
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('isVessa', () => {
  it.each([
    ['no window at all', undefined, false],
    ['a plain browser window', {}, false],
    ['the marker object', { __VESSA__: {} }, true],
    ['the internals only', { __VESSA_INTERNALS__: {} }, true],
  ])('%s', async (_name, win, expected) => {
    expect((await load(win)).isVessa).toBe(expected);
  });
});

describe('outside the desktop program', () => {
  it('invoke and listen reject with a clear text', async () => {
    const core = await load({});
    await expect(core.vessaInvoke('get_proxy')).rejects.toBe('Not running in the desktop app');
    await expect(core.vessaListen('relay-x', () => {})).rejects.toBe(
      'Not running in the desktop app',
    );
  });
});

describe('vessaInvoke', () => {
  it('passes the command, its arguments (an empty object by default) and options', async () => {
    const shell = fakeShell();
    const core = await load(shell.window);
    await expect(core.vessaInvoke('get_proxy')).resolves.toEqual({ echo: 'get_proxy', args: {} });
    await core.vessaInvoke('keychain_has', { key: 'nsec:ab' }, { headers: {} });
    expect(shell.calls).toEqual([
      { cmd: 'get_proxy', args: {}, options: undefined },
      { cmd: 'keychain_has', args: { key: 'nsec:ab' }, options: { headers: {} } },
    ]);
  });

  it('rejects with the command error text as it is', async () => {
    const shell = fakeShell();
    const core = await load(shell.window);
    shell.failNext('sign_event', 'Signing was declined.');
    await expect(core.vessaInvoke('sign_event', {})).rejects.toBe('Signing was declined.');
  });
});

describe('vessaListen', () => {
  it('registers the handler, delivers events and unlistens once', async () => {
    const shell = fakeShell();
    const core = await load(shell.window);
    const seen: unknown[] = [];
    const unlisten = await core.vessaListen('relay-q1', (e) => seen.push(e));

    const listen = shell.calls[0]!;
    expect(listen.cmd).toBe('plugin:event|listen');
    expect(listen.args).toMatchObject({ event: 'relay-q1', target: { kind: 'Any' } });
    expect(shell.callbacks.has(listen.args.handler as number)).toBe(true);

    shell.emit('relay-q1', { events: [], done: false });
    shell.emit('relay-other', { ignored: true });
    expect(seen).toEqual([{ event: 'relay-q1', id: 100, payload: { events: [], done: false } }]);

    await unlisten();
    await unlisten();
    expect(shell.unregistered).toEqual([['relay-q1', 100]]);
    expect(shell.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'relay-q1', eventId: 100 }, options: undefined },
    ]);
    shell.emit('relay-q1', { late: true });
    expect(seen).toHaveLength(1);
  });

  it.each([
    [{ target: 'main' }, { kind: 'AnyLabel', label: 'main' }],
    [{ target: { kind: 'Any' as const } }, { kind: 'Any' }],
    [{}, { kind: 'Any' }],
  ])('target for options %j', async (options, target) => {
    const shell = fakeShell();
    const core = await load(shell.window);
    await core.vessaListen('app://before-close', () => {}, options);
    expect(shell.calls[0]!.args.target).toEqual(target);
  });

  it('a refused listen rejects and frees the registered handler', async () => {
    const shell = fakeShell();
    const core = await load(shell.window);
    shell.failNext('plugin:event|listen', 'not allowed');
    await expect(core.vessaListen('x', () => {})).rejects.toBe('not allowed');
    expect(shell.callbacks.size).toBe(0);
  });
});
