// The follow rewrite's sequencing with an injected read and publish.
import { beforeEach, describe, expect, it } from 'vitest';
import type { NostrEvent } from '@nostrify/types';
import { changeFollow, resetFollowState, FOLLOW_FAILED, NOT_SENT } from '../../src/social/followChange';
import type { FollowDeps } from '../../src/social/followChange';
import type { LatestListProbe } from '../../src/relay';

const K = (c: string) => c.repeat(64);
const list = (keys: string[], created_at = 10): LatestListProbe => ({
  status: 'found',
  event: { id: 'x', pubkey: K('f'), sig: '', kind: 3, created_at, tags: keys.map((k) => ['p', k]), content: '' } as NostrEvent,
});

function harness(probes: LatestListProbe[], publishes: Array<Error | null>) {
  let shown: readonly string[] | undefined = [K('a')];
  let clock = 0;
  const reads: number[] = [];
  const sleeps: number[] = [];
  const sent: string[][][] = [];
  const times: Array<number | undefined> = [];
  const notices: unknown[] = [];
  const deps: FollowDeps = {
    pool: { req: () => ({ [Symbol.asyncIterator]: async function* () {} }) },
    pubkey: K('f'),
    publish: async (t) => {
      sent.push(t.tags ?? []);
      times.push(t.created_at);
      const err = publishes.shift();
      if (err) throw err;
      return {} as NostrEvent;
    },
    notify: (n) => void notices.push(n),
    getContacts: () => shown,
    setContacts: (k) => void (shown = k),
    probe: async () => (reads.push(clock), probes.shift() ?? { status: 'unconfirmed' }),
    sleep: async (ms) => void (sleeps.push(ms), (clock += ms)),
    now: () => clock,
  };
  return { deps, reads, sleeps, sent, times, notices, shown: () => shown, tick: (ms: number) => (clock += ms) };
}

beforeEach(resetFollowState);

describe('follow rewrite', () => {
  it('reads until confirmed (1,500 ms apart) and builds on that read', async () => {
    const h = harness([{ status: 'unconfirmed' }, { status: 'unconfirmed' }, list([K('a'), K('b')])], [null]);
    expect(await changeFollow(h.deps, { add: K('c') }, 'Followed')).toBe('published');
    expect(h.sleeps).toEqual([1_500, 1_500]);
    expect(h.sent).toEqual([[['p', K('a')], ['p', K('b')], ['p', K('c')]]]);
    expect(h.shown()).toEqual([K('a'), K('b'), K('c')]);
  });

  it('each list is later than the one it replaces, even within one second or behind a clock running late', async () => {
    const h = harness([list([K('a')], 5_000), list([K('a'), K('b'), K('c')], 5_002)], [null, null, null]);
    h.tick(1_000_000); // 1,000 s: the read list (5,000 s) is "from the future"
    await changeFollow(h.deps, { add: K('b') }, 'Followed');
    await changeFollow(h.deps, { add: K('c') }, 'Followed');
    h.tick(10_000_000);
    await changeFollow(h.deps, { add: K('d') }, 'Followed');
    expect(h.times).toEqual([5_001, 5_002, 11_000]);
  });

  it('a base under 15 s old is reused; an older one is read again', async () => {
    const h = harness([list([K('a')]), list([K('a'), K('b'), K('z')])], [null, null, null]);
    await changeFollow(h.deps, { add: K('b') }, 'Followed');
    h.tick(14_999);
    await changeFollow(h.deps, { add: K('c') }, 'Followed');
    expect(h.reads).toHaveLength(1);
    h.tick(15_001);
    await changeFollow(h.deps, { remove: K('a') }, 'Unfollowed');
    expect(h.reads).toHaveLength(2);
    expect(h.sent[2]).toEqual([['p', K('b')], ['p', K('z')]]);
  });

  it('a removal the newest list already holds publishes nothing and shows that list', async () => {
    const h = harness([list([K('b')])], []);
    expect(await changeFollow(h.deps, { remove: K('a') }, 'Unfollowed')).toBe('unchanged');
    expect(h.sent).toEqual([]);
    expect(h.shown()).toEqual([K('b')]);
  });

  it.each<[string, Array<Error | null>, string, unknown]>([
    ['one failure is retried', [new Error('x'), null], 'published', { title: 'Followed', description: 'Contact list updated' }],
    ['two failures restore the list and say why', [new Error('Could not send'), new Error('Could not send')], 'failed', { title: FOLLOW_FAILED, description: 'Could not send', variant: 'destructive' }],
    ['a failure without text says the change was not sent', [new Error(''), new Error('')], 'failed', { title: FOLLOW_FAILED, description: NOT_SENT, variant: 'destructive' }],
  ])('%s', async (_n, publishes, outcome, notice) => {
    const h = harness([list([K('a')])], publishes);
    expect(await changeFollow(h.deps, { add: K('b') }, 'Followed')).toBe(outcome);
    expect(h.notices).toEqual([notice]);
    expect(h.shown()).toEqual(outcome === 'failed' ? [K('a')] : [K('a'), K('b')]);
    expect(h.sleeps).toEqual([1_500]);
  });

  it('without a user, or with nothing to change, nothing happens', async () => {
    const h = harness([], []);
    expect(await changeFollow({ ...h.deps, pubkey: null }, { add: K('b') }, 'Followed')).toBe('unchanged');
    expect(await changeFollow(h.deps, { add: K('a') }, 'Followed')).toBe('unchanged');
    expect(h.reads).toEqual([]);
  });

  // Quick clicks: each follow shows at once while an earlier one is still
  // being written; no shown list may drop a follow that is still on its way.
  it.each<[string, Array<Error | null>, string[]]>([
    ['every write succeeds', [], [K('a'), K('b'), K('c'), K('d')]],
    ['the first write fails twice', [new Error('x'), new Error('x')], [K('a'), K('c'), K('d')]],
    ['the last write fails twice', [null, null, new Error('x'), new Error('x')], [K('a'), K('b'), K('c')]],
  ])('follows clicked during an earlier write stay shown: %s', async (_n, failures, after) => {
    // A failed write forgets its base: the next change reads the list again.
    const h = harness([list([K('a')]), list([K('a')])], []);
    const gates: Array<() => void> = [];
    const publish = h.deps.publish;
    h.deps.publish = async (t) => {
      await new Promise<void>((r) => gates.push(r));
      const err = failures.shift();
      if (err) throw err;
      return publish(t);
    };
    const lists: string[][] = [];
    const set = h.deps.setContacts;
    h.deps.setContacts = (k) => {
      set(k);
      lists.push([...(k ?? [])]);
    };
    let done = false;
    const all = Promise.all([K('b'), K('c'), K('d')].map((k) => changeFollow(h.deps, { add: k }, 'Followed'))).finally(() => (done = true));
    expect(h.shown()).toEqual([K('a'), K('b'), K('c'), K('d')]);
    while (!done) {
      await new Promise((r) => setTimeout(r, 0));
      gates.shift()?.();
    }
    await all;
    for (const shown of lists.slice(3, -1)) expect(shown).toEqual(expect.arrayContaining([K('c'), K('d')]));
    expect(h.shown()).toEqual(after);
    expect(h.sent.at(-1)).toEqual(after.map((k) => ['p', k]));
  });
});

