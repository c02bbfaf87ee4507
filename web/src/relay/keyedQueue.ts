/**
 * Runs the tasks of one key one after another (a list change waits for the
 * previous change of the same list); tasks of different keys run freely. A
 * failed task does not stop the ones queued behind it.
 */
export interface KeyedQueue {
  run<T>(key: string, task: () => Promise<T>): Promise<T>;
  /** Forgets every queue (account switch, tests); running tasks finish on their own. */
  clear(): void;
}

export function keyedQueue(): KeyedQueue {
  const chains = new Map<string, Promise<unknown>>();
  return {
    run<T>(key: string, task: () => Promise<T>): Promise<T> {
      const next = (chains.get(key) ?? Promise.resolve()).then(task, task);
      const tail = next.catch(() => undefined);
      chains.set(key, tail);
      void tail.then(() => {
        if (chains.get(key) === tail) chains.delete(key);
      });
      return next;
    },
    clear(): void {
      chains.clear();
    },
  };
}
