// Shared durations (milliseconds) of the caches and the backup, set in one place.

/** Oldest a cached profile summary may be before it is read again. */
export const PROFILE_CACHE_MAX_AGE_MS = 172_800_000;
/** How long an unused profile answer stays in the query cache. */
export const PROFILE_QUERY_GC_TIME_MS = 1_800_000;
/** Auto-save waits this long after its scheduler starts. */
export const AUTO_SAVE_COOLDOWN_MS = 120_000;
/** The auto-save safety poll. */
export const AUTO_SAVE_SAFETY_POLL_MS = 60_000;
/** The background cloud-sync tick. */
export const CLOUD_SYNC_TICK_MS = 30_000;
/** Least time between the last upload and the next auto-save. */
export const AUTO_SAVE_FLOOR_MS = 10_000;
/** Quiet time after a change before auto-save runs. */
export const AUTO_SAVE_QUIET_MS = 3_000;
