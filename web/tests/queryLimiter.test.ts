// The page's query limiter: slots, the two queues, epochs and held slots.
import { afterEach, describe, expect, it, vi } from 'vitest';

type HashCore = typeof import('../src/bridge/hashCore');

async function load(): Promise<HashCore> {
  vi.resetModules();
  vi.stubGlobal('window', {});
  return import('../src/bridge/hashCore');
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function deferred<T = string>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe('runLimited', () => {
  it('queued high-priority tasks overtake queued normal ones, each queue first in first out', async () => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 1 });
    const started: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred>>();
    const task = (name: string, priority?: 'high' | 'normal') => {
      gates.set(name, deferred());
      return core.runLimited(() => {
        started.push(name);
        return gates.get(name)!.promise;
      }, { priority });
    };
    const first = task('first');
    void task('n1');
    void task('n2', 'normal');
    void task('h1', 'high');
    void task('h2', 'high');
    expect(started).toEqual(['first']);
    for (const name of ['first', 'h1', 'h2', 'n1']) {
      gates.get(name)!.resolve(name);
      await flush();
    }
    await expect(first).resolves.toBe('first');
    expect(started).toEqual(['first', 'h1', 'h2', 'n1', 'n2']);
  });

  it('a failing or synchronously throwing task gives its slot back', async () => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 1 });
    const boom = core.runLimited(() => {
      throw new Error('sync');
    });
    await expect(boom).rejects.toThrow('sync');
    await expect(core.runLimited(() => Promise.reject(new Error('async')))).rejects.toThrow('async');
    await expect(core.runLimited(() => 'next')).resolves.toBe('next');
  });

  it('advancing the epoch drops queued tagged tasks (high first, each queue from its end), not running or untagged ones', async () => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 1 });
    core.advanceQueryEpoch();
    core.advanceQueryEpoch();
    expect(core.advanceQueryEpoch()).toBe(3);
    expect(core.currentQueryEpoch()).toBe(3);

    const gate = deferred();
    const running = core.runLimited(() => gate.promise, { epoch: 3 });
    const dropped: string[] = [];
    const queued = (name: string, priority: 'high' | 'normal') =>
      core.runLimited(async () => name, { epoch: 3, priority }).catch((err: unknown) => {
        expect(err).toBeInstanceOf(core.StaleEpochError);
        expect(err).toMatchObject({ name: 'StaleEpochError', message: 'query dropped: superseded by a newer epoch' });
        dropped.push(name);
      });
    const all = [queued('n1', 'normal'), queued('n2', 'normal'), queued('h1', 'high'), queued('h2', 'high')];
    const untagged = core.runLimited(async () => 'untagged');

    expect(core.advanceQueryEpoch()).toBe(4);
    await Promise.all(all);
    expect(dropped).toEqual(['h2', 'h1', 'n2', 'n1']);

    gate.resolve('finished');
    await expect(running).resolves.toBe('finished');
    await expect(untagged).resolves.toBe('untagged');
    // A stale epoch is refused at once, even with free slots.
    await expect(core.runLimited(async () => 1, { epoch: 3 })).rejects.toBeInstanceOf(core.StaleEpochError);
    await expect(core.runLimited(async () => 1, { epoch: 4 })).resolves.toBe(1);
  });
});

describe('a waiting task whose signal aborts', () => {
  // One slot held by `first`; `a` and `b` wait (in that order, same queue)
  // and `a`'s signal aborts at the moment given.
  it.each([
    ['before it is submitted', 'before', ['first', 'b']],
    ['while it waits in the normal queue', 'waiting', ['first', 'b']],
    ['while it waits in the high queue', 'waiting-high', ['first', 'b']],
    ['after it started', 'started', ['first', 'a', 'b']],
  ] as const)('%s', async (_name, when, order) => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 1 });
    const started: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred>>();
    const run = (name: string, options: Parameters<HashCore['runLimited']>[1] = {}) => {
      gates.set(name, deferred());
      return core.runLimited(() => {
        started.push(name);
        return gates.get(name)!.promise;
      }, options);
    };
    const abort = new AbortController();
    const priority = when === 'waiting-high' ? 'high' : 'normal';
    const first = run('first');
    if (when === 'before') abort.abort(new Error('left'));
    const a = run('a', { signal: abort.signal, priority });
    const b = run('b', { priority });
    const aSettled = a.then(
      (v) => ({ ok: v }),
      (err: unknown) => ({ err }),
    );
    if (when === 'waiting' || when === 'waiting-high') {
      abort.abort(new Error('left'));
      // It leaves at once, while the slot is still taken.
      expect(await aSettled).toEqual({ err: new Error('left') });
    }
    gates.get('first')!.resolve('first');
    await flush();
    if (when === 'started') {
      abort.abort(new Error('left'));
      gates.get('a')!.resolve('a');
      expect(await aSettled).toEqual({ ok: 'a' });
    }
    gates.get('b')!.resolve('b');
    await expect(first).resolves.toBe('first');
    await expect(b).resolves.toBe('b');
    if (when === 'before') expect(await aSettled).toMatchObject({ err: new Error('left') });
    expect(started).toEqual(order);
    // Every slot came back: a new task starts at once.
    await expect(core.runLimited(() => 'free')).resolves.toBe('free');
  });

  it('a slot request leaves the queue on abort; one aborted without a reason rejects with an AbortError', async () => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 1 });
    const release = await core.acquireQuerySlot();
    const abort = new AbortController();
    const waiting = core.acquireQuerySlot({ signal: abort.signal, epoch: 0 });
    abort.abort();
    await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
    // Dropping the epoch later finds nothing of it left to drop.
    core.advanceQueryEpoch();
    release();
    const next = await core.acquireQuerySlot();
    expect(typeof next).toBe('function');
  });
});

describe('acquireQuerySlot', () => {
  it('holds a slot until released; a second release frees nothing more', async () => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 0.5 }); // one slot
    const release = await core.acquireQuerySlot();
    let second: (() => void) | null = null;
    void core.acquireQuerySlot().then((r) => (second = r));
    let third = false;
    void core.acquireQuerySlot().then(() => (third = true));
    await flush();
    expect(second).toBeNull();
    release();
    release();
    await flush();
    expect(second).not.toBeNull();
    expect(third).toBe(false);
    second!();
    await flush();
    expect(third).toBe(true);
  });

  it('a dropped wait rejects with StaleEpochError', async () => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 1 });
    await core.acquireQuerySlot();
    const waiting = core.acquireQuerySlot({ epoch: 0, priority: 'high' });
    core.advanceQueryEpoch();
    await expect(waiting).rejects.toBeInstanceOf(core.StaleEpochError);
  });

  it('setQueryConcurrency pumps the queue when slots grow', async () => {
    const core = await load();
    core.setQueryConcurrency({ maxConcurrent: 1 });
    await core.acquireQuerySlot();
    let got = 0;
    for (let i = 0; i < 3; i++) void core.acquireQuerySlot().then(() => got++);
    await flush();
    expect(got).toBe(0);
    core.setQueryConcurrency({ maxConcurrent: 3.9 });
    await flush();
    expect(got).toBe(2);
  });

  it('starts with 12 slots', async () => {
    const core = await load();
    for (let i = 0; i < 12; i++) await core.acquireQuerySlot();
    let thirteenth = false;
    void core.acquireQuerySlot().then(() => (thirteenth = true));
    await flush();
    expect(thirteenth).toBe(false);
  });
});

describe('limiter helpers', () => {
  it.each([
    [undefined, 12],
    [0, 12],
    [-2, 12],
    [1, 4],
    [2, 6],
    [4, 12],
    [8, 24],
    [16, 24],
  ])('defaultQueryConcurrency(%s) = %i', async (n, slots) => {
    const core = await load();
    expect(core.defaultQueryConcurrency(n)).toBe(slots);
  });

  const A = 'a'.repeat(64);
  it.each([
    [[], 'normal'],
    [[{ ids: [A] }], 'high'],
    [[{ ids: Array(60).fill(A) }], 'high'],
    [[{ ids: Array(61).fill(A) }], 'normal'],
    [[{ ids: [] }], 'normal'],
    [[{ authors: [A], '#d': ['x'] }], 'high'],
    [[{ authors: [A], '#d': Array(9).fill('x') }], 'normal'],
    [[{ authors: [A, A], '#d': ['x'] }], 'normal'],
    [[{ kinds: [24133] }], 'high'],
    [[{ kinds: [24133, 1] }], 'normal'],
    [[{ ids: [A] }, { kinds: [1] }], 'normal'],
    [[null], 'normal'],
  ])('queryPriority(%j) = %s', async (filters, priority) => {
    const core = await load();
    expect(core.queryPriority(filters)).toBe(priority);
  });

  it('withTimeoutSignal: the given signal without a time; else aborts on time or with the given one', async () => {
    const core = await load();
    vi.useFakeTimers();
    const parent = new AbortController();
    expect(core.withTimeoutSignal(undefined, parent.signal)).toBe(parent.signal);
    expect(core.withTimeoutSignal()).toBeUndefined();

    const timed = core.withTimeoutSignal(100);
    vi.advanceTimersByTime(99);
    expect(timed.aborted).toBe(false);
    vi.advanceTimersByTime(1);
    expect(timed.aborted).toBe(true);
    expect((timed.reason as DOMException).name).toBe('TimeoutError');

    const joined = core.withTimeoutSignal(1000, parent.signal);
    parent.abort('user left');
    expect(joined.aborted).toBe(true);
    expect(joined.reason).toBe('user left');

    const gone = new AbortController();
    gone.abort();
    expect(core.withTimeoutSignal(1000, gone.signal).aborted).toBe(true);
  });
});
