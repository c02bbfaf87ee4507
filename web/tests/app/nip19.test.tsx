// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MemoryRouter, Route, Routes } from 'react-router';
import { nip19 } from 'nostr-tools';
import type { Event as NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addressQueryKey, eventQueryKey, nip19View } from '../../src/app/nip19Route';

const seams = vi.hoisted(() => ({
  note: null as unknown,
  address: null as unknown,
  fetchNoteById: vi.fn(),
  queryFirstEvent: vi.fn(),
}));

vi.mock('../../src/app/seams', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/app/seams')>();
  return {
    ...real,
    ProfilePanel: ({ pubkey }: { pubkey: string }) => <div data-testid="profile-panel">{pubkey}</div>,
    useFetchNoteById: () => seams.fetchNoteById,
    useQueryFirstEvent: () => seams.queryFirstEvent,
    // The card and its parent fetch need the relay layer; here only the card's place on the page matters.
    useReplyParents: () => new Map(),
    NoteCard: ({ note }: { note: NostrEvent }) => <article>{note.content}</article>,
  };
});

const { default: NIP19Page } = await import('../../src/app/NIP19Page');

const PK = '11'.repeat(32);
const ID = '22'.repeat(32);
const npub = nip19.npubEncode(PK);
const note = nip19.noteEncode(ID);
const nprofile = nip19.nprofileEncode({ pubkey: PK, relays: ['wss://r.example.com'] });
const nevent = nip19.neventEncode({ id: ID, relays: ['wss://a.example.com', 'wss://b.example.com'], author: PK });
const naddr = nip19.naddrEncode({ kind: 30023, pubkey: PK, identifier: 'post', relays: [] });
const nsec = nip19.nsecEncode(new Uint8Array(32).fill(7));

/** The same code with one data character changed. */
function oneChanged(code: string): string {
  const i = code.length - 10;
  return code.slice(0, i) + (code[i] === 'q' ? 'p' : 'q') + code.slice(i + 1);
}

describe('what the identifier page shows', () => {
  it.each([
    ['npub', npub, { view: 'profile', pubkey: PK }],
    ['nprofile', nprofile, { view: 'profile', pubkey: PK }],
    ['note', note, { view: 'event', id: ID, relays: [] }],
    ['nevent with hints and author', nevent, { view: 'event', id: ID, relays: ['wss://a.example.com', 'wss://b.example.com'], author: PK }],
    ['naddr', naddr, { view: 'address', kind: 30023, pubkey: PK, identifier: 'post', relays: [] }],
    ['npub with one character changed', oneChanged(npub), { view: 'invalid' }],
    ['note with one character changed', oneChanged(note), { view: 'invalid' }],
    ['npub prefix, nonsense after', 'npub1notakey', { view: 'invalid' }],
    ['upper-case npub', npub.toUpperCase(), { view: 'not-found' }],
    ['upper-case prefix only', 'NPUB1' + npub.slice(5), { view: 'not-found' }],
    ['a plain word', 'about', { view: 'not-found' }],
    ['an lnurl', 'lnurl1dp68gurn8ghj7um9wfmxjcm99e3k7mf0v9cxj0m385ekvcenxc6r2c35xvukxefcv5mkvv34x5ekzd3ev56nyd3hxqurzepexejxxepnxscrvwfnv9nxzcn9xq6xyefhvgcxxcmyxymnserxfq5fns', { view: 'not-found' }],
    ['empty', '', { view: 'not-found' }],
    ['absent', undefined, { view: 'not-found' }],
    ['nsec', nsec, { view: 'private-key' }],
    ['nsec that would not even decode', 'nsec1xyz', { view: 'private-key' }],
  ])('%s', (_name, param, expected) => {
    expect(nip19View(param)).toEqual(expected);
  });

  it('an nsec is never handed to the decoder', () => {
    const decode = vi.fn(nip19.decode);
    expect(nip19View(nsec, decode as never)).toEqual({ view: 'private-key' });
    expect(decode).not.toHaveBeenCalled();
  });

  it('a decoded type outside the five is unsupported', () => {
    expect(nip19View('npub1x', () => ({ type: 'nrelay', data: '' }))).toEqual({ view: 'unsupported', type: 'nrelay' });
  });

  it('query keys', () => {
    expect(eventQueryKey(ID, ['wss://a', 'wss://b'], PK)).toEqual(['event', ID, 'wss://a,wss://b', PK]);
    expect(eventQueryKey(ID, [])).toEqual(['event', ID, '', '']);
    expect(addressQueryKey(30023, PK, 'post')).toEqual(['naddr', 30023, PK, 'post']);
  });
});

function renderAt(path: string) {
  window.history.replaceState(null, '', path);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/:nip19" element={<NIP19Page />} />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const event: NostrEvent = { id: ID, pubkey: PK, kind: 1, created_at: 1_700_000_000, tags: [], content: 'hello there', sig: '00'.repeat(64) };

describe('identifier page', () => {
  beforeEach(() => {
    seams.fetchNoteById.mockReset().mockResolvedValue(null);
    seams.queryFirstEvent.mockReset().mockResolvedValue(null);
  });
  afterEach(cleanup);

  it('nsec: the warning, the address bar holds "/", nothing fetched', () => {
    renderAt(`/${nsec}`);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('That is a PRIVATE key — treat it as compromised');
    expect(window.location.pathname).toBe('/');
    expect(screen.getByText(/We have not decoded it, stored it, or sent it anywhere\./)).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Go home' }).getAttribute('href')).toBe('/');
    expect(seams.fetchNoteById).not.toHaveBeenCalled();
  });

  it.each([
    ['Page Not Found', 'about', 'The requested page does not exist.'],
    ['Invalid Identifier', oneChanged(npub), 'The provided NIP-19 identifier is invalid or unsupported'],
  ])('%s', (title, path, text) => {
    renderAt(`/${path}`);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(title);
    expect(screen.getByRole('alert').textContent).toContain(text);
  });

  it('profile: the profile view of the key, for npub and nprofile', () => {
    renderAt(`/${npub}`);
    expect(screen.getByTestId('profile-panel').textContent).toBe(PK);
    cleanup();
    renderAt(`/${nprofile}`);
    expect(screen.getByTestId('profile-panel').textContent).toBe(PK);
  });

  it('note: three placeholders, then the card; the fetch gets the hints and the author', async () => {
    let answer: (e: NostrEvent | null) => void = () => {};
    seams.fetchNoteById.mockReturnValue(new Promise((r) => (answer = r)));
    renderAt(`/${nevent}`);
    expect(document.querySelectorAll('[data-placeholder]')).toHaveLength(3);
    expect(seams.fetchNoteById).toHaveBeenCalledWith(
      expect.objectContaining({ id: ID, relays: ['wss://a.example.com', 'wss://b.example.com'], author: PK }),
    );
    answer(event);
    expect(await screen.findByText('hello there')).toBeTruthy();
  });

  it('note not found', async () => {
    renderAt(`/${note}`);
    expect(await screen.findByText('Event Not Found')).toBeTruthy();
    expect(screen.getByText('The requested event could not be found on connected relays')).toBeTruthy();
  });

  it('naddr: the pool query with kind, author and d tag, bounded by 5 s; found and not found', async () => {
    seams.queryFirstEvent.mockResolvedValue({ ...event, kind: 30023, content: 'long form' });
    renderAt(`/${naddr}`);
    expect(await screen.findByText('long form')).toBeTruthy();
    expect(seams.queryFirstEvent).toHaveBeenCalledWith(
      { kinds: [30023], authors: [PK], '#d': ['post'] },
      expect.objectContaining({ timeoutMs: 5000, signal: expect.any(AbortSignal) }),
    );
    cleanup();
    seams.queryFirstEvent.mockResolvedValue(null);
    renderAt(`/${naddr}`);
    expect(await screen.findByText('Content Not Found')).toBeTruthy();
    expect(screen.getByText('The requested resource could not be found on connected relays')).toBeTruthy();
  });
});
