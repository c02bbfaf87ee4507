// @vitest-environment jsdom
// The profile view's window events reach the follow and mute rewrites.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { NostrEvent } from '@nostrify/types';
import { NSecSigner } from '@nostrify/nostrify';
import { generateSecretKey, getPublicKey } from 'nostr-tools';

const state = vi.hoisted(() => ({
  user: null as null | { method: string; pubkey: string; signer: unknown },
  published: [] as Array<{ kind: number; tags?: string[][]; content?: string; created_at?: number }>,
  /** Answers the page's list reads when set. */
  query: null as null | (() => Promise<NostrEvent[]>),
}));

vi.mock('../../src/relay', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../src/relay')>();
  const pool = {
    // Every read is confirmed empty.
    req: async function* () {
      yield ['EOSE', 'sub'];
    },
    query: async () => (state.query ? state.query() : []),
    group: () => pool,
    relay: () => pool,
  };
  return {
    ...actual,
    useNostr: () => ({
      pool,
      user: state.user,
      users: state.user ? [state.user] : [],
      publish: async (t: { kind: number; tags?: string[][]; content?: string; created_at?: number }) => {
        state.published.push(t);
        // As the real publish: the template's time when it has one.
        return { id: 'x', pubkey: state.user?.pubkey, sig: '', created_at: 1, ...t } as unknown as NostrEvent;
      },
    }),
  };
});

const { ProfileSocialEvents, followCall, useFollows } = await import('../../src/social');
const relay = await import('../../src/relay');
const { noticeStore, dismiss } = await import('../../src/ui/notices');

const K = (c: string) => c.repeat(64);
const raise = (name: string, pubkey: string) => window.dispatchEvent(new CustomEvent(name, { detail: { pubkey } }));
const lastNotice = () => noticeStore.getNotices().at(-1);

function mount() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <ProfileSocialEvents />
    </QueryClientProvider>,
  );
  return client;
}

afterEach(() => {
  cleanup();
  dismiss();
  state.published = [];
  state.user = null;
  state.query = null;
});

describe('profile view events', () => {
  it('follow without a user asks to sign in and publishes nothing', async () => {
    mount();
    raise('profile:follow', K('a'));
    expect(lastNotice()).toMatchObject({ title: 'Not signed in', description: 'Sign in to follow people.' });
    expect(state.published).toEqual([]);
  });

  it('follow, mute and unmute rewrite the lists and say so', async () => {
    const sk = generateSecretKey();
    state.user = { method: 'nsec', pubkey: getPublicKey(sk), signer: new NSecSigner(sk) };
    const client = mount();
    raise('profile:follow', K('a'));
    await waitFor(() => expect(lastNotice()?.title).toBe('Followed'));
    expect(state.published[0]).toEqual({ kind: 3, tags: [['p', K('a')]], content: '', created_at: expect.any(Number) });
    expect(client.getQueryData(['contacts', state.user.pubkey])).toEqual([K('a')]);

    raise('profile:mute', K('b'));
    await waitFor(() => expect(lastNotice()?.title).toBe('Muted'));
    expect(state.published[1]).toEqual({ kind: 10000, tags: [['p', K('b')]], content: '', created_at: expect.any(Number) });

    raise('profile:unmute', K('b'));
    await waitFor(() => expect(lastNotice()?.title).toBe('Unmuted'));
    expect(state.published[2]).toEqual({ kind: 10000, tags: [], content: '', created_at: expect.any(Number) });
    // The unmute replaces the mute made a moment before: it must be the later list.
    expect(state.published[2]?.created_at).toBeGreaterThan(state.published[1]?.created_at as number);

    raise('profile:follow', 'not a key');
    expect(state.published).toHaveLength(3);
  });
});

describe('follow through the query cache', () => {
  it('an unconfirmed read takes the shown change back, to the old list or to unknown', async () => {
    const sk = generateSecretKey();
    state.user = { method: 'nsec', pubkey: getPublicKey(sk), signer: new NSecSigner(sk) };
    const nostr = relay.useNostr();
    const silent = { ...nostr, pool: { ...nostr.pool, req: async function* () {} } } as typeof nostr;
    const client = new QueryClient();
    const key = ['contacts', state.user.pubkey];
    client.setQueryData(key, [K('a')]);
    const fast = { sleep: async () => {} };
    expect(await followCall(silent, client, K('b'), true, fast)).toBe('reverted');
    expect(client.getQueryData(key)).toEqual([K('a')]);
    client.removeQueries({ queryKey: key });
    expect(await followCall(silent, client, K('b'), true, fast)).toBe('reverted');
    expect(client.getQueryData(key)).toBeUndefined();
    expect(state.published).toEqual([]);
  });
});

describe('the contacts read and follows made meanwhile', () => {
  it('a read that began before a follow does not put the older list back', async () => {
    const sk = generateSecretKey();
    const pubkey = getPublicKey(sk);
    state.user = { method: 'nsec', pubkey, signer: new NSecSigner(sk) };
    // The first read (a new account: the relays are slow to answer) is still on its way.
    let answer: (events: NostrEvent[]) => void = () => {};
    state.query = () => new Promise((resolve) => (answer = resolve));
    const shown: Array<string[] | undefined> = [];
    function Contacts() {
      shown.push(useFollows().contacts);
      return null;
    }
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <ProfileSocialEvents />
        <Contacts />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(client.isFetching({ queryKey: ['contacts', pubkey] })).toBe(1));
    raise('profile:follow', K('b'));
    await waitFor(() => expect(lastNotice()?.title).toBe('Followed'));
    // The read answers with the list the relays held before the follow.
    const older = { kind: 3, pubkey, created_at: 1, tags: [['p', K('a')]], content: '', id: K('1'), sig: '' } as NostrEvent;
    answer([older]);
    await waitFor(() => expect(client.isFetching({ queryKey: ['contacts', pubkey] })).toBe(0));
    expect(shown.at(-1)).toEqual([K('b')]);
    expect(client.getQueryData(['contacts', pubkey])).toEqual([K('b')]);
  });
});
