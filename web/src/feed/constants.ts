// Feed constants shared by the feed code, and the window and page-size rules.

export const AUTHOR_BATCH_SIZE = 500;
export const FEED_KINDS: readonly number[] = [
  1, 5, 6, 7, 16, 20, 21, 22, 54, 1063, 1068, 1111, 1222, 30023, 30030, 30311, 34235, 34236, 35128, 36669, 39701, 6969,
  9735, 9802, 30402, 1617, 1618, 1619, 1621, 1630, 1631, 1632, 1633, 30617, 30618,
];
export const DISPLAYABLE_KINDS: readonly number[] = FEED_KINDS.filter((k) => k !== 5);
const NOT_CONTENT = new Set([5, 6, 7, 16, 9735]);
export const CONTENT_KINDS: readonly number[] = FEED_KINDS.filter((k) => !NOT_CONTENT.has(k));
export const DISPLAYABLE_KIND_SET: ReadonlySet<number> = new Set(DISPLAYABLE_KINDS);
export const CONTENT_KIND_SET: ReadonlySet<number> = new Set(CONTENT_KINDS);
export const FEED_INITIAL_BUDGET_MS = 18_000;
export const FEED_LOAD_MORE_COUNT = 60;
export const FEED_PAGE_SIZE_DESKTOP = 60;
export const FEED_PAGE_SIZE_MOBILE = 25;
export const FEED_RANGE_LIMIT = 500;
export const FEED_SLICE_SECONDS = 600;
export const MAX_FEED_CACHE_NOTES = 5_000;
export const MAX_RETAINED_NOTES = 500;
export { RSS_PROXY } from '../notes';

/** The kinds every tab asks for unless a board narrows them. */
export const DEFAULT_QUERY_KINDS: readonly number[] = DISPLAYABLE_KINDS;

export const AUTOFETCH_INTERVAL_DEFAULT_SECS = 120;

/** Speed presets of the settings: multiplier and autofetch interval. */
export const SPEED_PRESETS: Readonly<Record<1 | 2 | 3, { multiplier: number; autofetchSecs: number }>> = {
  1: { multiplier: 1, autofetchSecs: 180 },
  2: { multiplier: 2, autofetchSecs: 120 },
  3: { multiplier: 3, autofetchSecs: 60 },
};

export interface PageSizes {
  /** Notes per page shown. */
  pageLimit: number;
  /** The fetch-more count. */
  fetchMore: number;
  /** The limit used for queries (narrow screens: times the column count). */
  queryLimit: number;
}

export function pageSizes(mobile: boolean, multiplier: number, columns = 1): PageSizes {
  const m = Number.isFinite(multiplier) && multiplier > 0 ? multiplier : 1;
  const pageLimit = Math.round((mobile ? FEED_PAGE_SIZE_MOBILE : FEED_PAGE_SIZE_DESKTOP) * m);
  return {
    pageLimit,
    fetchMore: Math.round(FEED_LOAD_MORE_COUNT * m),
    queryLimit: mobile ? pageLimit * Math.max(1, columns) : pageLimit,
  };
}

export type WindowSource = 'board' | 'controller' | 'follows';

const WINDOW_TABLE: Readonly<Record<WindowSource, readonly number[]>> = {
  //          n<=0   n<=25    n<=100  n<=500 n<=1000 more
  board: [600, 259_200, 43_200, 3_600, 1_800, 600],
  controller: [3_600, 259_200, 43_200, 3_600, 1_800, 600],
  follows: [3_600, 3_600, 3_600, 3_600, 1_800, 600],
};

function bucket(n: number): number {
  if (n <= 0) return 0;
  if (n <= 25) return 1;
  if (n <= 100) return 2;
  if (n <= 500) return 3;
  if (n <= 1000) return 4;
  return 5;
}

/** The history window (seconds) of a source by its number of authors, scaled by the multiplier. */
export function historyWindow(source: WindowSource, authors: number, multiplier = 1): number {
  const value = WINDOW_TABLE[source][bucket(authors)] ?? 600;
  return Math.max(FEED_SLICE_SECONDS, value * multiplier);
}

export type FloorTab =
  | { kind: 'people-board'; people: number }
  | { kind: 'follows'; contacts: number }
  | { kind: 'me' }
  | { kind: 'person' }
  | { kind: 'other' };

/** The view's time floor in seconds (0: no floor). */
export function viewWindow(tab: FloorTab, multiplier = 1): number {
  switch (tab.kind) {
    case 'people-board': {
      const n = tab.people;
      const v = n <= 0 ? 0 : n <= 25 ? 259_200 : n <= 100 ? 43_200 : n <= 500 ? 3_600 : n <= 1000 ? 1_800 : 600;
      return v * multiplier;
    }
    case 'follows': {
      const n = tab.contacts + 1;
      return (n <= 500 ? 3_600 : n <= 1000 ? 1_800 : 600) * multiplier;
    }
    case 'me':
    case 'person':
      return 3_600 * multiplier;
    default:
      return 0;
  }
}
