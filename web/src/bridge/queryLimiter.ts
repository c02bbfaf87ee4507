// The query limiter: relay reads run a limited number at a time, small
// targeted lookups first, and a new epoch drops the reads of the old one.
import type { NostrFilter } from './filters';

export type QueryPriority = 'high' | 'normal';

export interface LimitOptions {
  priority?: QueryPriority;
  epoch?: number | null;
  /** A waiting task whose signal aborts leaves its queue at once (rejected with the signal's reason). */
  signal?: AbortSignal;
}

export class StaleEpochError extends Error {
  constructor() {
    super('query dropped: superseded by a newer epoch');
    this.name = 'StaleEpochError';
  }
}

interface QueuedTask {
  epoch: number | null;
  start(): void;
  drop(): void;
}

let querySlots = 12;
let runningTasks = 0;
const highQueue: QueuedTask[] = [];
const normalQueue: QueuedTask[] = [];
let queryEpoch = 0;

function pumpQueries(): void {
  while (runningTasks < querySlots) {
    const next = highQueue.shift() ?? normalQueue.shift();
    if (!next) return;
    if (next.epoch !== null && next.epoch !== queryEpoch) next.drop();
    else next.start();
  }
}

/**
 * Runs `task` when a slot is free. High-priority tasks overtake queued normal
 * ones; a task tagged with an epoch that is no longer current is dropped with
 * `StaleEpochError` instead of started.
 */
export function runLimited<T>(task: () => Promise<T> | T, options: LimitOptions = {}): Promise<T> {
  const epoch = options.epoch ?? null;
  if (epoch !== null && epoch !== queryEpoch) return Promise.reject(new StaleEpochError());
  const signal = options.signal;
  if (signal?.aborted) return Promise.reject(abortReason(signal));
  return new Promise<T>((resolve, reject) => {
    const queue = options.priority === 'high' ? highQueue : normalQueue;
    const leave = () => {
      const at = queue.indexOf(entry);
      if (at < 0) return;
      queue.splice(at, 1);
      reject(abortReason(signal!));
    };
    const entry: QueuedTask = {
      epoch,
      start() {
        signal?.removeEventListener('abort', leave);
        runningTasks++;
        let finished = false;
        const finish = () => {
          if (finished) return;
          finished = true;
          runningTasks--;
          pumpQueries();
        };
        let running: Promise<T>;
        try {
          running = Promise.resolve(task());
        } catch (err) {
          running = Promise.reject(err);
        }
        running.then(
          (value) => {
            finish();
            resolve(value);
          },
          (err: unknown) => {
            finish();
            reject(err);
          },
        );
      },
      drop() {
        signal?.removeEventListener('abort', leave);
        reject(new StaleEpochError());
      },
    };
    if (runningTasks < querySlots) {
      entry.start();
      return;
    }
    queue.push(entry);
    signal?.addEventListener('abort', leave, { once: true });
  });
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted', 'AbortError');
}

/**
 * Takes one limiter slot; resolves with the function that gives it back once
 * (further calls do nothing). Rejects with `StaleEpochError` when dropped.
 */
export function acquireQuerySlot(options: LimitOptions = {}): Promise<() => void> {
  return new Promise<() => void>((resolve, reject) => {
    runLimited(
      () =>
        new Promise<void>((done) => {
          let released = false;
          resolve(() => {
            if (released) return;
            released = true;
            done();
          });
        }),
      options,
    ).catch(reject);
  });
}

export function setQueryConcurrency({ maxConcurrent }: { maxConcurrent: number }): void {
  const n = Math.floor(maxConcurrent);
  querySlots = Number.isFinite(n) ? Math.max(1, n) : 1;
  pumpQueries();
}

/** Slots for a processor count: 3 per processor, 4 to 24 (4 processors assumed when unknown). */
export function defaultQueryConcurrency(processors?: number): number {
  const m = typeof processors === 'number' && processors > 0 ? processors : 4;
  return Math.max(4, Math.min(24, 3 * m));
}

/** Starts a new epoch and drops every queued task tagged with an older one. */
export function advanceQueryEpoch(): number {
  queryEpoch++;
  for (const queue of [highQueue, normalQueue]) {
    for (let i = queue.length - 1; i >= 0; i--) {
      const entry = queue[i]!;
      if (entry.epoch === null) continue;
      queue.splice(i, 1);
      entry.drop();
    }
  }
  return queryEpoch;
}

export function currentQueryEpoch(): number {
  return queryEpoch;
}

const listLength = (value: unknown): number => (Array.isArray(value) ? value.length : -1);

/** "high" for small targeted lookups (ids, one address, wallet responses), else "normal". */
export function queryPriority(filters: readonly unknown[]): QueryPriority {
  if (filters.length === 0) return 'normal';
  const targeted = (f: unknown): boolean => {
    if (typeof f !== 'object' || f === null) return false;
    const filter = f as NostrFilter;
    const ids = listLength(filter.ids);
    if (ids >= 1 && ids <= 60) return true;
    const d = listLength(filter['#d']);
    if (listLength(filter.authors) === 1 && d >= 1 && d <= 8) return true;
    return Array.isArray(filter.kinds) && filter.kinds.length === 1 && filter.kinds[0] === 24133;
  };
  return filters.every(targeted) ? 'high' : 'normal';
}

/** A signal that aborts after `ms` (and when `signal` does); without `ms`, `signal` itself. */
export function withTimeoutSignal(ms: number, signal?: AbortSignal): AbortSignal;
export function withTimeoutSignal(ms?: number, signal?: AbortSignal): AbortSignal | undefined;
export function withTimeoutSignal(ms?: number, signal?: AbortSignal): AbortSignal | undefined {
  if (ms === undefined) return signal;
  const controller = new AbortController();
  const timer = setTimeout(() => {
    controller.abort(new DOMException(`timed out after ${ms} ms`, 'TimeoutError'));
  }, ms);
  const follow = () => {
    clearTimeout(timer);
    controller.abort(signal?.reason);
  };
  if (signal) {
    if (signal.aborted) follow();
    else signal.addEventListener('abort', follow, { once: true });
  }
  controller.signal.addEventListener('abort', () => {
    clearTimeout(timer);
    signal?.removeEventListener('abort', follow);
  });
  return controller.signal;
}
