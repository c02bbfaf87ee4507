// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { nip19, type NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContentHandlersContext, type NoteLookup } from '../content/handlers';
import { NoteContent } from '../content/NoteContent';
import { KindBody } from './KindBody';
import { NotePreview } from './NotePreview';
import { finalizeEvent, generateSecretKey } from 'nostr-tools';

vi.mock('../../relay', async (original) => {
  const actual = await original<typeof import('../../relay')>();
  const pool = { query: async () => [], group: () => pool, relay: () => pool };
  return {
    ...actual,
    useNostr: () => ({ pool, user: null, users: [], publish: async () => undefined }),
    useAuthor: () => ({ data: undefined, isLoading: false }),
  };
});

afterEach(cleanup);

const PK = 'e'.repeat(64);
let n = 0;
const ev = (kind: number, content = '', tags: string[][] = []): NostrEvent => ({
  id: (++n).toString(16).padStart(64, 'a'),
  pubkey: PK,
  created_at: Math.floor(Date.now() / 1000) - 120,
  kind,
  tags,
  content,
  sig: '',
});

function wrap(children: ReactNode, lookup?: NoteLookup) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return (
    <QueryClientProvider client={qc}>
      <MemoryRouter>
        <ContentHandlersContext.Provider value={{ lookup }}>{children}</ContentHandlersContext.Provider>
      </MemoryRouter>
    </QueryClientProvider>
  );
}

describe('kind bodies', () => {
  it('a note holding only a nevent code is the embedded note, not the fallback line', async () => {
    const target = ev(1, 'the quoted note');
    const lookup: NoteLookup = { byId: async (id) => (id === target.id ? target : null), byAddress: async () => null };
    const note = ev(1, `nostr:${nip19.neventEncode({ id: target.id })}`);
    const { container } = render(wrap(<KindBody event={note} />, lookup));
    await screen.findByText('the quoted note');
    expect(container.textContent).not.toContain('kind 1 ·');
    expect(container.querySelector('[data-embedded="found"]')).not.toBeNull();
  });

  it('a missing embedded note shows the not-found card with its debug line', async () => {
    const lookup: NoteLookup = { byId: async () => null, byAddress: async () => null };
    const id = 'b'.repeat(64);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      render(wrap(<NoteContent event={ev(1, nip19.neventEncode({ id, relays: ['wss://r.example.com', 'wss://127.0.0.1'] }))} />, lookup));
      // The first attempt failed: the second is on its way (retries after 2 and 4 seconds).
      await waitFor(() => expect(document.body.textContent).toContain('Looking for this note — attempt 2…'));
      await vi.advanceTimersByTimeAsync(6_500);
      await screen.findByText('Referenced note not found');
    } finally {
      vi.useRealTimers();
    }
    expect(screen.getByText(/tried 3 times/)).toBeTruthy();
    expect(screen.getByTitle('Click to see full debug info').textContent).toBe('bbbbbbbb… · relays: r.example.com');
  });

  it('codes at the depth limit are drawn as short text', () => {
    const code = nip19.noteEncode('c'.repeat(64));
    const { container } = render(wrap(<NoteContent event={ev(1, code)} depth={3} />));
    expect(container.textContent).toBe(`nostr:${code.slice(0, 12)}…`);
  });

  it.each([
    ['an unknown kind with an alt tag shows the alt', ev(4242, '', [['alt', 'Something special']]), 'Something special'],
    ['an unknown kind without alt shows kind and id', ev(4242, ''), 'kind 4242 · '],
    ['a repository named after its clone URL without ".git"', ev(30617, '', [['d', 'ff'.repeat(20)], ['clone', 'https://git.example/o/sorvalines.git']]), 'Repository · sorvalines'],
    ['a HEAD branch without a ref shows no hash', ev(30618, '', [['HEAD', 'ref: refs/heads/main'], ['refs/heads/dev', '1234567890']]), 'active branch main'],
    ['a repository state with nothing tracked', ev(30618, '', [['d', 'x']]), 'Repository state tracking stopped'],
    ['an encrypted gratitude entry', ev(36669, 'secret', [['d', '2025-01-01'], ['day', '3'], ['encrypted', '']]), '🔒 Encrypted gratitude entry'],
    ['a date-based calendar event as written', ev(31922, '', [['title', 'Meet'], ['start', '2025-05-01'], ['location', 'Hall']]), '2025-05-01 · Hall'],
    ['a highlight without context is quoted', ev(9802, 'quoted words'), '“quoted words”'],
  ])('%s', (_name, event, text) => {
    const { container } = render(wrap(<KindBody event={event} />));
    expect(container.textContent).toContain(text);
    if (event.kind === 30618 && text.startsWith('active')) expect(container.textContent).not.toContain('@');
  });

  it('a highlight with context marks every occurrence as text', () => {
    const { container } = render(wrap(<KindBody event={ev(9802, '<b>x</b>', [['context', 'a <b>x</b> b <b>x</b>']])} />));
    const marks = [...container.querySelectorAll('mark')].map((m) => m.textContent);
    expect(marks).toEqual(['<b>x</b>', '<b>x</b>']);
    expect(container.querySelector('b')).toBeNull();
  });

  it('HTML notes are drawn as their text; the Markdown toggle switches to the original', async () => {
    const { container } = render(wrap(<KindBody event={ev(1, '<p>Hello <b>there</b></p>')} />));
    expect(container.textContent).toContain('Hello there');
    expect(container.querySelector('b, p > b')).toBeNull();
    cleanup();
    render(wrap(<KindBody event={ev(1, 'some **bold** text')} />));
    expect(document.querySelector('strong')?.textContent).toBe('bold');
    screen.getByTitle('Show the original text exactly as written').click();
    await waitFor(() => expect(document.querySelector('strong')).toBeNull());
    expect(screen.getByText('show formatted')).toBeTruthy();
  });

  it('special-kind links are http(s) only', () => {
    const { container } = render(
      wrap(
        <>
          <KindBody event={ev(39701, '', [['d', 'example.com/page']])} />
          <KindBody event={ev(35128, '', [['d', 'blog'], ['source', 'javascript:alert(1)']])} />
          <KindBody event={ev(30617, '', [['d', 'repo'], ['web', 'javascript:alert(1)']])} />
        </>,
      ),
    );
    const hrefs = [...container.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(hrefs).toContain('https://example.com/page');
    for (const h of hrefs) expect(h).toMatch(/^https?:\/\//);
  });

  it('previews cut at 125 visible characters and open to the full body; an embedded event is shown itself', () => {
    const long = ev(1, `${'word '.repeat(40)}end`);
    const { container } = render(wrap(<NotePreview event={long} />));
    expect(container.textContent).toContain(' …');
    expect(container.textContent).not.toContain('end');
    screen.getByText('Show More').click();
    return waitFor(() => expect(container.textContent).toContain('end')).then(() => {
      expect(screen.getByText('Show Less')).toBeTruthy();
      cleanup();
      const inner = finalizeEvent({ kind: 1, created_at: 1, tags: [], content: 'inner text' }, generateSecretKey());
      const repost = ev(6, JSON.stringify(inner));
      expect(render(wrap(<NotePreview event={repost} />)).container.textContent).toContain('inner text');
    });
  });
});
