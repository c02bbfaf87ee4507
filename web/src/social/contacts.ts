// Reading the user's contact list and mute list from relays.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import type { RelayGroup, RelayPool } from '../relay';
import { DEFAULT_RELAYS, newestEvent, readUserRelays } from '../relay';
import { contactKeys } from './followLists';
import { readPrivatePart, mutedKeys } from './muteChange';

export const CONTACTS_TIMEOUT_MS = 10_000;
export const CONTACTS_RETRIES = 3;
export const MUTE_READ_TIMEOUT_MS = 8_000;
export const MUTE_FRESH_MS = 5 * 60_000;
export const CONTACTS_MISS = 'contacts unavailable: no relay returned a kind-3 event';

/** Delay before retry `attempt` (0-based) of the contacts read. */
export function contactsRetryDelay(attempt: number): number {
  return Math.min(1_000 * 2 ** attempt, 8_000);
}

/**
 * The user's contacts from the newest kind 3. No event at all is a relay miss
 * (an error), never an empty follow list.
 */
export async function fetchContacts(pool: Pick<RelayGroup, 'query'>, pubkey: string): Promise<string[]> {
  const events = await pool.query([{ kinds: [3], authors: [pubkey], limit: 5 }], {
    signal: AbortSignal.timeout(CONTACTS_TIMEOUT_MS),
  });
  const newest = newestEvent(events.filter((e) => e.kind === 3 && e.pubkey === pubkey));
  if (!newest) {
    console.warn('[contacts] No kind-3 events returned — treating as a relay miss, not zero follows');
    throw new Error(CONTACTS_MISS);
  }
  const { keys, dropped } = contactKeys(newest.tags);
  if (dropped) console.warn(`[contacts] dropped ${dropped} invalid p-tag key(s)`);
  console.log(`[contacts] Loaded ${keys.length} contacts from kind-3 (created_at=${newest.created_at})`);
  return keys;
}

/** The relays the mute list is read from: the user's write and read relays and the default relays. */
export function muteReadRelays(): string[] {
  const own = readUserRelays();
  return [...new Set([...own.write, ...own.read, ...DEFAULT_RELAYS])];
}

export async function fetchMuteList(pool: Pick<RelayPool, 'group'>, pubkey: string): Promise<NostrEvent | null> {
  const events = await pool
    .group(muteReadRelays())
    .query([{ kinds: [10000], authors: [pubkey], limit: 1 }], { signal: AbortSignal.timeout(MUTE_READ_TIMEOUT_MS) });
  return newestEvent(events.filter((e) => e.kind === 10000 && e.pubkey === pubkey)) ?? null;
}

/** Public and readable private muted keys of a list. */
export async function muteListKeys(event: NostrEvent | null, signer: NostrSigner | null, pubkey: string): Promise<string[]> {
  const priv = event && signer ? await readPrivatePart(signer, pubkey, event.content) : null;
  return mutedKeys(event, priv);
}
