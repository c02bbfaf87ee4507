// @vitest-environment jsdom
// Search tabs leave out notes dismissed elsewhere unless "Include dismissed" is on.
import { cleanup, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';

const hex = (n: string) => n.padStart(64, '0');
const note = (id: string, tags: string[][] = []): NostrEvent => ({
  id: hex(id), pubkey: hex('a'), created_at: 1_700_000_000, kind: 1, tags, content: `note ${id}`, sig: '',
});
const results = vi.hoisted(() => ({ notes: [] as NostrEvent[] }));
const dismissals = vi.hoisted(() => ({ dismissed: new Set<string>(), session: new Set<string>(), roots: new Set<string>() }));

vi.mock('../../src/social', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/social')>()),
  useSearchResults: () => ({ notes: results.notes, isLoading: false, isFetched: true, errors: [] }),
}));
vi.mock('../../src/saved', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/saved')>()),
  useBoardDismissals: () => ({ dismissals, saved: new Set(), savedSession: new Set() }),
}));
vi.mock('../../src/relay', async (importOriginal) =>
  (await import('../rig/quietRelay')).quietRelay(await importOriginal<typeof import('../../src/relay')>()),
);

const { SearchTabView } = await import('../../src/discover/SearchTabView');
const { dismissedResult } = await import('../../src/discover/searchResults');
const { newSearchRecord } = await import('../../src/social/searchQuery');

afterEach(() => {
  cleanup();
  dismissals.dismissed.clear();
  dismissals.session.clear();
  dismissals.roots.clear();
});

describe('dismissedResult', () => {
  const D = { dismissed: new Set([hex('d')]), session: new Set([hex('s')]), roots: new Set([hex('r')]) };
  it.each<[string, NostrEvent, boolean]>([
    ['a dismissed note', note('d'), true],
    ['a note dismissed this session', note('s'), true],
    ['a dismissed thread root', note('r'), true],
    ['a reply to a dismissed note', note('1', [['e', hex('d'), '', 'reply']]), true],
    ['a reply in a dismissed thread', note('2', [['e', hex('r'), '', 'root']]), true],
    ['a comment on a dismissed note', note('3', [['E', hex('d')]]), true],
    ['a note that only mentions a dismissed one', note('4', [['e', hex('d'), '', 'mention']]), false],
    ['an unrelated note', note('5', [['e', hex('9')]]), false],
  ])('%s', (_name, e, gone) => {
    expect(dismissedResult(e, D)).toBe(gone);
  });
});

describe('SearchTabView', () => {
  it('leaves dismissed results out with the toggle off and shows them with it on', () => {
    results.notes = [note('1'), note('d'), note('2', [['e', hex('d'), '', 'reply']])];
    dismissals.dismissed.add(hex('d'));
    const record = { ...newSearchRecord(0, () => 0), query: 'cats' };
    const client = new QueryClient();
    const view = render(
      <QueryClientProvider client={client}>
        <SearchTabView record={record} columns={1} />
      </QueryClientProvider>,
    );
    expect(screen.getByText('note 1')).toBeTruthy();
    expect(screen.queryByText('note d')).toBeNull();
    expect(screen.queryByText('note 2')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('1 result');

    view.rerender(
      <QueryClientProvider client={client}>
        <SearchTabView record={{ ...record, includeDismissed: true }} columns={1} />
      </QueryClientProvider>,
    );
    expect(screen.getByText('note d')).toBeTruthy();
    expect(screen.getByText('note 2')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('3 results · including dismissed');
  });
});
