// @vitest-environment jsdom
// The thread view over a 10,000-deep thread: it renders without a stack
// overflow, draws only a window of rows, clips the indentation, and shows
// the reply count; the card opens the thread of its target on a click.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withQueries } from '../rig/quietRelay';

const state = vi.hoisted(() => ({ rows: [] as unknown[], tree: null as unknown }));

vi.mock('../../src/relay', async (importOriginal) =>
  (await import('../rig/quietRelay')).quietRelay(await importOriginal<typeof import('../../src/relay')>()),
);

vi.mock('../../src/threads/useThread', () => ({
  useThread: () => ({
    ...state,
    target: undefined,
    rootId: null,
    events: [],
    isLoading: false,
    isFetching: false,
    error: null,
    refetch: () => {},
    injectReply: () => {},
    collapsed: new Set(),
    toggleCollapse: () => {},
  }),
}));

const { ThreadView } = await import('../../src/threads/ThreadView');
const { assembleThread } = await import('../../src/threads/gather');
const { NoteCard } = await import('../../src/cards');
const { openThread, useOpenThread, closeThread, OPEN_THREAD_KEY } = await import('../../src/threads/host');
// The page's composition root registers the thread opener; a card alone has none.
(await import('../../src/ui/hostActions')).registerHostActions({ openThread });

const hex = (n: number | string) => String(n).padStart(64, '0');
const PK = hex('abc');
const ev = (i: number, tags: string[][] = [], kind = 1): NostrEvent => ({
  id: hex(i.toString(16)), pubkey: PK, created_at: 1_700_000_000 + i, kind, tags, content: `note ${i}`, sig: '',
});

const wrap = withQueries;

afterEach(() => {
  cleanup();
  closeThread();
});

describe('thread view', () => {
  it('renders a 10,000-deep thread without drawing every row', () => {
    const chain = [ev(1)];
    for (let i = 2; i <= 10_000; i++) chain.push(ev(i, [['e', chain[0]!.id, '', 'root'], ['e', chain[i - 2]!.id, '', 'reply']]));
    const built = assembleThread(chain, chain[0]!.id, chain[9_999]!.id, null, new Set());
    state.rows = built.rows;
    state.tree = built.tree;
    // jsdom lays nothing out: give every element a dialog-sized box
    const h = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(600);
    const w = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(700);
    render(wrap(<ThreadView targetId={chain[9_999]!.id} />));
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Thread (9999 replies)');
    // The list reserves room for every row but draws only a window of them.
    const inner = document.querySelector('[data-thread-scroll] > div') as HTMLElement;
    expect(Number.parseInt(inner.style.height, 10)).toBeGreaterThanOrEqual(10_000 * 120);
    expect(document.querySelectorAll('[data-thread-row]').length).toBeLessThan(50);
    h.mockRestore();
    w.mockRestore();
  });

  it('shows the empty text with "Try again"', () => {
    state.rows = [];
    state.tree = null;
    render(wrap(<ThreadView targetId={hex(1)} />));
    expect(screen.getByText("This thread couldn't be loaded from your relays.")).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
  });
});

describe('opening a thread from a card', () => {
  function OpenId() {
    return <output data-testid="open">{useOpenThread() ?? ''}</output>;
  }

  it('a click on the card body opens its own thread; a reaction card opens its target', () => {
    const note = ev(7);
    render(wrap(<><NoteCard note={note} /><OpenId /></>));
    fireEvent.click(screen.getByText('note 7'));
    expect(screen.getByTestId('open').textContent).toBe(note.id);
    expect(sessionStorage.getItem(OPEN_THREAD_KEY)).toBe(note.id);
    cleanup();
    closeThread();
    const reaction = ev(8, [['e', hex('dead')], ['p', PK]], 7);
    render(wrap(<><NoteCard note={reaction} /><OpenId /></>));
    fireEvent.click(document.querySelector('[data-note-card]')!);
    expect(screen.getByTestId('open').textContent).toBe(hex('dead'));
  });

  it('a click on a control does not open the thread; a content warning hides the body until revealed', () => {
    const note = ev(9, [['content-warning', 'spoilers']]);
    const onThreadClick = vi.fn();
    render(wrap(<NoteCard note={note} onThreadClick={onThreadClick} />));
    expect(screen.queryByText('note 9')).toBeNull();
    fireEvent.click(screen.getByText('Content warning: spoilers'));
    expect(onThreadClick).not.toHaveBeenCalled();
    expect(screen.getByText('note 9')).toBeTruthy();
    fireEvent.click(screen.getByText('note 9'));
    expect(onThreadClick).toHaveBeenCalledTimes(1);
  });

  it('a repost with neither content nor an "e" tag shows "Reposted note unavailable"', () => {
    render(wrap(<NoteCard note={ev(10, [], 6)} />));
    expect(screen.getByText('Reposted note unavailable')).toBeTruthy();
  });
});
