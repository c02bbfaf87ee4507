// The line above a search tab's results.
export const SEARCH_PLACEHOLDER = 'Search Nostr…  text, npub, note1, nevent, naddr, or by:name';
export const SEARCH_HELP =
  'Full-text search (NIP-50). Paste an npub / note1 / nevent / naddr to open it. Modifiers: by:, mentions:, id:, addr:, #tag, since:, until:, kind:, is:, has:, OR.';

export interface StatusInput {
  /** The query text (blank: nothing entered). */
  text: string;
  /** Syntax errors of what is typed, then resolution errors of the run. */
  errors: readonly string[];
  isLoading: boolean;
  count: number;
  scope: 'global' | 'follows';
  includeDismissed: boolean;
}

export function searchStatusLine(s: StatusInput): string {
  if (s.errors.length) return s.errors[0] as string;
  if (!s.text.trim()) return SEARCH_HELP;
  if (s.isLoading) return 'Loading results…';
  return (
    `${s.count} result${s.count === 1 ? '' : 's'}` +
    (s.scope === 'follows' ? ' from people you follow' : '') +
    (s.includeDismissed ? ' · including dismissed' : '')
  );
}
