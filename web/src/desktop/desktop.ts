// Desktop glue that must run in every page inside the desktop program: the
// heartbeat the renderer watchdog waits for, and the page's side of the close
// protocol (save what must be saved, then report). Outside the desktop program
// every function here does nothing.
import { isVessa, vessaInvoke, vessaListen } from '../bridge/hashCore';

const HEARTBEAT_MS = 5_000;
const CLOSE_FLUSH_LIMIT_MS = 15_000;

let heartbeatStarted = false;
let closeFlushHandler: (() => Promise<unknown>) | null = null;

/** Beats `watchdog_heartbeat` at once and then every 5 s, once per page. */
export function startHeartbeat(): void {
  if (!isVessa || heartbeatStarted) return;
  heartbeatStarted = true;
  const beat = () => {
    vessaInvoke('watchdog_heartbeat').catch(() => {});
  };
  beat();
  setInterval(beat, HEARTBEAT_MS);
}

/** Sets (or clears, with null) the one handler that runs before the window closes. */
export function setCloseFlushHandler(handler: (() => Promise<unknown>) | null): void {
  closeFlushHandler = handler;
}

/** Runs the close-flush handler, bounded by 15 s; never rejects. */
export function runCloseFlush(): Promise<void> {
  const handler = closeFlushHandler;
  if (!handler) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, CLOSE_FLUSH_LIMIT_MS);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    let running: Promise<unknown>;
    try {
      running = handler();
    } catch {
      running = Promise.resolve();
    }
    Promise.resolve(running).then(done, done);
  });
}

/**
 * Registers the close listener: on "app://before-close" the page flushes and
 * then always reports with `close_flush_done`, so the window goes at once.
 */
export async function initDesktopIntegrations(): Promise<void> {
  if (!isVessa) return;
  try {
    await vessaListen('app://before-close', async () => {
      await runCloseFlush();
      await vessaInvoke('close_flush_done').catch(() => {});
    });
  } catch (err) {
    console.warn('[desktop] integrations failed to initialize:', err);
  }
}
