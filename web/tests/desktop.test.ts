import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeShell } from './rig/fakeShell';

type Desktop = typeof import('../src/desktop');

async function load(win: Record<string, unknown>): Promise<Desktop> {
  vi.resetModules();
  vi.stubGlobal('window', win);
  return import('../src/desktop');
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const heartbeats = (calls: Array<{ cmd: string }>) =>
  calls.filter((c) => c.cmd === 'watchdog_heartbeat').length;

describe('heartbeat', () => {
  it('beats at once, then every 5 s, and starts only once per page', async () => {
    const shell = fakeShell();
    const desktop = await load(shell.window);
    vi.useFakeTimers();
    desktop.startHeartbeat();
    desktop.startHeartbeat();
    expect(heartbeats(shell.calls)).toBe(1);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(heartbeats(shell.calls)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(heartbeats(shell.calls)).toBe(2);
    shell.failNext('watchdog_heartbeat', 'boom');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(heartbeats(shell.calls)).toBe(4);
  });

  it('does nothing outside the desktop program', async () => {
    const desktop = await load({});
    vi.useFakeTimers();
    expect(() => desktop.startHeartbeat()).not.toThrow();
  });
});

describe('close protocol', () => {
  const closeDone = (calls: Array<{ cmd: string }>) =>
    calls.filter((c) => c.cmd === 'close_flush_done').length;

  it('reports at once when no handler is set', async () => {
    const shell = fakeShell();
    const desktop = await load(shell.window);
    await desktop.initDesktopIntegrations();
    shell.emit('app://before-close', null);
    await vi.waitFor(() => expect(closeDone(shell.calls)).toBe(1));
  });

  it('waits for the handler, and at most 15 s for one that never settles', async () => {
    const shell = fakeShell();
    const desktop = await load(shell.window);
    vi.useFakeTimers();
    await desktop.initDesktopIntegrations();
    desktop.setCloseFlushHandler(() => new Promise(() => {}));
    shell.emit('app://before-close', null);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(closeDone(shell.calls)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(closeDone(shell.calls)).toBe(1);
  });

  it('reports even when the handler fails', async () => {
    const shell = fakeShell();
    const desktop = await load(shell.window);
    await desktop.initDesktopIntegrations();
    desktop.setCloseFlushHandler(() => Promise.reject(new Error('disk full')));
    shell.emit('app://before-close', null);
    await vi.waitFor(() => expect(closeDone(shell.calls)).toBe(1));
  });
});
