// The relay reads of the two tabs: unread counts, list pages and the batch
// read of the notes they point at.
import type { Filter, NostrEvent } from 'nostr-tools';
import { isVessa } from '../bridge';
import { nativeRelay, streamRelay } from '../feed/pageQuery';
import type { ReadRelay } from '../feed/pageQuery';
import { readRelaysForFilter } from '../relay';
import {
  COUNT_TIMEOUT_MS,
  EMPTY_REFRESH,
  FIRST_CURSORS,
  PAGE_LIMIT,
  PAGE_TIMEOUT_MS,
  PREFETCH_TIMEOUT_MS,
  answersFilter,
  countFilters,
  countNotifications,
  countReplies,
  nextPage,
  pageFilters,
  replyCountFilters,
  type FilterCursor,
  type Page,
  type RelayAnswer,
} from './model';

/** The part of the relay pool these reads use. */
export interface Reader {
  query(filters: Filter[], opts?: { signal?: AbortSignal }): Promise<NostrEvent[]>;
}

async function read(pool: Reader, filters: Filter[], ms: number, signal?: AbortSignal): Promise<NostrEvent[]> {
  const limit = AbortSignal.timeout(ms);
  const events = await pool.query(filters, { signal: signal ? AbortSignal.any([signal, limit]) : limit });
  return events.filter((e) => filters.some((f) => answersFilter(f, e)));
}

export interface CountInput {
  user: string;
  since: number;
  muted: ReadonlySet<string>;
}

export async function fetchNotificationCount(pool: Reader, { user, since, muted }: CountInput, signal?: AbortSignal): Promise<number> {
  return countNotifications(await read(pool, countFilters(user, since), COUNT_TIMEOUT_MS, signal), user, muted);
}

export async function fetchReplyCount(pool: Reader, { user, since, muted }: CountInput, signal?: AbortSignal): Promise<number> {
  return countReplies(await read(pool, replyCountFilters(user, since), COUNT_TIMEOUT_MS, signal), user, muted);
}

/** How the list reads: the relays of a filter, and one relay's read of it. */
export interface RelayReads {
  relaysFor(filter: Filter): string[];
  readRelay: ReadRelay;
}

export const pageReads: RelayReads = {
  relaysFor: (f) => readRelaysForFilter(f),
  readRelay: (url, filter, budgetMs, signal) => (isVessa ? nativeRelay : streamRelay)(url, filter, budgetMs, signal),
};

/**
 * One page of the list. Each filter is read from each of its relays with that
 * relay's own cursor; a relay that has come to its end is not asked again.
 */
export async function fetchNotificationPage(
  reads: RelayReads,
  user: string,
  keys: readonly string[],
  cursors: readonly FilterCursor[] = FIRST_CURSORS,
  signal?: AbortSignal,
): Promise<Page> {
  const filters = pageFilters(keys, [undefined, undefined]);
  const answers = await Promise.all(
    filters.map((f, i) => {
      const relays = cursors[i]?.relays ?? {};
      const urls = [...new Set(reads.relaysFor(f))].filter((u) => relays[u]?.more !== false);
      return Promise.all(
        urls.map(async (url): Promise<RelayAnswer> => {
          const until = relays[url]?.until;
          const filter = until !== undefined ? { ...f, until } : f;
          try {
            const r = await reads.readRelay(url, filter, PAGE_TIMEOUT_MS, signal);
            return { ...r, url, events: r.events.filter((e) => answersFilter(filter, e)) };
          } catch {
            return { url, events: [], answered: false, ended: false, limit: PAGE_LIMIT };
          }
        }),
      );
    }),
  );
  return nextPage(answers, cursors, user);
}

/** A refresh from the top: an empty first page while items were already shown is a failure, so they stay. */
export async function refreshFirstPage(reads: RelayReads, user: string, keys: readonly string[], hadItems: boolean, signal?: AbortSignal): Promise<Page> {
  const page = await fetchNotificationPage(reads, user, keys, FIRST_CURSORS, signal);
  if (page.events.length === 0 && hadItems) throw new Error(EMPTY_REFRESH);
  return page;
}

/** Reads the given note ids in one query; answers what was found by id. */
export async function prefetchNotes(pool: Reader, ids: readonly string[], signal?: AbortSignal): Promise<Map<string, NostrEvent>> {
  const found = new Map<string, NostrEvent>();
  if (ids.length === 0) return found;
  const events = await read(pool, [{ ids: [...ids], limit: ids.length }], PREFETCH_TIMEOUT_MS, signal);
  for (const e of events) if (ids.includes(e.id) && !found.has(e.id)) found.set(e.id, e);
  return found;
}
