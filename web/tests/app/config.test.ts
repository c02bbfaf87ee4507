// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_APP_CONFIG, effectiveConfig } from '../../src/storage/config';
import { followTheme, resolveTheme } from '../../src/storage/theme';

const relay = { url: 'wss://relay.example.com', read: true, write: false };

describe('configuration: stored members over the defaults', () => {
  it.each([
    ['nothing stored', undefined, DEFAULT_APP_CONFIG],
    ['empty object', {}, DEFAULT_APP_CONFIG],
    ['not an object', 'dark', DEFAULT_APP_CONFIG],
    ['theme only', { theme: 'dark' }, { ...DEFAULT_APP_CONFIG, theme: 'dark' }],
    ['system theme', { theme: 'system' }, { ...DEFAULT_APP_CONFIG, theme: 'system' }],
    [
      'relay metadata only',
      { relayMetadata: { relays: [relay], updatedAt: 5 } },
      { ...DEFAULT_APP_CONFIG, relayMetadata: { relays: [relay], updatedAt: 5 } },
    ],
    ['client tag', { publishClientTag: true }, { ...DEFAULT_APP_CONFIG, publishClientTag: true }],
    ['unknown members are ignored', { theme: 'dark', other: 1 }, { ...DEFAULT_APP_CONFIG, theme: 'dark' }],
    // A value that fails the schema is ignored as a whole.
    ['unknown theme', { theme: 'blue', publishClientTag: true }, DEFAULT_APP_CONFIG],
    ['theme in another case', { theme: 'Dark' }, DEFAULT_APP_CONFIG],
    ['relay url not a URL', { relayMetadata: { relays: [{ ...relay, url: 'not a url' }], updatedAt: 1 } }, DEFAULT_APP_CONFIG],
    ['relay flags not booleans', { relayMetadata: { relays: [{ ...relay, read: 'yes' }], updatedAt: 1 } }, DEFAULT_APP_CONFIG],
    ['updatedAt missing', { relayMetadata: { relays: [] } }, DEFAULT_APP_CONFIG],
    ['client tag not a boolean', { theme: 'dark', publishClientTag: 'true' }, DEFAULT_APP_CONFIG],
  ])('%s', (_name, stored, expected) => {
    expect(effectiveConfig(stored)).toEqual(expected);
  });
});

function fakeMedia(matches: boolean) {
  const listeners = new Set<() => void>();
  return {
    matches,
    addEventListener: vi.fn((_type: string, fn: () => void) => listeners.add(fn)),
    removeEventListener: vi.fn((_type: string, fn: () => void) => listeners.delete(fn)),
    flip(next: boolean) {
      this.matches = next;
      for (const fn of listeners) fn();
    },
    listeners,
  };
}

describe('theme', () => {
  const root = document.documentElement;
  afterEach(() => root.classList.remove('light', 'dark'));

  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['system', false, 'light'],
    ['system', true, 'dark'],
  ] as const)('%s with dark preference %s → %s', (theme, prefersDark, expected) => {
    expect(resolveTheme(theme, prefersDark)).toBe(expected);
  });

  it('"system" follows the preference until the theme changes', () => {
    const media = fakeMedia(false);
    root.classList.add('dark');
    const stop = followTheme('system', root, media);
    expect(root.className).toBe('light');
    media.flip(true);
    expect(root.className).toBe('dark');
    media.flip(false);
    expect(root.className).toBe('light');

    stop();
    expect(media.listeners.size).toBe(0);
    const stopDark = followTheme('dark', root, media);
    media.flip(false);
    expect(root.className).toBe('dark');
    stopDark();
  });

  it('a fixed theme does not listen; no media query offered counts as light', () => {
    const media = fakeMedia(true);
    followTheme('light', root, media)();
    expect(media.addEventListener).not.toHaveBeenCalled();
    expect(root.className).toBe('light');
    followTheme('system', root, null)();
    expect(root.className).toBe('light');
  });
});
