// nativeRelayQuery against the fake shell: when it settles, what it collects,
// what comes late, and how it cleans up.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeShell, memoryStorage, type FakeShell } from './rig/fakeShell';

type HashCore = typeof import('../src/bridge/hashCore');

const A = 'a'.repeat(64);
const ev = (n: number) => ({ id: n.toString(16).padStart(64, '0'), pubkey: A, created_at: n, kind: 1, tags: [], content: `${n}`, sig: '' });
const URLS = ['wss://one.example', 'wss://two.example'];

async function setup(): Promise<{ core: HashCore; shell: FakeShell; storage: Storage }> {
  vi.resetModules();
  const shell = fakeShell();
  const storage = memoryStorage();
  vi.stubGlobal('window', { ...shell.window, localStorage: storage });
  const core = await import('../src/bridge/hashCore');
  vi.useFakeTimers();
  return { core, shell, storage };
}

// Lets the listen and subscribe promises run.
const settleMicrotasks = () => vi.advanceTimersByTimeAsync(0);

function subId(shell: FakeShell): string {
  return shell.argsOf('relay_subscribe')[0]!.subId as string;
}

function tracked<T>(p: Promise<T>) {
  const state: { done: boolean; value?: T } = { done: false };
  void p.then((value) => Object.assign(state, { done: true, value }));
  return state;
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('nativeRelayQuery', () => {
  it('collects unique events until the done batch, then stops listening', async () => {
    const { core, shell, storage } = await setup();
    const q = tracked(core.nativeRelayQuery(URLS, { kinds: [1], limit: 5 }, 3000, undefined, undefined, { 'wss://one.example': 100 }));
    await settleMicrotasks();
    const [args] = shell.argsOf('relay_subscribe');
    expect(args).toEqual({
      subId: expect.stringMatching(/^[a-z0-9]{6}-1$/),
      urls: URLS,
      filter: { kinds: [1], limit: 5 },
      timeoutMs: 3000,
      relayCaps: { 'wss://one.example': 100 },
    });
    const event = `relay-${subId(shell)}`;
    shell.emit(event, { done: false, events: [ev(1), ev(2), ev(1), { content: 'no id' }], relaysEosed: 0, relaysTotal: 2 });
    shell.emit(event, { done: false, events: [ev(2), ev(3)], relaysEosed: 0, relaysTotal: 2 });
    expect(q.done).toBe(false);
    shell.emit(event, { done: true, events: [ev(4)], relaysEosed: 2, relaysTotal: 2, failedUrls: [] });
    await settleMicrotasks();
    expect(q.value?.map((e) => e.created_at)).toEqual([1, 2, 3, 4]);
    expect(shell.listeners(event)).toBe(0);
    const tags = JSON.parse(storage.getItem('sorvaline:desktop-diag')!).map((e: { e: string }) => e.e);
    expect(tags).toEqual(['query:start', 'query:invoke-ok']);
  });

  it('ids are unique within the page: one prefix, a counter in base 36', async () => {
    const { core, shell } = await setup();
    for (let i = 0; i < 12; i++) void core.nativeRelayQuery(URLS, { kinds: [1] });
    await settleMicrotasks();
    const ids = shell.argsOf('relay_subscribe').map((a) => a.subId as string);
    const prefix = ids[0]!.split('-')[0];
    expect(ids).toEqual(Array.from({ length: 12 }, (_, i) => `${prefix}-${(i + 1).toString(36)}`));
  });

  it('settles 1 s after a relay reached its stored end; later events go to the late callback', async () => {
    const { core, shell } = await setup();
    const late: number[][] = [];
    const q = tracked(
      core.nativeRelayQuery(URLS, { kinds: [1] }, 5000, undefined, (events) => {
        late.push(events.map((e) => e.created_at));
        throw new Error('the caller fails');
      }),
    );
    await settleMicrotasks();
    const event = `relay-${subId(shell)}`;
    shell.emit(event, { done: false, events: [ev(1)], relaysEosed: 1, relaysTotal: 2 });
    // A second end-of-stored batch does not restart the grace.
    await vi.advanceTimersByTimeAsync(500);
    shell.emit(event, { done: false, events: [ev(2)], relaysEosed: 1, relaysTotal: 2 });
    await vi.advanceTimersByTimeAsync(499);
    expect(q.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(q.value?.map((e) => e.created_at)).toEqual([1, 2]);

    shell.emit(event, { done: false, events: [ev(2), ev(3)], relaysEosed: 1, relaysTotal: 2 });
    shell.emit(event, { done: true, events: [ev(4)], relaysEosed: 2, relaysTotal: 2, failedUrls: [] });
    await settleMicrotasks();
    expect(late).toEqual([[3], [4]]);
    expect(q.value).toHaveLength(2);
    expect(shell.listeners(event)).toBe(0);
  });

  it('without a late callback the listener goes when it settles', async () => {
    const { core, shell } = await setup();
    const q = tracked(core.nativeRelayQuery(URLS, { kinds: [1] }));
    await settleMicrotasks();
    const event = `relay-${subId(shell)}`;
    shell.emit(event, { done: false, events: [ev(1)], relaysEosed: 1, relaysTotal: 2 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(q.done).toBe(true);
    expect(shell.listeners(event)).toBe(0);
  });

  it('the safety timer settles at budget + 5 s with a warning, and then cleans up', async () => {
    const { core, shell } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const q = tracked(core.nativeRelayQuery(URLS, { kinds: [1] }, 2000, undefined, () => undefined));
    await settleMicrotasks();
    const id = subId(shell);
    shell.emit(`relay-${id}`, { done: false, events: [ev(1), ev(2)], relaysEosed: 0, relaysTotal: 2 });
    await vi.advanceTimersByTimeAsync(6999);
    expect(q.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(q.value).toHaveLength(2);
    expect(warn).toHaveBeenCalledWith(
      `[vessa] relay query ${id} produced no completion signal within 7000ms — settling with 2 events`,
    );
    expect(shell.listeners(`relay-${id}`)).toBe(0);
  });

  it('a signal aborted before the call: an empty list, nothing listened or invoked', async () => {
    const { core, shell } = await setup();
    const controller = new AbortController();
    controller.abort();
    expect(await core.nativeRelayQuery(URLS, { kinds: [1] }, 5000, controller.signal)).toEqual([]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(shell.calls).toEqual([]);
  });

  it('an abort while running settles with what was collected', async () => {
    const { core, shell } = await setup();
    const controller = new AbortController();
    const q = tracked(core.nativeRelayQuery(URLS, { kinds: [1] }, 5000, controller.signal));
    await settleMicrotasks();
    shell.emit(`relay-${subId(shell)}`, { done: false, events: [ev(1)], relaysEosed: 0, relaysTotal: 2 });
    controller.abort();
    await settleMicrotasks();
    expect(q.value?.map((e) => e.created_at)).toEqual([1]);
    expect(shell.listeners(`relay-${subId(shell)}`)).toBe(0);
  });

  it('a refused listen settles empty without invoking', async () => {
    const { core, shell } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.failNext('plugin:event|listen', 'not allowed');
    expect(await core.nativeRelayQuery(URLS, { kinds: [1] })).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[vessa] listen failed:', 'not allowed');
    expect(shell.argsOf('relay_subscribe')).toEqual([]);
  });

  it('a failed relay_subscribe settles, warns and records it', async () => {
    const { core, shell, storage } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.failNext('relay_subscribe', 'command relay_subscribe: too many relays');
    expect(await core.nativeRelayQuery(URLS, { kinds: [1] }, 5000, undefined, () => undefined)).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[vessa] relay_subscribe failed:', 'command relay_subscribe: too many relays');
    const last = JSON.parse(storage.getItem('sorvaline:desktop-diag')!).at(-1);
    expect(last).toMatchObject({ e: 'query:invoke-error', d: { err: 'command relay_subscribe: too many relays' } });
  });

  it.each([
    ['every author invalid: nothing is asked', { authors: ['npub1x', 42] }, null],
    ['one invalid author among valid ones: dropped, the rest lower-cased', { authors: [A.toUpperCase(), 'bad'], kinds: [0] }, { authors: [A], kinds: [0] }],
    ['valid upper-case ids are sent unchanged', { ids: [A.toUpperCase()] }, { ids: [A.toUpperCase()] }],
  ])('%s', async (_name, filter, sent) => {
    const { core, shell } = await setup();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    void core.nativeRelayQuery(URLS, filter);
    await settleMicrotasks();
    expect(shell.argsOf('relay_subscribe').map((a) => a.filter)).toEqual(sent === null ? [] : [sent]);
  });

  it('outside the desktop program, or without relays: an empty list at once', async () => {
    const { core, shell } = await setup();
    expect(await core.nativeRelayQuery([], { kinds: [1] })).toEqual([]);
    vi.resetModules();
    vi.stubGlobal('window', {});
    const browser = await import('../src/bridge/hashCore');
    expect(await browser.nativeRelayQuery(URLS, { kinds: [1] })).toEqual([]);
    expect(shell.calls).toEqual([]);
  });
});

describe('sanitizeFilter and isHex64', () => {
  it.each([
    [{ kinds: [1], authors: 'not a list' }, { filter: { kinds: [1], authors: 'not a list' }, dropped: {} }],
    [{ '#p': [A, 'x'], '#e': [7] }, { filter: null, dropped: { '#p': ['x'], '#e': ['7'] } }],
    [{ '#P': [A.toUpperCase(), ''], '#E': [A] }, { filter: { '#P': [A], '#E': [A] }, dropped: { '#P': [''] } }],
    [{ '#t': ['x'], ids: [A] }, { filter: { '#t': ['x'], ids: [A] }, dropped: {} }],
  ])('%j', async (filter, expected) => {
    const { core } = await setup();
    expect(core.sanitizeFilter(filter)).toEqual(expected);
  });

  it.each([
    [A, true],
    [A.toUpperCase(), true],
    [A.slice(1), false],
    [`${A}0`, false],
    [`${A.slice(1)}g`, false],
    [42, false],
  ])('isHex64(%j) is %s', async (value, expected) => {
    const { core } = await setup();
    expect(core.isHex64(value)).toBe(expected);
  });
});
