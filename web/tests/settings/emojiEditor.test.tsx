// @vitest-environment jsdom
// The emoji set editor against a test relay on loopback: a new set is
// published with its emoji, an http address is refused, an own set is
// rewritten only over a confirmed read, and deleting says what it does.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import type { NostrEvent } from 'nostr-tools';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startTestRelay, type TestRelay } from '../rig';
import { closeNet, installNet } from '../relay/net';
import { NostrProvider } from '../../src/relay';
import { resetConnectionCache } from '../../src/relay/connection';
import { noticeStore } from '../../src/ui/notices';
import EmojiSetEditor from '../../src/settings/emoji/EmojiSetEditor';
import { SET_CHANGED_ELSEWHERE, SET_UNCONFIRMED } from '../../src/social/emoji/confirmedRead';

const sk = generateSecretKey();
const pubkey = getPublicKey(sk);
const signer = new NSecSigner(sk);

let relay: TestRelay;

function mount() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <NostrProvider users={[{ method: 'nsec', pubkey, signer }]}>
        <EmojiSetEditor />
      </NostrProvider>
    </QueryClientProvider>,
  );
}

function lastNotice() {
  const all = noticeStore.getNotices();
  return all[all.length - 1];
}

const ownSets = (): NostrEvent[] => relay.events().filter((e) => e.kind === 30030 && e.pubkey === pubkey);

function seedSet(name: string, d: string, emojis: Array<[string, string]>) {
  relay.seed(
    finalizeEvent(
      { kind: 30030, created_at: Math.floor(Date.now() / 1000) - 60, content: '', tags: [['d', d], ['title', name], ...emojis.map(([s, u]) => ['emoji', s, u])] },
      sk,
    ),
  );
}

beforeEach(async () => {
  relay = await startTestRelay();
  installNet(relay);
});
afterEach(async () => {
  cleanup();
  resetConnectionCache();
  await closeNet();
});

describe('emoji set editor', () => {
  it('a new set: an http address is refused, an https one is added, publishing sends the set', async () => {
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'New Set' }));
    fireEvent.change(screen.getByLabelText('Set name'), { target: { value: 'Party' } });
    const code = screen.getByLabelText('shortcode');
    const address = screen.getByLabelText('Image URL');
    fireEvent.change(code, { target: { value: 'party parrot' } });
    fireEvent.change(address, { target: { value: 'http://img.example/parrot.gif' } });
    fireEvent.keyDown(address, { key: 'Enter' });
    expect(lastNotice()).toMatchObject({ title: 'Emoji image URLs must start with https://', variant: 'destructive' });
    expect(screen.getByText('0 emojis')).toBeTruthy();
    fireEvent.change(address, { target: { value: 'https://img.example/parrot.gif' } });
    fireEvent.keyDown(address, { key: 'Enter' });
    expect(screen.getByText('1 emojis')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Publish Set' }));
    await waitFor(() => expect(lastNotice()).toMatchObject({ title: 'Published', description: '"Party" — 1 emojis' }), { timeout: 10_000 });
    const [published] = ownSets();
    expect(published?.tags.filter((t) => t[0] === 'title' || t[0] === 'emoji')).toEqual([
      ['title', 'Party'],
      ['emoji', 'party_parrot', 'https://img.example/parrot.gif'],
    ]);
  });

  it('saving an own set while the relay does not answer publishes nothing', async () => {
    seedSet('Mine', 'mine', [['wave', 'https://img.example/wave.png']]);
    mount();
    fireEvent.click(await screen.findByText('Mine', {}, { timeout: 10_000 }));
    expect(screen.getByRole('heading', { name: 'Edit Emoji Set' })).toBeTruthy();
    relay.switches.silent = true;
    fireEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    await waitFor(() => expect(lastNotice()).toMatchObject({ title: 'Save failed', description: SET_UNCONFIRMED }), { timeout: 30_000 });
    expect(ownSets()).toHaveLength(1);
  }, 40_000);

  it('"Save Changes" over a version saved on another device meanwhile is refused and publishes nothing', async () => {
    seedSet('Mine', 'mine', [['wave', 'https://img.example/wave.png']]);
    mount();
    fireEvent.click(await screen.findByText('Mine', {}, { timeout: 10_000 }));
    // Another device adds an emoji to the same set while this draft is open.
    relay.seed(
      finalizeEvent(
        {
          kind: 30030,
          created_at: Math.floor(Date.now() / 1000),
          content: '',
          tags: [['d', 'mine'], ['title', 'Mine'], ['emoji', 'wave', 'https://img.example/wave.png'], ['emoji', 'cat', 'https://img.example/cat.png']],
        },
        sk,
      ),
    );
    const before = relay.received.length;
    fireEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    await waitFor(() => expect(lastNotice()).toMatchObject({ title: 'Save failed', description: SET_CHANGED_ELSEWHERE }), { timeout: 20_000 });
    expect(relay.received.slice(before).some((m) => Array.isArray(m.message) && m.message[0] === 'EVENT')).toBe(false);
    expect(ownSets()[0]?.tags.filter((t) => t[0] === 'emoji')).toHaveLength(2);
  }, 30_000);

  it('deleting an own set says what it does, then publishes an empty version', async () => {
    seedSet('Mine', 'mine', [['wave', 'https://img.example/wave.png']]);
    mount();
    await screen.findByText('Mine', {}, { timeout: 10_000 });
    fireEvent.click(screen.getByRole('button', { name: 'Delete Mine' }));
    const item = screen.getByText('Mine').closest('li') as HTMLElement;
    expect(
      within(item).getByText('You created "Mine". Deleting publishes an empty version of it, so it shows no emoji for you or for anyone subscribed to it.'),
    ).toBeTruthy();
    fireEvent.click(within(item).getByRole('button', { name: 'Delete from Nostr' }));
    await waitFor(() => expect(lastNotice()?.title).toBe('Deleted'), { timeout: 10_000 });
    const newest = ownSets().sort((a, b) => b.created_at - a.created_at)[0];
    expect(newest?.tags.filter((t) => t[0] === 'emoji')).toEqual([]);
    expect(newest?.tags.find((t) => t[0] === 'd')?.[1]).toBe('mine');
  });
});
