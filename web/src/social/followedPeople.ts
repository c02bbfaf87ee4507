// The followed people's profiles for the board editor, read 500 contacts at a
// time: cached profiles first, the rest from relays, the still unresolved
// ones asked once more.
import { nip19 } from 'nostr-tools';
import type { NostrEvent, NostrFilter, NostrMetadata } from '@nostrify/types';

export const FOLLOWS_PAGE = 500;
export const FOLLOWS_STEP = 100;
export const PROFILE_READ_MS = 6_000;
export const PROFILE_RETRY_MS = 8_000;

export interface FollowedPerson {
  pubkey: string;
  name: string;
  picture?: string;
}

export function shortNpub(pubkey: string): string {
  try {
    const npub = nip19.npubEncode(pubkey);
    return `${npub.slice(0, 12)}…`;
  } catch {
    return `${pubkey.slice(0, 8)}…`;
  }
}

function readMetadata(content: string): NostrMetadata | null {
  try {
    const v: unknown = JSON.parse(content);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as NostrMetadata) : null;
  } catch {
    return null;
  }
}

export function personFrom(pubkey: string, meta: NostrMetadata | null, fallbackName: (pubkey: string) => string = shortNpub): FollowedPerson {
  const str = (v: unknown) => (typeof v === 'string' && v.trim() ? v : undefined);
  const picture = str(meta?.picture);
  const person: FollowedPerson = { pubkey, name: str(meta?.name) ?? str(meta?.display_name) ?? fallbackName(pubkey) };
  if (picture) person.picture = picture;
  return person;
}

export interface FollowedPeopleDeps {
  query(filters: NostrFilter[], signal: AbortSignal): Promise<NostrEvent[]>;
  /** Fresh cached metadata by key. */
  cached(pubkeys: string[]): Promise<Map<string, NostrMetadata>>;
  store(pubkey: string, meta: NostrMetadata, event: NostrEvent): Promise<void>;
}

/** More followed people exist past this page. */
export const hasMoreFollowed = (contacts: number, offset: number) => contacts > offset + FOLLOWS_PAGE;

/**
 * Every followed key of the page, in the order of the contacts: a person whose
 * profile was not found is listed under `fallbackName` (the generated name).
 */
export async function fetchFollowedPeople(
  deps: FollowedPeopleDeps,
  contacts: readonly string[],
  offset: number,
  fallbackName: (pubkey: string) => string = shortNpub,
): Promise<FollowedPerson[]> {
  const keys = contacts.slice(offset, offset + FOLLOWS_PAGE);
  console.log(`[follows-data] Fetching profiles for ${keys.length} authors using outbox model`);
  const found = new Map<string, FollowedPerson>();
  const hits = await deps.cached(keys).catch(() => new Map<string, NostrMetadata>());
  for (const [pk, meta] of hits) found.set(pk, personFrom(pk, meta, fallbackName));
  console.log(`[follows-data] Cache hit: ${hits.size} / ${keys.length}`);

  const ask = async (authors: string[], ms: number) => {
    const events = await deps.query([{ kinds: [0], authors, limit: authors.length }], AbortSignal.timeout(ms)).catch(() => []);
    const newest = new Map<string, NostrEvent>();
    for (const e of events) {
      if (e.kind !== 0 || !authors.includes(e.pubkey)) continue;
      const had = newest.get(e.pubkey);
      if (!had || e.created_at > had.created_at) newest.set(e.pubkey, e);
    }
    for (const [pk, e] of newest) {
      const meta = readMetadata(e.content);
      found.set(pk, personFrom(pk, meta, fallbackName));
      if (meta) void deps.store(pk, meta, e).catch(() => {});
    }
  };

  const need = keys.filter((k) => !found.has(k));
  if (need.length) {
    console.log(`[follows-data] Need refresh: ${need.length} profiles`);
    await ask(need, PROFILE_READ_MS);
    const still = need.filter((k) => !found.has(k));
    if (still.length) {
      console.log(`[follows-data] Retrying ${still.length} unresolved profiles`);
      await ask(still, PROFILE_RETRY_MS);
    }
  }
  return keys.map((k) => found.get(k) ?? { pubkey: k, name: fallbackName(k) });
}

/** The editor's list with new entries merged in; an entry without a picture gives way to one with a picture. */
export function mergeFollowedPeople(list: readonly FollowedPerson[], incoming: readonly FollowedPerson[]): FollowedPerson[] {
  const out = [...list];
  const at = new Map(out.map((p, i) => [p.pubkey, i]));
  for (const p of incoming) {
    const i = at.get(p.pubkey);
    if (i === undefined) {
      at.set(p.pubkey, out.length);
      out.push(p);
    } else if (!out[i]?.picture && p.picture) {
      out[i] = p;
    }
  }
  return out;
}
