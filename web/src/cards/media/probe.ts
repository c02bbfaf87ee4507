// HEAD probes that size images and avatars on known media hosts, with
// bounded page-lifetime caches and at most 6 requests at a time.
import { createLimiter } from '../../relay';
import { KNOWN_MEDIA_HOSTS, hostInList } from './hosts';
import type { ProbeAnswer } from './mode';

export const HEAD_TIMEOUT_MS = 5_000;
export const HEAD_LIMIT = 6;
export const PROBE_CACHE_MAX = 2_000;
export const FAILED_HOSTS_MAX = 500;

/** A map that forgets its oldest entries beyond `max`. */
export class BoundedMap<K, V> {
  private readonly map = new Map<K, V>();
  constructor(private readonly max: number) {}
  get(key: K): V | undefined {
    return this.map.get(key);
  }
  has(key: K): boolean {
    return this.map.has(key);
  }
  set(key: K, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.max) {
      const oldest = this.map.keys().next().value as K;
      this.map.delete(oldest);
    }
  }
  delete(key: K): void {
    this.map.delete(key);
  }
  clear(): void {
    this.map.clear();
  }
  get size(): number {
    return this.map.size;
  }
}

export class BoundedSet<K> {
  private readonly map: BoundedMap<K, true>;
  constructor(max: number) {
    this.map = new BoundedMap(max);
  }
  add(key: K): void {
    this.map.set(key, true);
  }
  has(key: K): boolean {
    return this.map.has(key);
  }
  clear(): void {
    this.map.clear();
  }
  get size(): number {
    return this.map.size;
  }
}


export type HeadFetch = (url: string, init: RequestInit) => Promise<Response>;

export interface HeadResult {
  size: number | null;
  isVideo: boolean;
}

/**
 * The size prober of one kind of media (images, avatars): known and learned
 * hosts are probed once per URL (requests in flight shared), other hosts
 * answer "unknown" without a request; a failed host's URLs count as allowed
 * (images) or unknown (avatars) from then on.
 */
export class MediaProber {
  readonly answers = new BoundedMap<string, ProbeAnswer>(PROBE_CACHE_MAX);
  readonly failedHosts = new BoundedSet<string>(FAILED_HOSTS_MAX);
  readonly overrides = new BoundedSet<string>(PROBE_CACHE_MAX);
  private readonly inflight = new Map<string, Promise<ProbeAnswer>>();

  constructor(
    private readonly learnedHosts: Set<string>,
    private readonly limit: <T>(task: () => Promise<T>) => Promise<T>,
    private readonly fetchHead: () => HeadFetch,
    /** What a failed host's URLs count as: allowed (images) or unknown (avatars). */
    private readonly onFailure: ProbeAnswer = { size: null, isVideo: false },
  ) {}

  isKnownHost(host: string): boolean {
    return hostInList(host, KNOWN_MEDIA_HOSTS) || this.learnedHosts.has(host.toLowerCase());
  }

  cached(url: string): ProbeAnswer | undefined {
    const answer = this.answers.get(url);
    if (answer !== undefined) return answer;
    const host = hostOf(url);
    if (host === null || !this.isKnownHost(host)) return 'unknown';
    if (this.failedHosts.has(host)) return this.onFailure;
    return undefined;
  }

  probe(url: string): Promise<ProbeAnswer> {
    const cached = this.cached(url);
    if (cached !== undefined) return Promise.resolve(cached);
    const running = this.inflight.get(url);
    if (running) return running;
    const host = hostOf(url) as string;
    const p = this.limit(() => headRequest(this.fetchHead(), url))
      .then((r): ProbeAnswer => {
        if (r.size !== null) this.learnedHosts.add(host);
        return r;
      })
      .catch((): ProbeAnswer => {
        this.failedHosts.add(host);
        return this.onFailure;
      })
      .then((answer) => {
        this.answers.set(url, answer);
        this.inflight.delete(url);
        return answer;
      });
    this.inflight.set(url, p);
    return p;
  }

  reset(): void {
    this.answers.clear();
    this.failedHosts.clear();
    this.overrides.clear();
    this.inflight.clear();
  }
}

function hostOf(url: string): string | null {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch {
    return null;
  }
}

/** One HEAD request with its own time limit; a non-2xx answer is a failure. */
export async function headRequest(fetchHead: HeadFetch, url: string): Promise<HeadResult> {
  const ctrl = new AbortController();
  const timer = setTimeout(() => ctrl.abort(), HEAD_TIMEOUT_MS);
  try {
    const res = await fetchHead(url, { method: 'HEAD', signal: ctrl.signal, referrerPolicy: 'no-referrer', credentials: 'omit' });
    if (!res.ok) throw new Error(`HEAD ${res.status}`);
    const len = res.headers.get('content-length');
    const size = len !== null && /^\d+$/.test(len.trim()) ? Number(len) : null;
    const type = res.headers.get('content-type') ?? '';
    return { size, isVideo: type.toLowerCase().startsWith('video/') };
  } finally {
    clearTimeout(timer);
  }
}

// ---- the page's two probers, one limiter and one set of learned hosts ----
const learned = new Set<string>();
const headLimit = createLimiter(HEAD_LIMIT);
let headFetch: HeadFetch = (url, init) => fetch(url, init);

/** Tests swap the HEAD transport. */
export function setHeadFetch(f: HeadFetch | null): void {
  headFetch = f ?? ((url, init) => fetch(url, init));
}

export const imageProber = new MediaProber(learned, headLimit, () => headFetch);
export const avatarProber = new MediaProber(learned, headLimit, () => headFetch, 'unknown');

export function resetProbes(): void {
  imageProber.reset();
  avatarProber.reset();
  learned.clear();
}
