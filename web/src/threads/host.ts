// Which thread is open: one page-wide value, kept in the tab's session
// storage under "sorvaline:open-thread" so that a reload reopens it.
import { useSyncExternalStore } from 'react';

export const OPEN_THREAD_KEY = 'sorvaline:open-thread';
const HEX64 = /^[0-9a-f]{64}$/;

const listeners = new Set<() => void>();
let current: string | null = readStored();

function readStored(): string | null {
  try {
    const v = globalThis.sessionStorage?.getItem(OPEN_THREAD_KEY) ?? null;
    return v && HEX64.test(v) ? v : null;
  } catch {
    return null;
  }
}

function write(id: string | null): void {
  current = id;
  try {
    if (id) sessionStorage.setItem(OPEN_THREAD_KEY, id);
    else sessionStorage.removeItem(OPEN_THREAD_KEY);
  } catch {
    // session storage unavailable: the thread just won't reopen after a reload
  }
  for (const l of listeners) l();
}

/** Opens the thread of `id` (a 64-hex event id). */
export function openThread(id: string): void {
  if (HEX64.test(id)) write(id);
}

export function closeThread(): void {
  write(null);
}

export function useOpenThread(): string | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => current,
    () => null,
  );
}
