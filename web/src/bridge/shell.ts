// The desktop program's window shell: its page globals, commands and events,
// and the helpers every command wrapper of the bridge shares.

/** A named event as the shell hands it to a listener. */
export interface VessaEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type ListenTarget = { kind: 'Any' } | { kind: 'AnyLabel'; label: string };

export interface ListenOptions {
  /** A window label, or an explicit target; every window when absent. */
  target?: string | ListenTarget;
}

export type UnlistenFn = () => Promise<void>;

interface VessaInternals {
  invoke(cmd: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  transformCallback(fn: (message: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  metadata?: { currentWindow?: { label: string }; currentWebview?: { label: string } };
}

interface VessaEventInternals {
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    __VESSA__?: unknown;
    __VESSA_INTERNALS__?: VessaInternals;
    __VESSA_EVENT_PLUGIN_INTERNALS__?: VessaEventInternals;
  }
}

export const NOT_IN_DESKTOP = 'Not running in the desktop app';

/** True when the page runs inside the desktop program's window shell (decided once, at load). */
export const isVessa: boolean =
  typeof window !== 'undefined' && ('__VESSA__' in window || '__VESSA_INTERNALS__' in window);

function internals(): VessaInternals {
  const found = typeof window !== 'undefined' ? window.__VESSA_INTERNALS__ : undefined;
  if (!found) throw NOT_IN_DESKTOP;
  return found;
}

/**
 * Calls a named command of the desktop program. Resolves to the command's
 * JSON answer; rejects with the command's error text.
 */
export async function vessaInvoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  return (await internals().invoke(cmd, args, options)) as T;
}

function listenTarget(target: ListenOptions['target']): ListenTarget {
  if (target === undefined) return { kind: 'Any' };
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  return target;
}

/**
 * Listens to a named event of the desktop program. Resolves to a function
 * that stops listening; calling it more than once does nothing further.
 */
export async function vessaListen<T = unknown>(
  event: string,
  handler: (event: VessaEvent<T>) => void,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const shell = internals();
  const handlerId = shell.transformCallback(handler as (message: never) => void);
  let eventId: number;
  try {
    eventId = (await shell.invoke('plugin:event|listen', {
      event,
      target: listenTarget(options.target),
      handler: handlerId,
    })) as number;
  } catch (err) {
    shell.unregisterCallback(handlerId);
    throw err;
  }
  let listening = true;
  return async () => {
    if (!listening) return;
    listening = false;
    window.__VESSA_EVENT_PLUGIN_INTERNALS__?.unregisterListener(event, eventId);
    await shell.invoke('plugin:event|unlisten', { event, eventId });
  };
}

// ---------------------------------------------------------------------------
// Shared helpers

/** A failure as one line of text: an Error's message, else its text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  try {
    return String(err);
  } catch {
    return 'unknown error';
  }
}

// Resolves to null without calling anything outside the desktop program.
export function shellInvoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T | null> {
  if (!isVessa) return Promise.resolve(null);
  return vessaInvoke<T>(cmd, args);
}

export function warnFailed(cmd: string, err: unknown): void {
  console.warn(`[vessa] ${cmd} failed:`, err);
}
