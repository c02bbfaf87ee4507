// @vitest-environment jsdom
// What the page's thread view does with its row actions: Reply opens the
// composer's inline reply box, Quote and Repost open the compose dialog with
// a callback that hands the published event back to the thread, Zap opens
// the zap dialog.
import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';

vi.mock('../../src/relay', async (importOriginal) =>
  (await import('../rig/quietRelay')).quietRelay(await importOriginal<typeof import('../../src/relay')>(), { user: { pubkey: 'a'.repeat(64) } }),
);

const { usePageThreadActions } = await import('../../src/threads/hostActions');
const { OPEN_COMPOSE_EVENT } = await import('../../src/compose');
const { WalletProvider } = await import('../../src/zaps');

const note: NostrEvent = { id: 'b'.repeat(64), pubkey: 'c'.repeat(64), created_at: 1_700_000_000, kind: 1, tags: [], content: 'hello', sig: '' };
const wrap = ({ children }: { children: ReactNode }) => <QueryClientProvider client={new QueryClient()}>{children}</QueryClientProvider>;

afterEach(cleanup);

describe('the thread rows act through the composer and the zap dialog', () => {
  it.each([
    ['onQuote', 'quotedEvent'],
    ['onRepost', 'repostEvent'],
  ] as const)('%s opens the compose dialog with the note, and its result reaches the thread', (action, field) => {
    const seen: Array<Record<string, unknown>> = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(OPEN_COMPOSE_EVENT, listener);
    const { result } = renderHook(() => usePageThreadActions(), { wrapper: wrap });
    const done = vi.fn();
    result.current.actions[action]!(note, done);
    window.removeEventListener(OPEN_COMPOSE_EVENT, listener);
    expect(seen).toHaveLength(1);
    expect(seen[0]![field]).toBe(note);
    const published = { ...note, id: 'd'.repeat(64) };
    (seen[0]!.onPublished as (e: NostrEvent) => void)(published);
    expect(done).toHaveBeenCalledWith(published);
  });

  it('Reply renders the inline reply box for that note; its cancel closes it', async () => {
    const { result } = renderHook(() => usePageThreadActions(), { wrapper: wrap });
    const onClose = vi.fn();
    render(<>{result.current.actions.renderReplyBox!(note, () => {}, onClose)}</>, { wrapper: wrap });
    expect(await screen.findByRole('textbox')).toBeTruthy();
    act(() => screen.getByRole('button', { name: /cancel|close/i }).click());
    expect(onClose).toHaveBeenCalled();
  });

  it('Zap opens the zap dialog for the note', async () => {
    const Host = () => {
      const { actions, dialogs } = usePageThreadActions();
      return (
        <>
          <button type="button" onClick={() => actions.onZap!(note)}>zap it</button>
          {dialogs}
        </>
      );
    };
    render(
      <WalletProvider>
        <Host />
      </WalletProvider>,
      { wrapper: wrap },
    );
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => screen.getByText('zap it').click());
    expect(await screen.findByRole('dialog')).toBeTruthy();
  });
});
