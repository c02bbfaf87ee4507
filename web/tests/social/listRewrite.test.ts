// The shared step of the follow and mute rewrites: changes of one list run in
// order, a shown list keeps the changes still on their way after the one
// being written, and a failed change takes back only itself.
import { beforeEach, describe, expect, it } from 'vitest';
import type { NostrEvent } from '@nostrify/types';
import { NSecSigner } from '@nostrify/nostrify';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import { layOver, listRewrites, takeBack } from '../../src/social/listRewrite';
import type { ListTurn } from '../../src/social/listRewrite';
import type { FollowOp } from '../../src/social/followLists';
import { changeMute, resetMuteState } from '../../src/social/muteChange';
import type { MuteDeps } from '../../src/social/muteChange';

const K = (c: string) => c.repeat(64);
const [a, b, c, d] = [K('a'), K('b'), K('c'), K('d')];

describe('laying changes over a list', () => {
  it.each<[string, string[], FollowOp[], string[]]>([
    ['adds in order', [a], [{ add: b }, { add: c }], [a, b, c]],
    ['a removal after an add of the same key', [a], [{ add: b }, { remove: b }], [a]],
    ['a change the list already holds is passed over', [a, b], [{ add: b }, { remove: c }], [a, b]],
    ['no changes', [a], [], [a]],
  ])('%s', (_n, keys, changes, out) => {
    expect(layOver(keys, changes)).toEqual(out);
  });
});

describe('taking back a failed change', () => {
  it.each<[string, string[] | undefined, string[] | undefined, string[], FollowOp, string[] | undefined]>([
    ['nothing else changed: the list before, in its order', [b, c], [a, b, c], [b, c], { remove: a }, [a, b, c]],
    ['nothing else changed and the list was unknown: unknown again', [b], undefined, [b], { add: b }, undefined],
    ['a later add is kept', [a, b, c], [a], [a, b], { add: b }, [a, c]],
    ['a later removal is kept', [c], [a, b, c], [b, c], { remove: a }, [c, a]],
    ['nothing shown', undefined, [a], [a, b], { add: b }, undefined],
  ])('%s', (_n, current, before, made, op, out) => {
    expect(takeBack(current, before, made, op)).toEqual(out);
  });
});

describe('rewrites of one list', () => {
  /** Holds each write until `release` lets it end (with a failure when asked). */
  function gated() {
    const gates: Array<(fail: boolean) => void> = [];
    const write = (seen: string[][], turn: ListTurn) =>
      new Promise<string>((resolve, reject) => {
        seen.push(turn.withLater([a]));
        gates.push((fail) => (fail ? reject(new Error('x')) : resolve('done')));
      });
    const release = async (fail = false) => {
      while (!gates.length) await new Promise((r) => setTimeout(r, 0));
      gates.shift()?.(fail);
    };
    return { write, release };
  }

  it('a shown list keeps the changes made after the one being written, not those before it', async () => {
    const rewrites = listRewrites(15_000);
    const g = gated();
    const seen: string[][] = [];
    const first = rewrites.run('l', { add: b }, Date.now, (turn) => g.write(seen, turn));
    const second = rewrites.run('l', { add: c }, Date.now, (turn) => g.write(seen, turn));
    const third = rewrites.run('l', { remove: a }, Date.now, (turn) => g.write(seen, turn));
    // Another list's changes are not laid over this one.
    expect(await rewrites.run('m', { add: d }, Date.now, async (turn) => turn.withLater([a]))).toEqual([a]);

    await g.release(true); // the first fails; the two after it still run, in order
    await expect(first).rejects.toThrow('x');
    await g.release();
    await g.release();
    expect(await Promise.all([second, third])).toEqual(['done', 'done']);
    expect(seen).toEqual([[c], [], [a]]);
  });

  it('the same change object made twice is two changes', async () => {
    const rewrites = listRewrites(15_000);
    const op: FollowOp = { add: b };
    const g = gated();
    const seen: string[][] = [];
    const one = rewrites.run('l', op, Date.now, (turn) => g.write(seen, turn));
    const two = rewrites.run('l', op, Date.now, (turn) => g.write(seen, turn));
    await g.release();
    await g.release();
    await Promise.all([one, two]);
    expect(seen).toEqual([[a, b], [a]]);
  });

  it('a written list is built on for the reuse time; putting it back restores the one before', async () => {
    let clock = 0;
    const now = () => clock;
    const rewrites = listRewrites(15_000);
    const turn = (list = 'l') => rewrites.run(list, { add: b }, now, async (t) => t);
    const one = { tags: [['p', a]], content: '' };
    const two = { tags: [['p', b]], content: '' };

    expect((await turn()).remembered()).toBeNull();
    (await turn()).remember(one);
    clock = 14_999;
    expect((await turn()).remembered()).toBe(one);
    expect((await turn('m')).remembered()).toBeNull();
    const putBack = (await turn()).remember(two);
    expect((await turn()).remembered()).toBe(two);
    putBack();
    expect((await turn()).remembered()).toBe(one);
    clock = 15_000;
    expect((await turn()).remembered()).toBeNull();

    const none = (await turn('n')).remember(two);
    none();
    expect((await turn('n')).remembered()).toBeNull();
  });
});

describe('quick mutes over the shared step', () => {
  const sk = generateSecretKey();
  const me = getPublicKey(sk);
  beforeEach(resetMuteState);

  // Both mutes are made while the first list waits to be sent.
  it.each<[string, boolean[], string[][], string[]]>([
    ['both are written', [false, false], [[a, b], [a, b, c]], [a, b, c]],
    ['the first fails: the second is written without it', [true, false], [[a, b], [a, c]], [a, c]],
    ['the second fails: the first stays', [false, true], [[a, b], [a, b, c]], [a, b]],
  ])('%s', async (_n, failures, sent, held) => {
    const titles = failures.map((f) => (f ? 'Mute failed' : 'Muted'));
    let cached: NostrEvent | null = null;
    const lists: string[][] = [];
    const gates: Array<() => void> = [];
    const deps: MuteDeps = {
      pool: { req: () => ({ [Symbol.asyncIterator]: async function* () {} }) },
      user: { pubkey: me, signer: new NSecSigner(sk) },
      probe: async () => ({ status: 'found', event: { id: 'r', pubkey: me, sig: '', kind: 10000, created_at: 10, tags: [['p', a]], content: '' } }),
      publish: async (t) => {
        lists.push((t.tags ?? []).map((tag) => tag[1] as string));
        await new Promise<void>((r) => gates.push(r));
        if (failures.shift()) throw new Error('no relay took it');
        return { id: String(lists.length), pubkey: me, sig: '', kind: 10000, created_at: t.created_at ?? 0, tags: t.tags ?? [], content: t.content ?? '' };
      },
      cached: () => cached,
      store: (event) => void (cached = event),
    };
    const both = Promise.all([changeMute(deps, 'mute', b), changeMute(deps, 'mute', c)]);
    for (let released = 0; released < 2; released++) {
      while (!gates.length) await new Promise((r) => setTimeout(r, 0));
      gates.shift()?.();
    }
    const results = await both;
    expect(results.map((r) => r.notice.title)).toEqual(titles);
    expect(lists).toEqual(sent);
    expect(cached && (cached as NostrEvent).tags.map((t) => t[1])).toEqual(held);
  });
});
