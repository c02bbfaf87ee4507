// The onboarding people search: NIP-50 over kind 0 on one search relay.
// Text carrying "nsec1" is refused before anything is sent.
import type { NostrEvent } from '@nostrify/types';
import { PROFILE_SEARCH_RELAY } from '../relay';
import { PEOPLE_SEARCH_LIMIT, PEOPLE_SEARCH_MS } from './constants';
import { NSEC_TEXT } from './onboarding';
import type { DiscoverRead } from './run';

export interface PersonHit {
  pubkey: string;
  name: string;
  picture: string;
  about: string;
}

export class RefusedSearch extends Error {
  constructor() {
    super(NSEC_TEXT);
  }
}

function hitOf(e: NostrEvent): PersonHit {
  let meta: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(e.content);
    if (parsed && typeof parsed === 'object') meta = parsed as Record<string, unknown>;
  } catch {
    // an unreadable profile still names its key
  }
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    pubkey: e.pubkey,
    name: text(meta.display_name) || text(meta.name),
    picture: text(meta.picture),
    about: text(meta.about),
  };
}

/** Up to eight people for `text`, newest profile per key, in the relay's order. */
export async function searchPeople(read: DiscoverRead, text: string, relay: string = PROFILE_SEARCH_RELAY): Promise<PersonHit[]> {
  if (/nsec1/i.test(text)) throw new RefusedSearch();
  const events = await read([relay], [{ kinds: [0], search: text, limit: PEOPLE_SEARCH_LIMIT }], PEOPLE_SEARCH_MS);
  const newest = new Map<string, NostrEvent>();
  for (const e of events) {
    if (e.kind !== 0) continue;
    const had = newest.get(e.pubkey);
    if (!had || had.created_at < e.created_at) newest.set(e.pubkey, e);
  }
  return [...newest.values()].slice(0, PEOPLE_SEARCH_LIMIT).map(hitOf);
}
