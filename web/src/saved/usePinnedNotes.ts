// The pinned notes of the signed-in user, resolved in pin order.
import { useQuery } from '@tanstack/react-query';
import type { NostrEvent } from '@nostrify/types';
import { useNostr } from '../relay';
import { writeRelaysOf } from './io';
import { RESOLVE_POOL_TIMEOUT_MS, RESOLVE_RELAY_TIMEOUT_MS, resolvePinned } from './pins';
import type { PinStatus } from './pins';
import { usePins } from './SavedProvider';

export const PINNED_FRESH_MS = 5 * 60_000;

export function usePinnedNotes(): { pinnedIds: readonly string[]; pinnedNotes: NostrEvent[]; pinnedNotesStatus: PinStatus; isPinned: (id: string) => boolean } {
  const { pool, user } = useNostr();
  const pins = usePins();
  const ids = pins.pinnedIds;
  const hints = pins.hints;
  const query = useQuery({
    queryKey: ['pinned-notes', user?.pubkey ?? '', ids.join(',')],
    enabled: ids.length > 0 && !!user,
    staleTime: PINNED_FRESH_MS,
    queryFn: () =>
      resolvePinned(ids, hints, {
        pool: (list) => pool.query([{ ids: list, limit: list.length }], { signal: AbortSignal.timeout(RESOLVE_POOL_TIMEOUT_MS) }),
        relay: (url, list) => pool.relay(url).query([{ ids: list, limit: list.length }], { signal: AbortSignal.timeout(RESOLVE_RELAY_TIMEOUT_MS) }),
        writeRelays: user ? writeRelaysOf(user.pubkey) : [],
      }),
  });
  const byId = new Map((query.data ?? []).map((e) => [e.id, e]));
  return {
    pinnedIds: ids,
    pinnedNotes: ids.map((id) => byId.get(id)).filter((e): e is NostrEvent => e !== undefined),
    pinnedNotesStatus: pins.status,
    isPinned: pins.isPinned,
  };
}
