// Page-memory caches of the thread lookups: the found-event cache (a true
// LRU with an age limit), the parents' note cache, the miss tracker that
// spaces out retries of ids the relays did not have, and the registry of
// unresolved parents that the background sweep works through.
import type { NostrEvent } from 'nostr-tools';

export const FOUND_CACHE_LIMIT = 750;
export const FOUND_CACHE_MAX_AGE_MS = 10 * 60_000;
export const PARENT_CACHE_LIMIT = 4_000;

/** Most recently used last; reading an entry moves it to the end; entries older than the age limit are dropped when read. */
export class FoundEventCache {
  private readonly map = new Map<string, { event: NostrEvent; at: number }>();
  constructor(
    private readonly limit = FOUND_CACHE_LIMIT,
    private readonly maxAgeMs = FOUND_CACHE_MAX_AGE_MS,
    private readonly now: () => number = () => Date.now(),
  ) {}

  get(id: string): NostrEvent | undefined {
    const entry = this.map.get(id);
    if (!entry) return undefined;
    this.map.delete(id);
    if (this.now() - entry.at > this.maxAgeMs) return undefined;
    this.map.set(id, entry);
    return entry.event;
  }

  set(id: string, event: NostrEvent): void {
    this.map.delete(id);
    this.map.set(id, { event, at: this.now() });
    while (this.map.size > this.limit) {
      const oldest = this.map.keys().next().value;
      if (oldest === undefined) break;
      this.map.delete(oldest);
    }
  }

  get size(): number {
    return this.map.size;
  }

  clear(): void {
    this.map.clear();
  }
}

/** A map capped at `limit` entries; the oldest insertion leaves first (reads do not refresh). */
export class CappedMap<K, V> {
  private readonly map = new Map<K, V>();
  constructor(private readonly limit: number) {}
  get(key: K): V | undefined {
    return this.map.get(key);
  }
  has(key: K): boolean {
    return this.map.has(key);
  }
  set(key: K, value: V): void {
    if (!this.map.has(key) && this.map.size >= this.limit) {
      const oldest = this.map.keys().next().value;
      if (oldest !== undefined) this.map.delete(oldest);
    }
    this.map.set(key, value);
  }
  delete(key: K): void {
    this.map.delete(key);
  }
  keys(): IterableIterator<K> {
    return this.map.keys();
  }
  entries(): IterableIterator<[K, V]> {
    return this.map.entries();
  }
  get size(): number {
    return this.map.size;
  }
  clear(): void {
    this.map.clear();
  }
}

export const foundEvents = new FoundEventCache();
export const parentNotes = new CappedMap<string, NostrEvent>(PARENT_CACHE_LIMIT);

// ---------------------------------------------------------------- miss tracker

export const MISS_TRACKER_LIMIT = 2_000;
export const MISS_BASE_COOLDOWN_MS = 30_000;
export const MISS_MAX_COOLDOWN_MS = 15 * 60_000;
export const MISS_ATTEMPTS = 3;

/** The cooldown after the n-th miss: 30 s × 2^(n−1), at most 15 minutes. */
export function missCooldown(misses: number): number {
  return Math.min(MISS_BASE_COOLDOWN_MS * 2 ** Math.max(0, misses - 1), MISS_MAX_COOLDOWN_MS);
}

export class MissTracker {
  private readonly entries = new CappedMap<string, { misses: number; retryAt: number }>(MISS_TRACKER_LIMIT);
  constructor(private readonly now: () => number = () => Date.now()) {}

  /** Counts a miss of `id` and sets the time before which it is not asked again. */
  markMiss(id: string): void {
    const misses = (this.entries.get(id)?.misses ?? 0) + 1;
    this.entries.delete(id);
    this.entries.set(id, { misses, retryAt: this.now() + missCooldown(misses) });
  }

  /** Forgets `id` (found, or a forced retry). */
  reset(id: string): void {
    this.entries.delete(id);
  }

  misses(id: string): number {
    return this.entries.get(id)?.misses ?? 0;
  }

  exhausted(id: string): boolean {
    return this.misses(id) >= MISS_ATTEMPTS;
  }

  shouldRetry(id: string): boolean {
    const entry = this.entries.get(id);
    if (!entry) return true;
    if (entry.misses >= MISS_ATTEMPTS) return false;
    return this.now() >= entry.retryAt;
  }

  /** Forgets ids that ran out of attempts once a full maximum cooldown has passed after their last retry time. */
  prune(): void {
    const t = this.now();
    for (const [id, entry] of [...this.entries.entries()]) {
      if (entry.misses >= MISS_ATTEMPTS && t >= entry.retryAt + MISS_MAX_COOLDOWN_MS) this.entries.delete(id);
    }
  }

  get size(): number {
    return this.entries.size;
  }
}

export const parentMisses = new MissTracker();

// ---------------------------------------------------------------- unresolved registry and sweep

export const UNRESOLVED_LIMIT = 500;
export const SWEEP_GIVE_UP = 10;
export const SWEEP_INTERVAL_MS = 30_000;
export const SWEEP_BATCH = 12;

export class UnresolvedRegistry {
  private readonly counts = new CappedMap<string, number>(UNRESOLVED_LIMIT);
  add(id: string): void {
    if (!this.counts.has(id)) this.counts.set(id, 0);
  }
  remove(id: string): void {
    this.counts.delete(id);
  }
  count(id: string): number | undefined {
    return this.counts.get(id);
  }
  /** Ids still worth sweeping, fewest sweeps first. */
  live(): string[] {
    return [...this.counts.entries()]
      .filter(([, n]) => n < SWEEP_GIVE_UP)
      .sort((a, b) => a[1] - b[1])
      .map(([id]) => id);
  }
  givenUp(): number {
    let n = 0;
    for (const [, c] of this.counts.entries()) if (c >= SWEEP_GIVE_UP) n++;
    return n;
  }
  bump(id: string): void {
    const n = this.counts.get(id);
    if (n !== undefined) this.counts.set(id, n + 1);
  }
  get size(): number {
    return this.counts.size;
  }
  clear(): void {
    this.counts.clear();
  }
}

export const unresolved = new UnresolvedRegistry();

export type SweepDecision = 'sweep' | 'in-flight' | 'hidden' | 'below-threshold' | 'too-soon';

export function sweepDecision(state: {
  inFlight: boolean;
  hidden: boolean;
  force: boolean;
  live: number;
  sinceLastMs: number;
}): SweepDecision {
  if (state.inFlight) return 'in-flight';
  if (state.hidden) return 'hidden';
  if (state.force) return 'sweep';
  if (state.live === 0) return 'below-threshold';
  if (state.sinceLastMs < SWEEP_INTERVAL_MS) return 'too-soon';
  return 'sweep';
}

/** The pause between the single-query refreshes of a sweep of `n` ids. */
export function sweepSpacing(n: number): number {
  return Math.min(500, Math.max(50, (SWEEP_INTERVAL_MS - 2_000) / Math.max(1, n)));
}

/** The ids one sweep takes (fewest sweeps first; 12 unless forced) and its log line. */
export function planSweep(registry: UnresolvedRegistry, force: boolean): { ids: string[]; log: string } {
  const live = registry.live();
  const ids = force ? live : live.slice(0, SWEEP_BATCH);
  const givenUp = registry.givenUp();
  const log = `[unresolvedRetry] sweeping ${ids.length} of ${live.length} unresolved${givenUp > 0 ? ` (${givenUp} given up)` : ''}`;
  return { ids, log };
}
