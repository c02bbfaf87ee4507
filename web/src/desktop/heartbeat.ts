// The heartbeat the desktop program's renderer watchdog waits for.
import { isVessa, vessaInvoke } from '../bridge';

export const HEARTBEAT_MS = 5_000;

let heartbeatStarted = false;

/** Beats `watchdog_heartbeat` at once and then every 5 s, once per page. */
export function startHeartbeat(): void {
  if (!isVessa || heartbeatStarted) return;
  heartbeatStarted = true;
  const beat = () => {
    vessaInvoke('watchdog_heartbeat').catch(() => undefined);
  };
  beat();
  setInterval(beat, HEARTBEAT_MS);
}
