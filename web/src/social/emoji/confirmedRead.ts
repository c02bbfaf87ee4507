// Reading the newest version of a replaceable list before it is rewritten.
// The read counts as confirmed when an event arrived or a relay ended its
// stored events without one; anything else is unconfirmed, and nothing may
// be published over it.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { probeNewest, type RelayGroup } from '../../relay';

export type NewestRead = { status: 'found'; event: NostrEvent } | { status: 'confirmed-empty' } | { status: 'unconfirmed' };

export const CONFIRM_TIMEOUT_MS = 8_000;

export const LIST_UNCONFIRMED =
  'Could not confirm your emoji list on your relays — nothing was published, so it is not overwritten. Try again when your relays answer.';
export const SET_CHANGED_ELSEWHERE = 'This set changed elsewhere — reload it';
export const SET_UNCONFIRMED =
  'Could not confirm the newest version of this set — nothing was published. Try again when your relays answer.';

export function readNewest(
  pool: Pick<RelayGroup, 'req'>,
  filter: NostrFilter,
  accept: (e: NostrEvent) => boolean,
  timeoutMs = CONFIRM_TIMEOUT_MS,
): Promise<NewestRead> {
  return probeNewest(pool, filter, accept, timeoutMs);
}

export function readNewestList(pool: Pick<RelayGroup, 'req'>, pubkey: string): Promise<NewestRead> {
  return readNewest(pool, { kinds: [10030], authors: [pubkey], limit: 1 }, (e) => e.kind === 10030 && e.pubkey === pubkey);
}

export function readNewestSet(pool: Pick<RelayGroup, 'req'>, pubkey: string, d: string): Promise<NewestRead> {
  return readNewest(
    pool,
    { kinds: [30030], authors: [pubkey], '#d': [d], limit: 5 },
    (e) => e.kind === 30030 && e.pubkey === pubkey && (e.tags.find((t) => t[0] === 'd')?.[1] ?? '') === d,
  );
}
