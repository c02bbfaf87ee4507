// Per-relay bookkeeping of the page's own connections: start throttle,
// back-off after failures, a decaying quality score and the recently-failed
// mark. Everything is keyed by relay key and lives for the page's life.
import { relayKey } from './relayUrl';

const THROTTLE_WINDOW_MS = 1_000;
const THROTTLE_STARTS = 3;
const BACKOFF_BASE_MS = 5_000;
const BACKOFF_MAX_MS = 120_000;
const RECENTLY_FAILED_MS = 600_000;
const QUALITY_HALF_LIFE_MS = 3_600_000;

interface BackoffRecord {
  failCount: number;
  blockedUntil: number;
}

interface QualityRecord {
  hits: number;
  misses: number;
  touched: number;
}

const throttleStarts = new Map<string, number[]>();
const backoff = new Map<string, BackoffRecord>();
const quality = new Map<string, QualityRecord>();
const recentFailures = new Map<string, number>();

/** Delay after the n-th consecutive failure: 5 s doubling up to 120 s. */
export function backoffDelay(failCount: number): number {
  return Math.min(BACKOFF_BASE_MS * 2 ** Math.max(0, failCount - 1), BACKOFF_MAX_MS);
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Waits until the relay has had fewer than 3 starts in the last second, then records this one. */
export async function throttle(url: string): Promise<void> {
  const key = relayKey(url);
  for (;;) {
    const now = Date.now();
    const starts = (throttleStarts.get(key) ?? []).filter((t) => t > now - THROTTLE_WINDOW_MS);
    if (starts.length < THROTTLE_STARTS) {
      starts.push(now);
      throttleStarts.set(key, starts);
      return;
    }
    throttleStarts.set(key, starts);
    await sleep((starts[0] as number) + THROTTLE_WINDOW_MS - now + 1);
  }
}

export function isRelayBackedOff(url: string): boolean {
  const rec = backoff.get(relayKey(url));
  return rec !== undefined && rec.blockedUntil > Date.now();
}

export function recentlyFailed(url: string): boolean {
  const until = recentFailures.get(relayKey(url));
  return until !== undefined && until > Date.now();
}

/** A score from 0 to 1 from decayed hits and misses; 0.5 without data. */
export function relayQuality(url: string): number {
  const rec = quality.get(relayKey(url));
  if (!rec) return 0.5;
  const age = Date.now() - rec.touched;
  const factor = age > 0 ? 0.5 ** (age / QUALITY_HALF_LIFE_MS) : 1;
  const hits = rec.hits * factor;
  const misses = rec.misses * factor;
  return hits + misses === 0 ? 0.5 : hits / (hits + misses);
}

function touch(key: string): QualityRecord {
  const rec = quality.get(key) ?? { hits: 0, misses: 0, touched: 0 };
  rec.touched = Date.now();
  quality.set(key, rec);
  return rec;
}

export function recordSuccess(url: string): void {
  const key = relayKey(url);
  touch(key).hits += 1;
  backoff.delete(key);
}

/**
 * Counts a failure. Answers true when it started a new back-off period
 * (the caller then closes the relay's cached connections).
 */
export function recordFailure(url: string, kind: 'read' | 'publish'): boolean {
  const key = relayKey(url);
  touch(key).misses += 1;
  if (kind === 'read') recentFailures.set(key, Date.now() + RECENTLY_FAILED_MS);
  if (isRelayBackedOff(url)) return false;
  const failCount = (backoff.get(key)?.failCount ?? 0) + 1;
  backoff.set(key, { failCount, blockedUntil: Date.now() + backoffDelay(failCount) });
  return true;
}

/** The back-off record of a relay, for diagnostics and tests. */
export function backoffRecordForTests(url: string): Readonly<BackoffRecord> | undefined {
  return backoff.get(relayKey(url));
}

/** Forgets every record (tests, and a fresh page state). */
export function resetRelayBookkeeping(): void {
  throttleStarts.clear();
  backoff.clear();
  quality.clear();
  recentFailures.clear();
}
