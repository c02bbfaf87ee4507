// The diagnostics ring (kept in localStorage, also in a browser).

export const DESKTOP_DIAG_KEY = 'sorvaline:desktop-diag';
export const DESKTOP_DIAG_LIMIT = 80;

export interface DesktopDiagEntry {
  t: number;
  e: string;
  d?: unknown;
}

let diagRing: DesktopDiagEntry[] = [];

function pageLocalStorage(): Storage | null {
  try {
    if (typeof window === 'undefined') return null;
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

function loadDiagRing(storage: Storage): DesktopDiagEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(DESKTOP_DIAG_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as DesktopDiagEntry[]) : [];
  } catch {
    return [];
  }
}

/** Appends one entry to the diagnostics ring (the last 80 are kept). */
export function pushDesktopDiag(tag: string, data?: unknown): void {
  const storage = pageLocalStorage();
  if (!storage) return;
  if (diagRing.length === 0) diagRing = loadDiagRing(storage);
  const entry: DesktopDiagEntry = { t: Date.now(), e: tag };
  if (data !== undefined) entry.d = data;
  diagRing.push(entry);
  if (diagRing.length > DESKTOP_DIAG_LIMIT) diagRing = diagRing.slice(-DESKTOP_DIAG_LIMIT);
  try {
    storage.setItem(DESKTOP_DIAG_KEY, JSON.stringify(diagRing));
  } catch {
    // a full or refused store loses this entry only
  }
}
