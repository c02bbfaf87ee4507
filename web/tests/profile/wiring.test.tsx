// @vitest-environment jsdom
// The page-root links of the writing features: the profile view's Follow
// and Mute follow the real contact and mute lists (and the board menu the
// stored boards), zap polls count receipts only through the shared check,
// and a login-list change reads the user's own profile again.
import { NSecSigner } from '@nostrify/nostrify';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { bech32 } from '@scure/base';
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { useEffect } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { noticeStore } from '../../src/ui/notices';
import { LOGINS_CHANGED_EVENT } from '../../src/auth/loginList';
import { ProfileViewProvider, openProfileEditor, useProfileModal } from '../../src/profile';
import { WritingWiring } from '../../src/app/WritingWiring';
import { pollZapCheck } from '../../src/compose';
import { pollReceiptCheck } from '../../src/compose/polls/usePollVotes';
import { NostrProvider, type RelayPool } from '../../src/relay';
import { contactsKey, muteListKey } from '../../src/social';
import { STORAGE_KEYS, idbSetSync, putCachedProfile } from '../../src/storage';

const sk = generateSecretKey();
const me = getPublicKey(sk);
const users = [{ method: 'nsec', pubkey: me, signer: new NSecSigner(sk) }];
const friend = getPublicKey(generateSecretKey());
const stranger = getPublicKey(generateSecretKey());

function Opener({ pubkey }: { pubkey: string }) {
  const { openProfile } = useProfileModal();
  useEffect(() => openProfile(pubkey), [openProfile, pubkey]);
  return null;
}

function mount(client: QueryClient, pubkey: string) {
  return render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <NostrProvider users={users}>
          <ProfileViewProvider>
            <WritingWiring />
            <Opener pubkey={pubkey} />
          </ProfileViewProvider>
        </NostrProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

function seeded(): QueryClient {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(contactsKey(me), [friend]);
  client.setQueryData(muteListKey(me), finalizeEvent({ kind: 10000, created_at: 1, tags: [['p', stranger]], content: '' }, sk));
  return client;
}

afterEach(() => cleanup());

describe('profile view over the real lists', () => {
  it.each([
    ['a followed, unmuted person', friend, 'Unfollow', 'Mute'],
    ['a muted person not followed', stranger, 'Follow', 'Unmute'],
  ])('%s', async (_name, pubkey, follow, mute) => {
    await putCachedProfile(pubkey, { name: 'Someone' }, finalizeEvent({ kind: 0, created_at: 1, tags: [], content: '{"name":"Someone"}' }, generateSecretKey()));
    idbSetSync(STORAGE_KEYS.CUSTOM_FEEDS, JSON.stringify([{ id: 'b1', title: 'Friends board' }]));
    mount(seeded(), pubkey);
    const dialog = await screen.findByRole('dialog', { name: 'User profile' });
    await waitFor(() => expect(within(dialog).getByRole('button', { name: mute })).toBeTruthy());
    expect(within(dialog).getByRole('button', { name: follow })).toBeTruthy();
    // The board menu is there because a board is stored.
    expect(within(dialog).getByRole('button', { name: /Add to sorvaline/ })).toBeTruthy();
  });

  it('a login-list change refetches the user\'s own profile', async () => {
    const client = seeded();
    mount(client, friend);
    await screen.findByRole('dialog', { name: 'User profile' });
    client.setQueryData(['author', me], { metadata: { name: 'old' } });
    expect(client.getQueryState(['author', me])?.isInvalidated).toBe(false);
    act(() => void window.dispatchEvent(new CustomEvent(LOGINS_CHANGED_EVENT, { detail: {} })));
    expect(client.getQueryState(['author', me])?.isInvalidated).toBe(true);
  });

  it('a failed copy of the npub is told by one notice', async () => {
    const writeText = vi.fn(async () => {
      throw new DOMException('denied', 'NotAllowedError');
    });
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    // The store shows one notice at a time, so every notice raised is counted as it comes.
    const raised = new Map<string, string>();
    const stop = noticeStore.subscribe(() => {
      for (const n of noticeStore.getNotices()) if (n.open) raised.set(n.id, n.title);
    });
    try {
      mount(seeded(), friend);
      const dialog = await screen.findByRole('dialog', { name: 'User profile' });
      raised.clear();
      fireEvent.click(within(dialog).getByText(/^npub1/));
      await waitFor(() => expect([...raised.values()]).toContain('Copy failed'));
      await new Promise((r) => setTimeout(r, 50));
      expect([...raised.values()]).toEqual(['Copy failed']);
    } finally {
      stop();
    }
  });

  it('the profile editor opens on its window event', async () => {
    mount(seeded(), friend);
    await screen.findByRole('dialog', { name: 'User profile' });
    act(() => openProfileEditor());
    expect(await screen.findByRole('dialog', { name: 'Customize Profile' })).toBeTruthy();
  });
});

/** A well-formed 1,000-sat invoice (signature zeros): enough for the amount check. */
function invoice1000(): string {
  const words: number[] = [];
  const ts = 1_700_000_000;
  for (let i = 6; i >= 0; i--) words.push(Math.floor(ts / 32 ** i) % 32);
  words.push(1, 1, 20);
  for (let i = 0; i < 51; i++) words.push(i % 32);
  words.push(16);
  for (let i = 0; i < 104; i++) words.push(0);
  return bech32.encode('lnbc10u', words, 2_000);
}

describe('the zap-poll receipt check', () => {
  const server = generateSecretKey();
  const serverPk = getPublicKey(server);
  const poll = 'ef'.repeat(32);
  const request = finalizeEvent(
    { kind: 9734, created_at: 1_700_000_000, content: '', tags: [['p', friend], ['e', poll], ['amount', '1000000'], ['poll_option', '1']] },
    generateSecretKey(),
  );
  const receipt = (key: Uint8Array, amount = invoice1000()): NostrEvent =>
    finalizeEvent(
      { kind: 9735, created_at: 1_700_000_100, content: '', tags: [['p', friend], ['e', poll], ['bolt11', amount], ['description', JSON.stringify(request)]] },
      key,
    );
  // The check itself asks no relay: the signers are the poll's recipients' answers.
  const attacker = getPublicKey(generateSecretKey());
  const attackerServer = generateSecretKey();
  const forged = finalizeEvent(
    {
      kind: 9735,
      created_at: 1_700_000_100,
      content: '',
      tags: [['p', attacker], ['e', poll], ['bolt11', invoice1000()], ['description', JSON.stringify(finalizeEvent(
        { kind: 9734, created_at: 1_700_000_000, content: '', tags: [['p', attacker], ['e', poll], ['amount', '1000000'], ['poll_option', '1']] },
        generateSecretKey(),
      ))]],
    },
    attackerServer,
  );
  const check = pollReceiptCheck(poll, new Map([[friend, serverPk], [attacker, null]]));
  // Known or not, the server of a key the poll does not name never makes a receipt count.
  const recipientOnly = pollReceiptCheck(poll, new Map([[friend, serverPk]]));

  it.each([
    ['a receipt of the recipient\'s zap server', receipt(server), true],
    ['a receipt signed by a throwaway key', receipt(generateSecretKey()), false],
    ['a receipt paying someone the poll does not name', forged, false],
  ])('%s', (_name, r, ok) => {
    const verdict = check(r);
    expect(verdict.ok).toBe(ok);
    expect(recipientOnly(r).ok).toBe(ok);
    if (verdict.ok) {
      expect(verdict.amountSats).toBe(1_000);
      expect(verdict.request.id).toBe(request.id);
    }
  });

  it('the page\'s poll check asks the shared signer lookup', () => {
    expect(typeof pollZapCheck({} as RelayPool).resolveSigner).toBe('function');
  });
});
