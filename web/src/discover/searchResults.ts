// Which search results are shown: notes the user dismissed elsewhere (or whose
// thread they dismissed) are left out unless the tab includes them.
import type { NostrEvent } from '@nostrify/types';

export interface SearchDismissals {
  dismissed: ReadonlySet<string>;
  /** Dismissed in this session, not yet consolidated. */
  session: ReadonlySet<string>;
  /** Roots of dismissed threads. */
  roots: ReadonlySet<string>;
}

/** True when the note, or a note it replies to or names as its root, was dismissed. */
export function dismissedResult(e: NostrEvent, d: SearchDismissals): boolean {
  if (d.dismissed.has(e.id) || d.session.has(e.id) || d.roots.has(e.id)) return true;
  for (const tag of e.tags) {
    if ((tag[0] !== 'e' && tag[0] !== 'E') || tag[3] === 'mention') continue;
    const t = tag[1];
    if (typeof t === 'string' && (d.dismissed.has(t) || d.session.has(t) || d.roots.has(t))) return true;
  }
  return false;
}

/** The results to show: all of them with `includeDismissed`, else those not dismissed. */
export function shownSearchResults<T extends NostrEvent>(notes: readonly T[], d: SearchDismissals, includeDismissed: boolean): readonly T[] {
  if (includeDismissed || (d.dismissed.size === 0 && d.session.size === 0 && d.roots.size === 0)) return notes;
  return notes.filter((e) => !dismissedResult(e, d));
}
