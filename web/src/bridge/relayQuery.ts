// Relay reads through the desktop program.
import type { NostrEvent } from 'nostr-tools';
import { pushDesktopDiag } from './diagnostics';
import { sanitizeFilter, type NostrFilter } from './filters';
import { queryPriority, runLimited, type LimitOptions } from './queryLimiter';
import { errorText, isVessa, vessaInvoke, vessaListen, warnFailed, type UnlistenFn, type VessaEvent } from './shell';

export type { NostrEvent };

/** One batch of the event "relay-<subId>". */
export interface RelayBatch {
  done?: boolean;
  events?: unknown[];
  failedUrls?: string[];
  relaysEosed?: number;
  relaysTotal?: number;
}

/** The answer of `relay_query`. */
export interface RelayQueryResult {
  url: string;
  events: NostrEvent[];
  [field: string]: unknown;
}

const QUERY_ID_PREFIX = Math.random().toString(36).slice(2, 8).padEnd(6, '0');
let queryCounter = 0;
const NATIVE_QUERY_GRACE_MS = 1_000;
const NATIVE_QUERY_SAFETY_MS = 5_000;

/**
 * Reads one filter from many relays through the desktop program. Resolves
 * (never rejects) at the first of: the last batch, 1 s after a relay reached
 * the end of its stored events, the abort, a failure, or budget + 5 s. Events
 * that arrive after that go to `onLate` when given.
 */
export function nativeRelayQuery(
  urls: readonly string[],
  filter: NostrFilter,
  budgetMs = 5_000,
  signal?: AbortSignal,
  onLate?: (events: NostrEvent[]) => void,
  relayCaps?: Record<string, number> | null,
): Promise<NostrEvent[]> {
  if (!isVessa || urls.length === 0) return Promise.resolve([]);
  const { filter: clean, dropped } = sanitizeFilter(filter);
  if (!clean) {
    console.warn('[vessa] dropping unusable filter after sanitising:', dropped);
    pushDesktopDiag('query:unusable-filter', dropped);
    return Promise.resolve([]);
  }
  if (Object.keys(dropped).length > 0) {
    console.warn('[vessa] filter contained invalid keys:', dropped);
    pushDesktopDiag('query:dropped-keys', dropped);
  }
  queryCounter++;
  const subId = `${QUERY_ID_PREFIX}-${queryCounter.toString(36)}`;
  pushDesktopDiag('query:start', { subId, urls: [...urls], timeoutMs: budgetMs });

  return new Promise<NostrEvent[]>((resolve) => {
    const collected: NostrEvent[] = [];
    const seen = new Set<string>();
    let settled = false;
    let cleanedUp = false;
    let grace: ReturnType<typeof setTimeout> | undefined;
    let unlisten: UnlistenFn | null = null;
    const safetyMs = budgetMs + NATIVE_QUERY_SAFETY_MS;

    const cleanUp = () => {
      if (cleanedUp) return;
      cleanedUp = true;
      clearTimeout(safety);
      if (unlisten) {
        const stop = unlisten;
        unlisten = null;
        stop().catch(() => undefined);
      }
    };
    const settle = () => {
      if (settled) return;
      settled = true;
      clearTimeout(grace);
      signal?.removeEventListener('abort', settle);
      if (!onLate) cleanUp();
      resolve(collected);
    };
    const safety = setTimeout(() => {
      if (!settled) {
        console.warn(
          `[vessa] relay query ${subId} produced no completion signal within ${safetyMs}ms — settling with ${collected.length} events`,
        );
        settle();
      }
      cleanUp();
    }, safetyMs);

    if (signal) {
      if (signal.aborted) {
        clearTimeout(safety);
        settled = true;
        resolve([]);
        return;
      }
      signal.addEventListener('abort', settle, { once: true });
    }

    const onBatch = (event: VessaEvent<RelayBatch | null>) => {
      if (cleanedUp) return;
      const batch = event.payload ?? {};
      const fresh: NostrEvent[] = [];
      for (const item of Array.isArray(batch.events) ? batch.events : []) {
        const id = (item as { id?: unknown } | null)?.id;
        if (typeof id !== 'string' || seen.has(id)) continue;
        seen.add(id);
        fresh.push(item as NostrEvent);
      }
      if (!settled) collected.push(...fresh);
      else if (onLate && fresh.length > 0) {
        try {
          onLate(fresh);
        } catch {
          // the caller's trouble, not the query's
        }
      }
      if (batch.done === true) {
        settle();
        cleanUp();
      } else if (
        !settled &&
        grace === undefined &&
        typeof batch.relaysEosed === 'number' &&
        batch.relaysEosed > 0
      ) {
        grace = setTimeout(settle, NATIVE_QUERY_GRACE_MS);
      }
    };

    vessaListen<RelayBatch | null>(`relay-${subId}`, onBatch).then(
      (stop) => {
        if (cleanedUp || (settled && !onLate)) {
          stop().catch(() => undefined);
          return;
        }
        unlisten = stop;
        vessaInvoke('relay_subscribe', {
          subId,
          urls: [...urls],
          filter: clean,
          timeoutMs: budgetMs,
          relayCaps: relayCaps ?? null,
        }).then(
          () => pushDesktopDiag('query:invoke-ok', { subId }),
          (err: unknown) => {
            console.warn('[vessa] relay_subscribe failed:', err);
            pushDesktopDiag('query:invoke-error', { subId, err: errorText(err) });
            settle();
            cleanUp();
          },
        );
      },
      (err: unknown) => {
        console.warn('[vessa] listen failed:', err);
        settle();
        cleanUp();
      },
    );
  });
}

/**
 * One relay, one filter, through the limiter; null on any failure or outside
 * the desktop program. The budget counts from this call: time spent waiting
 * for a slot is taken off the relay's time limit. `limit` overrides the
 * filter's priority, tags the read with an epoch or lets it leave the queue.
 */
export async function vessaRelayQuery(
  url: string,
  filter: NostrFilter,
  budgetMs?: number,
  limit: LimitOptions = {},
): Promise<RelayQueryResult | null> {
  if (!isVessa) return null;
  const asked = Date.now();
  try {
    const answer = await runLimited(
      () => {
        const args: Record<string, unknown> = { url, filter };
        if (budgetMs !== undefined) args.timeoutMs = Math.max(1, budgetMs - (Date.now() - asked));
        return vessaInvoke<RelayQueryResult | null>('relay_query', args);
      },
      { ...limit, priority: limit.priority ?? queryPriority([filter]) },
    );
    return answer || null;
  } catch (err) {
    warnFailed('relay_query', err);
    return null;
  }
}
