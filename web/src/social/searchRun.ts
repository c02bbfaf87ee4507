// Running a search: the search relays, the compile with its look-ups, one
// request per relay, and the result rules. A query carrying "nsec1" anywhere
// is refused before anything is asked.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import type { RelayGroup, RelayPool } from '../relay';
import { isValidRelayUrl, newestEvent, normalizeRelayUrl, SEARCH_RELAYS } from '../relay';
import { parseSearch, containsNsec, NSEC_REFUSAL, searchQueryText } from './searchQuery';
import type { SearchRecord } from './searchQuery';
import { compileSearch, limitToFollows, nip05Lookup, textMatches } from './searchCompile';
import type { ProfileCandidate } from './searchCompile';

export const SEARCH_LIST_TIMEOUT_MS = 6_000;
export const SEARCH_LIST_FRESH_MS = 60 * 60_000;
export const PROFILE_SEARCH_TIMEOUT_MS = 6_000;
export const SEARCH_REQUEST_MS = 8_000;

/** The built-in search relays and the "wss://" relay entries of the user's kind 10007. */
export function searchRelaysFrom(list: Pick<NostrEvent, 'tags'> | null): string[] {
  const out = [...SEARCH_RELAYS];
  for (const t of list?.tags ?? []) {
    if (t[0] !== 'relay' || typeof t[1] !== 'string' || !t[1].startsWith('wss://')) continue;
    const url = normalizeRelayUrl(t[1]);
    if (isValidRelayUrl(url) && !out.includes(url)) out.push(url);
  }
  return out;
}

export async function fetchSearchRelayList(pool: Pick<RelayGroup, 'query'>, pubkey: string): Promise<NostrEvent | null> {
  const events = await pool
    .query([{ kinds: [10007], authors: [pubkey], limit: 1 }], { signal: AbortSignal.timeout(SEARCH_LIST_TIMEOUT_MS) })
    .catch(() => []);
  return newestEvent(events.filter((e) => e.kind === 10007 && e.pubkey === pubkey)) ?? null;
}

export interface SearchRunDeps {
  pool: Pick<RelayPool, 'relay'>;
  user: string | null;
  contacts: readonly string[];
  searchRelays: readonly string[];
  now?: number;
  fetchImpl?: typeof fetch;
}

export interface SearchResults {
  notes: NostrEvent[];
  errors: string[];
}

async function askRelays(
  pool: Pick<RelayPool, 'relay'>,
  relays: readonly string[],
  filters: NostrFilter[],
  ms: number,
): Promise<NostrEvent[][]> {
  return Promise.all(
    relays.map((url) => pool.relay(url).query(filters, { signal: AbortSignal.timeout(ms) }).catch(() => [] as NostrEvent[])),
  );
}

export async function runSearch(record: SearchRecord, deps: SearchRunDeps): Promise<SearchResults> {
  const text = searchQueryText(record);
  if (!text.trim()) return { notes: [], errors: [] };
  if (containsNsec(text)) return { notes: [], errors: [NSEC_REFUSAL] };
  const parsed = parseSearch(text, deps.now ?? Date.now());
  const compiled = await compileSearch(parsed, {
    user: deps.user,
    contacts: deps.contacts,
    nip05: (name, domain) => nip05Lookup(name, domain, deps.fetchImpl),
    searchProfiles: async (q): Promise<ProfileCandidate[]> => {
      const answers = await askRelays(deps.pool, deps.searchRelays, [{ kinds: [0], search: q, limit: 20 }], PROFILE_SEARCH_TIMEOUT_MS);
      return answers.flat().filter((e) => e.kind === 0);
    },
  });
  const errors = [...new Set([...parsed.errors, ...compiled.errors])];
  let filters = compiled.filters;
  const allowed = deps.user ? [...deps.contacts, deps.user] : [...deps.contacts];
  if (record.scope === 'follows') filters = limitToFollows(filters, allowed);
  if (!filters.length) return { notes: [], errors };

  const relays = [...new Set([...deps.searchRelays, ...compiled.extraRelays])];
  const answers = await askRelays(deps.pool, relays, filters, SEARCH_REQUEST_MS);
  const seen = new Set<string>();
  const notes: NostrEvent[] = [];
  for (const e of answers.flat()) {
    if (seen.has(e.id)) continue;
    seen.add(e.id);
    if (record.scope === 'follows' && !allowed.includes(e.pubkey)) continue;
    if (!textMatches(e, parsed.branches)) continue;
    notes.push(e);
  }
  notes.sort((a, b) => b.created_at - a.created_at);
  return { notes, errors };
}
