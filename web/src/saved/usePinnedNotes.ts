// The pinned notes of the signed-in user, resolved in pin order.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import type { NostrEvent } from '@nostrify/types';
import { useNostr } from '../relay';
import { writeRelaysOf } from './io';
import { RESOLVE_POOL_TIMEOUT_MS, RESOLVE_RELAY_TIMEOUT_MS, resolvePinned } from './pins';
import type { PinStatus } from './pins';
import { usePins } from './SavedProvider';

export const PINNED_FRESH_MS = 5 * 60_000;

export interface PinnedNotes {
  pinnedIds: readonly string[];
  /** The resolved pinned notes, in pin order. */
  pinnedNotes: NostrEvent[];
  pinnedNotesStatus: PinStatus;
  /** The pinned notes are being fetched. */
  resolving: boolean;
  isPinned: (id: string) => boolean;
}

export function usePinnedNotes(): PinnedNotes {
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
  const data = query.data;
  const pinnedNotes = useMemo(() => {
    const byId = new Map((data ?? []).map((e) => [e.id, e]));
    return ids.map((id) => byId.get(id)).filter((e): e is NostrEvent => e !== undefined);
  }, [ids, data]);
  return {
    pinnedIds: ids,
    pinnedNotes,
    pinnedNotesStatus: pins.status,
    resolving: ids.length > 0 && query.isFetching,
    isPinned: pins.isPinned,
  };
}
