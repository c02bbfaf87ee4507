// @vitest-environment jsdom
// Saving an emoji seen in a reaction: which glyphs can be saved, the
// logged-out text, and adding to a set, subscribing to and copying the
// reactor's pack, with the toasts each answer gives.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';

const state = vi.hoisted(() => ({
  user: null as null | { pubkey: string },
  toasts: [] as Array<{ title: string; description?: string }>,
  added: [] as unknown[],
  addAnswer: true as boolean | Error,
}));

vi.mock('../../src/relay', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/relay')>();
  return {
    ...real,
    useNostr: () => ({ pool: {}, user: state.user, users: [], publish: async () => { throw new Error('no'); } }),
    useAuthor: () => ({ data: undefined, isPending: false }),
  };
});

vi.mock('../../src/ui/notices', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/ui/notices')>();
  return { ...real, toast: (t: { title: string; description?: string }) => void state.toasts.push({ title: t.title, ...(t.description ? { description: t.description } : {}) }) };
});

const PACK = { name: 'Cats', dTag: 'cats', pubkey: 'b'.repeat(64), emojis: [{ shortcode: 'blob', url: 'https://e.example/blob.png' }] };
vi.mock('../../src/social/useEmojiCollection', () => ({
  BUILT_IN_PACK: { name: 'Built-in', dTag: 'built-in', pubkey: 'built-in', emojis: [] },
  useOwnEmojiSets: () => ({
    ownSets: [{ name: 'Faves', dTag: 'faves', pubkey: 'a'.repeat(64), emojis: [] }],
    isLoading: false,
    addEmojiToSet: async (emoji: unknown, set: unknown, name: string) => {
      state.added.push([emoji, set && (set as { name: string }).name, name]);
      if (state.addAnswer instanceof Error) throw state.addAnswer;
      return state.addAnswer;
    },
    copyPack: async () => {},
    subscribePack: async () => { throw new Error('relays did not answer'); },
    isPackSubscribed: () => false,
  }),
  useReactionSourcePacks: () => ({ data: [PACK], isLoading: false }),
}));

const { ReactionChips, savableEmoji, STANDARD_EMOJI_IMAGES } = await import('../../src/cards');
const { TooltipProvider } = await import('../../src/ui/input');

const reaction = (content: string, tags: string[][] = []): NostrEvent => ({
  id: 'f'.repeat(64), pubkey: 'c'.repeat(64), created_at: 1, kind: 7, tags, content, sig: '',
});
const wrap = (node: ReactNode) => (
  <QueryClientProvider client={new QueryClient()}>
    <TooltipProvider>{node}</TooltipProvider>
  </QueryClientProvider>
);

afterEach(() => {
  cleanup();
  state.user = null;
  state.toasts = [];
  state.added = [];
  state.addAnswer = true;
});

describe('which glyphs can be saved', () => {
  it.each([
    ['custom https', { type: 'custom', shortcode: 'blob', url: 'https://e.example/blob.png' }, { shortcode: 'blob', url: 'https://e.example/blob.png' }],
    ['custom with a hostile scheme', { type: 'custom', shortcode: 'x', url: 'javascript:alert(1)' }, null],
    ['heart, presentation selector dropped', { type: 'emoji', text: '❤️' }, { shortcode: 'emoji_2764', url: `${STANDARD_EMOJI_IMAGES}2764.png` }],
    ['skin tone sequence', { type: 'emoji', text: '👍🏽' }, { shortcode: 'emoji_1f44d-1f3fd', url: `${STANDARD_EMOJI_IMAGES}1f44d-1f3fd.png` }],
    ['muted text', { type: 'muted', text: 'nice' }, null],
    ['hidden', { type: 'hidden' }, null],
  ] as const)('%s', (_n, glyph, expected) => {
    expect(savableEmoji(glyph)).toEqual(expected);
  });
});

describe('the save-emoji popover from a reaction chip', () => {
  const custom = reaction(':blob:', [['emoji', 'blob', 'https://e.example/blob.png']]);
  const open = async () => {
    render(wrap(<ReactionChips reactions={[custom]} />));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: ':blob:' })));
  };

  it('asks a logged-out reader to log in', async () => {
    await open();
    expect(await screen.findByText('Log in to save emoji to your collection.')).toBeTruthy();
    expect(document.querySelector('[data-save-emoji="blob"]')?.textContent).toContain(':blob:');
  });

  it.each([
    ['added', true, { title: 'Added :blob:', description: 'Saved to Faves' }],
    ['already there', false, { title: 'Already in that set' }],
    ['refused', new Error('Could not confirm your current set'), { title: 'Could not add emoji', description: 'Could not confirm your current set' }],
  ] as const)('adding to an own set: %s', async (_n, answer, toast) => {
    state.user = { pubkey: 'a'.repeat(64) };
    state.addAnswer = answer;
    await open();
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: /Faves/ })));
    await waitFor(() => expect(state.toasts).toEqual([toast]));
  });

  it('"New set…" asks for a name, "My Emojis" when left empty', async () => {
    state.user = { pubkey: 'a'.repeat(64) };
    await open();
    fireEvent.click(await screen.findByRole('button', { name: 'New set…' }));
    const input = screen.getByLabelText('Name your new emoji set') as HTMLInputElement;
    expect(input.value).toBe('My Emojis');
    fireEvent.change(input, { target: { value: '  ' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Create' })));
    await waitFor(() => expect(state.toasts).toEqual([{ title: 'Added :blob:', description: 'Saved to My Emojis' }]));
    expect(state.added).toEqual([[{ shortcode: 'blob', url: 'https://e.example/blob.png' }, null, 'My Emojis']]);
  });

  it("offers the reactor's pack: copy, a failed subscription, and the pack shown", async () => {
    state.user = { pubkey: 'a'.repeat(64) };
    await open();
    expect(await screen.findByText('From “Cats”')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy to my sets' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Subscribe to pack' })));
    await waitFor(() =>
      expect(state.toasts).toEqual([
        { title: 'Copied “Cats”', description: 'Editable copy in your emoji sets' },
        { title: 'Could not subscribe', description: 'relays did not answer' },
      ]),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Show pack' }));
    expect(document.querySelector('[data-source-pack="Cats"] img[alt=":blob:"]')).toBeTruthy();
  });
});
