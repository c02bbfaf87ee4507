// The texts of the profile cache statistics: ages and dates of cache times.

/** "<d>d <h>h ago", "<h>h ago" or "Just now"; "Never" without a time. */
export function cacheAge(time: number | null, now = Date.now()): string {
  if (time === null) return 'Never';
  const hours = Math.floor(Math.max(0, now - time) / 3_600_000);
  const days = Math.floor(hours / 24);
  if (days > 0) return `${days}d ${hours % 24}h ago`;
  if (hours > 0) return `${hours}h ago`;
  return 'Just now';
}

/** The time in the local format; "Unknown" without one. */
export function cacheDate(time: number | null): string {
  return time === null ? 'Unknown' : new Date(time).toLocaleString();
}
