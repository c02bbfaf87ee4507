// A person's badges, and the edits of the user's own badge list.
import type { NostrEvent } from '@nostrify/types';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useNostr, type RelayPool } from '../relay';
import { idbGet, idbSet } from '../storage';
import { addRejectedAward, badgeRemoval, buildBadges, definitionRequests, mergeAwards, missingAwardIds, parseProfileBadges, type Badge } from './badges';
import { probeLatest } from './latest';

export const BADGE_TIMEOUT_MS = 8_000;
export const rejectedAwardsKey = (pubkey: string) => `sorvaline:rejected-badge-awards:${pubkey}`;

async function readRejected(pubkey: string): Promise<string[]> {
  try {
    const value: unknown = JSON.parse((await idbGet(rejectedAwardsKey(pubkey))) ?? '[]');
    return Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

const ask = (pool: RelayPool, filter: Parameters<RelayPool['query']>[0][number]) =>
  pool.query([filter], { signal: AbortSignal.timeout(BADGE_TIMEOUT_MS) }).catch(() => [] as NostrEvent[]);

export async function fetchBadges(pool: RelayPool, pubkey: string, hidden: ReadonlySet<string>): Promise<{ badges: Badge[]; profileBadges: NostrEvent | null }> {
  const [lists, awards] = await Promise.all([
    ask(pool, { kinds: [30008], authors: [pubkey], '#d': ['profile'], limit: 1 }),
    ask(pool, { kinds: [8], '#p': [pubkey], limit: 100 }),
  ]);
  const profileBadges = lists.filter((e) => e.pubkey === pubkey && e.kind === 30008).sort((a, b) => b.created_at - a.created_at)[0] ?? null;
  const listed = parseProfileBadges(profileBadges);
  // A listed award that the "#p" read did not bring is fetched by its id.
  const missing = missingAwardIds(listed, awards);
  const byId = missing.length ? await ask(pool, { ids: missing, kinds: [8], limit: missing.length }) : [];
  const refs = mergeAwards(listed, [...awards, ...byId], pubkey, hidden);
  const defs = await Promise.all(
    [...definitionRequests(refs)].map(([issuer, ds]) => ask(pool, { kinds: [30009], authors: [issuer], '#d': ds })),
  );
  return { badges: buildBadges(refs, defs.flat()), profileBadges };
}

export function useBadges(pubkey: string) {
  const { pool, user } = useNostr();
  const own = user?.pubkey === pubkey;
  return useQuery({
    queryKey: ['badges', pubkey],
    queryFn: async () => fetchBadges(pool, pubkey, new Set(own ? await readRejected(pubkey) : [])),
    staleTime: 30 * 60_000,
    retry: 1,
    enabled: pubkey !== '',
  });
}

/** The own-profile badge actions; each throws the user's text on failure. */
export function useBadgeActions() {
  const { pool, user, publish } = useNostr();
  const client = useQueryClient();
  const refresh = useCallback(() => client.invalidateQueries({ queryKey: ['badges'] }), [client]);

  /** Rewrites kind 30008 without the badge, over a confirmed newest read. */
  const removeFromList = useCallback(
    async (coordinate: string): Promise<boolean> => {
      if (!user) throw new Error('User is not logged in');
      const probe = await probeLatest(pool, { kinds: [30008], authors: [user.pubkey], '#d': ['profile'], limit: 5 }, BADGE_TIMEOUT_MS);
      const { publish: template } = badgeRemoval(probe, coordinate);
      if (!template) return false;
      await publish(template);
      return true;
    },
    [pool, user, publish],
  );

  const remove = useCallback(
    async (badge: Badge) => {
      await removeFromList(badge.coordinate);
      await refresh();
    },
    [removeFromList, refresh],
  );

  /** Hides the award on this device and takes it off the badge list (no kind 5: only an issuer's deletion counts). */
  const reject = useCallback(
    async (badge: Badge) => {
      if (!user || !badge.awardId) return;
      const list = addRejectedAward(await readRejected(user.pubkey), badge.awardId);
      await idbSet(rejectedAwardsKey(user.pubkey), JSON.stringify(list));
      try {
        await removeFromList(badge.coordinate);
      } finally {
        await refresh();
      }
    },
    [user, removeFromList, refresh],
  );

  const deleteBadge = useCallback(
    async (badge: Badge) => {
      await publish({ kind: 5, content: 'Badge deleted by creator', tags: [['a', badge.coordinate], ['k', '30009']] });
      await refresh();
    },
    [publish, refresh],
  );

  return { remove, reject, deleteBadge };
}
