// @vitest-environment jsdom
// The notification card: its placeholders after dismiss or save, a target
// that cannot be found (three retries, then the unavailable card with a
// manual retry), and long notes collapsed to 150 visible characters.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withQueries } from '../rig/quietRelay';

const lookups = vi.hoisted(() => ({ calls: 0, answer: null as NostrEvent | null }));

vi.mock('../../src/relay', async (importOriginal) =>
  (await import('../rig/quietRelay')).quietRelay(await importOriginal<typeof import('../../src/relay')>()),
);
vi.mock('../../src/threads', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/threads')>();
  return {
    ...real,
    lookupEvent: async () => {
      lookups.calls++;
      return lookups.answer;
    },
  };
});

const { NotificationCard } = await import('../../src/notifications/NotificationCard');
const { toItem } = await import('../../src/notifications/model');

const K = (c: string) => c.repeat(64);
let n = 0;
const ev = (kind: number, tags: string[][], content = ''): NostrEvent => ({
  id: (++n).toString(16).padStart(64, '0'), pubkey: K('b'), created_at: Math.floor(Date.now() / 1000) - 60, kind, tags, content, sig: '',
});
const item = (e: NostrEvent) => toItem(e, { anon: { pubkeys: [], eventIds: [] }, signerOf: () => null });
const wrap = withQueries;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  lookups.calls = 0;
  lookups.answer = null;
});

describe('placeholders', () => {
  it.each([
    ['undo', 'undo', 'onUndo'],
    ['dismissed', 'dismissed', null],
    ['saved', 'saved for later', 'onExpand'],
  ] as const)('%s shows "%s"', (state, text, handler) => {
    const calls = { onUndo: vi.fn(), onExpand: vi.fn() };
    render(wrap(<NotificationCard item={item(ev(1, [['p', K('a')]], 'hello'))} state={state} {...calls} />));
    fireEvent.click(screen.getByText(text));
    expect(calls.onUndo).toHaveBeenCalledTimes(handler === 'onUndo' ? 1 : 0);
    expect(calls.onExpand).toHaveBeenCalledTimes(handler === 'onExpand' ? 1 : 0);
    expect(screen.queryByText('hello')).toBeNull();
  });
});

describe('the target card', () => {
  it('after three retries: unavailable, the hint host, and a manual retry', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const reaction = ev(7, [['e', K('e'), 'wss://hint.example/path'], ['p', K('a')]], '+');
    render(wrap(<NotificationCard item={item(reaction)} />));
    expect(document.querySelector('[data-target-card="loading"]')).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(2_000 + 5_000 + 15_000 + 1_000));
    expect(lookups.calls).toBe(4);
    expect(screen.getByText('Original note unavailable')).toBeTruthy();
    expect(screen.getByText('hint.example')).toBeTruthy();
    // Nothing to react to or reply to while the note is missing.
    expect(screen.queryByText('Reply')).toBeNull();
    lookups.answer = { ...ev(1, [], 'the note itself'), id: K('e') };
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('the note itself')).toBeTruthy();
    expect(screen.getByText('Reply')).toBeTruthy();
  });
});

describe('long notes', () => {
  it('are cut after 150 visible characters until "Show More"', async () => {
    const words = Array.from({ length: 60 }, (_, i) => `word${i}`).join(' ');
    render(wrap(<NotificationCard item={item(ev(1, [['p', K('a')]], words))} />));
    const text = () => document.querySelector('[data-notification-card]')!.textContent ?? '';
    expect(text()).not.toContain('word59');
    fireEvent.click(screen.getByText('Show More'));
    expect(text()).toContain('word59');
    fireEvent.click(screen.getByText('Show Less'));
    expect(text()).not.toContain('word59');
  });
});
