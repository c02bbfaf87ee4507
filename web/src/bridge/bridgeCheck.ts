import { vessaInvoke, vessaListen } from './hashCore';

export const BRIDGE_CHECK_EVENT = 'sorvalines://bridge-check';

/**
 * Sends one event through the desktop program and waits for it to come back:
 * proves both directions of the bridge (commands in, events out). Resolves
 * true on the round trip, false on an error or after `timeoutMs`.
 */
export async function checkBridge(timeoutMs = 5000): Promise<boolean> {
  const nonce = Math.random().toString(36).slice(2);
  let unlisten: (() => Promise<void>) | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const echoed = new Promise<boolean>((resolve) => {
      timer = setTimeout(() => resolve(false), timeoutMs);
      vessaListen<{ nonce?: string }>(BRIDGE_CHECK_EVENT, (e) => {
        if (e.payload?.nonce === nonce) resolve(true);
      })
        .then(async (stop) => {
          unlisten = stop;
          await vessaInvoke('plugin:event|emit', { event: BRIDGE_CHECK_EVENT, payload: { nonce } });
        })
        .catch(() => resolve(false));
    });
    return await echoed;
  } finally {
    clearTimeout(timer);
    await unlisten?.().catch(() => undefined);
  }
}
