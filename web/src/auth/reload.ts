// Page reloads carry a reason and are logged first.
import { flushLogMirror } from '../bridge';

export function reloadLine(reason: string, path?: string, now: Date = new Date()): string {
  return path === undefined
    ? `[reload] ${reason} @ ${now.toISOString()}`
    : `[reload] ${reason} -> ${path} @ ${now.toISOString()}`;
}

/** Reloads the page, or replaces the location with `path` when given. */
export function reloadPage(reason: string, path?: string): void {
  console.log(reloadLine(reason, path));
  flushLogMirror();
  if (path === undefined) window.location.reload();
  else window.location.replace(path);
}
