// The page's side of the close protocol: save what must be saved (bounded),
// then always report with `close_flush_done` so the window can go.
import { vessaInvoke } from '../bridge';
import { hostActions } from '../ui/hostActions';

export const CLOSE_FLUSH_LIMIT_MS = 15_000;

export type CloseFlushHandler = () => Promise<unknown> | unknown;

const closeFlushTasks = new Set<CloseFlushHandler>();
let runningFlush: Promise<void> | null = null;

/**
 * Adds a task that runs beside the handler on every close flush (lists that
 * must reach storage before the window goes); answers its removal.
 */
export function addCloseFlushTask(task: CloseFlushHandler): () => void {
  closeFlushTasks.add(task);
  return () => {
    closeFlushTasks.delete(task);
  };
}

/**
 * Runs the close-flush handler (the host's `flushBeforeClose`) and the tasks, bounded by 15 s; never rejects. A request
 * while a flush runs joins that flush instead of starting a second one.
 */
export function runCloseFlush(): Promise<void> {
  if (runningFlush) return runningFlush;
  const main = hostActions().flushBeforeClose;
  const tasks = [...closeFlushTasks];
  if (!main && !tasks.length) return Promise.resolve();
  const handler = () =>
    Promise.allSettled(
      [...tasks, ...(main ? [main] : [])].map((t) => {
        try {
          return Promise.resolve(t());
        } catch (err) {
          return Promise.reject(err);
        }
      }),
    );
  const flush = new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, CLOSE_FLUSH_LIMIT_MS);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    let running: Promise<unknown>;
    try {
      running = Promise.resolve(handler());
    } catch (err) {
      running = Promise.reject(err);
    }
    running.then(done, done);
  });
  runningFlush = flush;
  void flush.then(() => {
    if (runningFlush === flush) runningFlush = null;
  });
  return flush;
}

/** What the page does on each "app://before-close". */
export async function answerCloseRequest(): Promise<void> {
  await runCloseFlush();
  await vessaInvoke('close_flush_done').catch(() => undefined);
}
