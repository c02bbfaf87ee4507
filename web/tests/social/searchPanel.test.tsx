// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { useState } from 'react';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { SearchPanel } from '../../src/social/SearchPanel';
import { newSearchRecord } from '../../src/social/searchQuery';
import type { SearchRecord } from '../../src/social/searchQuery';
import { SEARCH_HELP, searchStatusLine } from '../../src/social/searchStatus';
import type { StatusInput } from '../../src/social/searchStatus';

afterEach(cleanup);

describe('status line', () => {
  const base: StatusInput = { text: 'cats', errors: [], isLoading: false, count: 1, scope: 'global', includeDismissed: false };
  it.each<[Partial<StatusInput>, string]>([
    [{ text: ' ' }, SEARCH_HELP],
    [{ errors: ['Missing )', 'x'], isLoading: true }, 'Missing )'],
    [{ isLoading: true }, 'Loading results…'],
    [{}, '1 result'],
    [{ count: 0, scope: 'follows', includeDismissed: true }, '0 results from people you follow · including dismissed'],
  ])('%o', (over, line) => {
    expect(searchStatusLine({ ...base, ...over })).toBe(line);
  });
});

function Harness({ seen }: { seen: SearchRecord[] }) {
  const [record, setRecord] = useState(newSearchRecord(0, () => 0));
  seen.push(record);
  return <SearchPanel record={record} onChange={(c) => setRecord((r) => ({ ...r, ...c }))} run={{ isLoading: false, count: 0, errors: [] }} />;
}

describe('SearchPanel', () => {
  it('shows syntax errors and the nsec refusal while typing; Search submits the trimmed text', () => {
    const seen: SearchRecord[] = [];
    render(<Harness seen={seen} />);
    const input = screen.getByPlaceholderText(/Search Nostr/);
    fireEvent.change(input, { target: { value: '(cats ' } });
    expect(screen.getByRole('status').textContent).toBe('Missing )');
    fireEvent.click(screen.getByText('More options'));
    fireEvent.change(input, { target: { value: ' cats ' } });
    fireEvent.change(screen.getByLabelText('From (npub / NIP-05 / name)'), { target: { value: 'NSEC1abc' } });
    expect(screen.getByRole('status').textContent).toBe('Refusing to search a private key (nsec)');
    fireEvent.change(screen.getByLabelText('From (npub / NIP-05 / name)'), { target: { value: '' } });
    fireEvent.click(screen.getByText('Search'));
    expect(seen.at(-1)?.query).toBe('cats');
    fireEvent.click(screen.getByText('Follows only'));
    expect(screen.getByRole('status').textContent).toBe('0 results from people you follow');
  });
});
