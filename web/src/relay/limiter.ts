// A first-in, first-out limit on how many tasks (relay or HTTP requests) run at once.

/** At most `limit` tasks run at once (a function is asked each time a task starts); the rest wait in arrival order. */
export function createLimiter(limit: number | (() => number)) {
  const max = typeof limit === 'number' ? () => limit : limit;
  let running = 0;
  const queue: Array<() => void> = [];
  return async function run<T>(task: () => Promise<T>): Promise<T> {
    if (running >= max()) await new Promise<void>((resolve) => queue.push(resolve));
    running++;
    try {
      return await task();
    } finally {
      running--;
      queue.shift()?.();
    }
  };
}
