// @vitest-environment jsdom
// The compose dialog and the poll card in the page: draft restore and
// discard, the poll editor building nothing without a recipient, the preview
// texts, and the static poll card's labels.
import { NSecSigner } from '@nostrify/nostrify';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { ComposeDialog } from '../../src/compose/ComposeDialog';
import { PollCard } from '../../src/compose/polls/PollCard';
import { saveDraft } from '../../src/compose/store';
import { NostrProvider } from '../../src/relay';
import { idbGetSync, STORAGE_KEYS } from '../../src/storage';

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const users = [{ method: 'nsec', pubkey: pk, signer: new NSecSigner(sk) }];

function wrap(node: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <NostrProvider users={users}>{node}</NostrProvider>
    </QueryClientProvider>,
  );
}

afterEach(() => cleanup());

describe('compose dialog', () => {
  it('restores the draft of the account with its banner, and Discard asks first', async () => {
    saveDraft({ content: 'unsent words', title: '', isLongForm: false, images: [], customEmojiTags: [], replyTo: null, quotedEvent: null, savedAt: 1, ownerPubkey: pk });
    wrap(<ComposeDialog open onClose={() => {}} />);
    expect(await screen.findByText('Draft restored — your unsent note was saved.')).toBeTruthy();
    expect((screen.getByRole('textbox', { name: 'New Post' }) as HTMLTextAreaElement).value).toBe('unsent words');
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(await screen.findByText('Discard draft?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await act(async () => {});
    expect(idbGetSync(STORAGE_KEYS.COMPOSE_DRAFT)).toBeNull();
    expect((screen.getByRole('textbox', { name: 'New Post' }) as HTMLTextAreaElement).value).toBe('');
  });

  it('a zap poll without recipients is not previewed; with the user as recipient it is, as a static poll', async () => {
    wrap(<ComposeDialog open onClose={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Poll' }));
    const field = screen.getByRole('textbox', { name: 'New Post' });
    fireEvent.change(field, { target: { value: 'Tea or coffee?' } });
    expect(field.getAttribute('placeholder')).toBe('Ask a question…');
    fireEvent.change(screen.getByLabelText('Option 1'), { target: { value: 'Tea' } });
    fireEvent.change(screen.getByLabelText('Option 2'), { target: { value: 'Coffee' } });
    fireEvent.click(screen.getByLabelText('Zap poll'));
    fireEvent.click(screen.getByRole('button', { name: /^Remove / }));
    expect(screen.getByText('Add at least one recipient.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(screen.queryByTestId('compose-preview')).toBeNull();

    fireEvent.click(screen.getByLabelText('Free (anyone, once)'));
    fireEvent.keyDown(field, { key: 'Enter', ctrlKey: true });
    expect(await screen.findByTestId('compose-preview')).toBeTruthy();
    expect(screen.getByText('This is how your note will appear. Nothing is posted until you confirm.')).toBeTruthy();
    expect(document.querySelector('[data-poll="static"]')).toBeTruthy();
    expect(screen.getByText('2 options')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Confirm post' })).toBeTruthy();
  });
});

describe('poll card', () => {
  it('draws the static form with the zap label, range and gate', () => {
    const event = finalizeEvent(
      {
        kind: 6969,
        content: 'Which?',
        created_at: 1,
        tags: [['poll_option', '0', 'One'], ['poll_option', '1', 'Two'], ['value_minimum', '10'], ['value_maximum', '50'], ['filter', 'both'], ['p', pk]],
      },
      sk,
    );
    wrap(<PollCard event={event} staticForm />);
    expect(screen.getByText('zap to vote · 10–50 sats')).toBeTruthy();
    expect(screen.getByText("2 options · Pollmaker's follows and followers only")).toBeTruthy();
  });

  it('draws nothing for an event that is not a poll', () => {
    const event = finalizeEvent({ kind: 6969, content: 'x', created_at: 1, tags: [['poll_option', '0', 'Only']] }, sk);
    const { container } = wrap(<PollCard event={event} staticForm />);
    expect(container.textContent).toBe('');
  });
});
