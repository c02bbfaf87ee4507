// The profile cache statistics screen: counts and ages of the stored profile
// summaries, with clearing and a refresh of the stale ones.
import { useCallback, useEffect, useState } from 'react';
import type { ComponentType } from 'react';
import { Button } from '../ui/input';
import {
  allSummaryPubkeys,
  profileSummaryStats,
  removeAllProfileSummaries,
} from '../storage/profileSummaries';
import type { ProfileSummaryStats } from '../storage/profileSummaries';
import { refreshProfileSummaries } from './followsProfiles';
import { useNostr } from './NostrProvider';
import { cacheAge, cacheDate } from './profileCacheStats';

export const CLEAR_PROFILE_CACHE_TEXT =
  'This will permanently remove all cached profile data from your browser. Profiles will be re-fetched from the network when you next encounter them. This action cannot be undone.';

/** The confirmation dialog the screen uses (the settings dialog supplies its own). */
export type ConfirmDialog = ComponentType<{
  open: boolean;
  title: string;
  description: string;
  action: string;
  destructive?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}>;

export function ProfileCacheStats({ Confirm }: { Confirm: ConfirmDialog }) {
  const { pool } = useNostr();
  const [stats, setStats] = useState<ProfileSummaryStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [asking, setAsking] = useState<'clear' | 'refresh' | null>(null);
  const [, setClearedAt] = useState<number | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setStats(await profileSummaryStats());
    } catch (err) {
      console.error('Failed to load profile cache stats:', err);
      setStats(null);
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const clear = async () => {
    setAsking(null);
    try {
      await removeAllProfileSummaries();
      setClearedAt(Date.now());
      await load();
    } catch (err) {
      console.error('Failed to clear profile cache:', err);
    }
  };
  const refresh = async () => {
    setAsking(null);
    try {
      await refreshProfileSummaries(pool, await allSummaryPubkeys());
      await load();
    } catch (err) {
      console.error('Failed to get profiles needing refresh:', err);
    }
  };

  const row = (label: string, value: string, detail?: string) => (
    <div className="flex items-baseline justify-between gap-3 px-3 py-2">
      <span className="text-muted">{label}</span>
      <span className="text-right">
        {value}
        {detail && <span className="block text-xs text-muted">{detail}</span>}
      </span>
    </div>
  );

  return (
    <div className="grid gap-3 text-sm">
      <div>
        <h3 className="text-base font-semibold">Profile Cache Statistics</h3>
        <p className="text-xs text-muted">Persistent profile cache stores user metadata across sessions for instant loading.</p>
      </div>
      {loading ? (
        <p className="text-muted">Loading cache statistics...</p>
      ) : !stats ? (
        <p className="text-muted">No cache statistics available</p>
      ) : (
        <div className="grid divide-y divide-border rounded-lg border border-border">
          {row('Total Profiles', String(stats.totalProfiles))}
          {row('Need Refresh', String(stats.profilesNeedingRefresh))}
          {row('Oldest Cache', cacheAge(stats.oldestCache), cacheDate(stats.oldestCache))}
          {row('Newest Cache', cacheAge(stats.newestCache), cacheDate(stats.newestCache))}
        </div>
      )}
      <div className="flex gap-2">
        <Button variant="outline" onClick={() => setAsking('refresh')}>
          Refresh Profiles
        </Button>
        <Button variant="destructive" onClick={() => setAsking('clear')}>
          Clear Cache
        </Button>
      </div>
      <Confirm
        open={asking === 'clear'}
        title="Clear Profile Cache?"
        description={CLEAR_PROFILE_CACHE_TEXT}
        action="Clear Cache"
        destructive
        onConfirm={() => void clear()}
        onCancel={() => setAsking(null)}
      />
      <Confirm
        open={asking === 'refresh'}
        title="Refresh Profiles?"
        description="This will check which profiles need refreshing and fetch updated metadata from the network."
        action="Check for Updates"
        onConfirm={() => void refresh()}
        onCancel={() => setAsking(null)}
      />
    </div>
  );
}
