// @vitest-environment jsdom
import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useDeviceStoredValue, useStoredValue } from './hooks';
import { idbGetSync, idbPrimeCache, idbReady, idbSetSync, idbSettled, pageDeviceClass } from './idb';

describe('stored-value bindings', () => {
  it('a binding ignores the echo of its own writes; another binding on the key follows them', async () => {
    await idbReady;
    const ownReads = vi.fn((text: string) => JSON.parse(text) as string[]);
    const one = renderHook(() => useStoredValue<string[]>('collapsed-notes', [], { deserialize: ownReads }));
    const two = renderHook(() => useStoredValue<string[]>('collapsed-notes', []));
    await act(async () => idbReady); // the bindings' read once the store is ready
    act(() => {
      one.result.current[1](['a']);
      one.result.current[1]((cur) => [...cur, 'b']);
    });
    expect(one.result.current[0]).toEqual(['a', 'b']);
    expect(idbGetSync('collapsed-notes')).toBe('["a","b"]');
    await act(async () => idbSettled());
    expect(ownReads).not.toHaveBeenCalled();
    await waitFor(() => expect(two.result.current[0]).toEqual(['a', 'b']));
  });

  it('a late announcement of an older write does not bring that value back', async () => {
    await idbReady;
    type Config = { theme?: string; flag?: boolean };
    const read: string[] = [];
    const reads = (text: string) => {
      read.push(text);
      return JSON.parse(text) as Config;
    };
    const one = renderHook(() => useStoredValue<Config>('sorvaline:app-config-late', {}));
    const two = renderHook(() => useStoredValue<Config>('sorvaline:app-config-late', {}, { deserialize: reads }));
    await act(async () => idbReady);
    read.length = 0;
    // One binding writes, and a restore writes the key again before the first write was announced.
    act(() => {
      one.result.current[1]({ theme: 'dark' });
      idbSetSync('sorvaline:app-config-late', JSON.stringify({ theme: 'light' }));
    });
    await act(async () => idbSettled());
    expect(read.length).toBeGreaterThan(0);
    expect(read.map((t) => (JSON.parse(t) as Config).theme)).not.toContain('dark');
    // An update made now builds on the newest value.
    act(() => two.result.current[1]((cur) => ({ ...cur, flag: true })));
    expect(JSON.parse(idbGetSync('sorvaline:app-config-late') ?? '{}')).toEqual({ theme: 'light', flag: true });
  });

  it('removes the key for a null value and falls back to the default on removal and bad text', async () => {
    await idbReady;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    idbPrimeCache('sorvaline:banner-fit-mode', 'not json');
    const bound = renderHook(() => useStoredValue<string | null>('sorvaline:banner-fit-mode', 'crop'));
    expect(bound.result.current[0]).toBe('crop');
    expect(warn).toHaveBeenCalledWith('Failed to load sorvaline:banner-fit-mode from IDB cache:', expect.any(SyntaxError));
    act(() => bound.result.current[1]('fit'));
    expect(idbGetSync('sorvaline:banner-fit-mode')).toBe('"fit"');
    act(() => bound.result.current[1](null));
    expect(idbGetSync('sorvaline:banner-fit-mode')).toBeNull();
    expect(bound.result.current[0]).toBe('crop');
    // A plain-text value from elsewhere is taken as it is.
    act(() => idbSetSync('sorvaline:banner-fit-mode', 'contain'));
    await act(async () => idbSettled());
    expect(bound.result.current[0]).toBe('contain');
    warn.mockRestore();
  });

  it('a device binding starts from the plain key until its own key holds a value', async () => {
    await idbReady;
    idbPrimeCache('sorvaline:default-column-count', '5');
    const bound = renderHook(() => useDeviceStoredValue<number>('sorvaline:default-column-count', 3));
    expect(bound.result.current[0]).toBe(5);
    act(() => bound.result.current[1](2));
    expect(idbGetSync(`${pageDeviceClass}:sorvaline:default-column-count`)).toBe('2');
    expect(idbGetSync('sorvaline:default-column-count')).toBe('5');
    const again = renderHook(() => useDeviceStoredValue<number>('sorvaline:default-column-count', 3));
    expect(again.result.current[0]).toBe(2);
    await act(async () => idbSettled());
  });
});
