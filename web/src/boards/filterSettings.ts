// Per-tab filter settings, the 17 filter keys, their kinds and categories,
// the default hidden keys and the panel's toggle actions.
import { categoryFilterMode } from '../notes';
import type { FilterMode, NoteCategory } from '../notes';

export const FILTER_KEYS = [
  'posts',
  'replies',
  'articles',
  'videos',
  'images',
  'reposts',
  'reactions',
  'highlights',
  'recipes',
  'voice',
  'podcast',
  'live',
  'bookmark',
  'nsite',
  'gratitude',
  'git',
  'emoji',
] as const;
export type FilterKey = (typeof FILTER_KEYS)[number];

export const CATEGORY_KEY: Readonly<Record<NoteCategory, FilterKey>> = {
  shortNotes: 'posts',
  replies: 'replies',
  longForm: 'articles',
  videos: 'videos',
  images: 'images',
  reposts: 'reposts',
  reactions: 'reactions',
  highlights: 'highlights',
  recipes: 'recipes',
  other: 'posts',
  voice: 'voice',
  podcast: 'podcast',
  live: 'live',
  bookmark: 'bookmark',
  nsite: 'nsite',
  gratitude: 'gratitude',
  git: 'git',
  emoji: 'emoji',
};

export const KEY_KINDS: Readonly<Record<FilterKey, readonly number[]>> = {
  posts: [1],
  replies: [1, 1111],
  articles: [30023],
  videos: [1, 20, 21, 22, 1063, 34235, 34236],
  images: [1, 20, 1063],
  reposts: [6, 16],
  reactions: [7, 9735],
  highlights: [9802],
  recipes: [30023],
  voice: [1222],
  podcast: [54],
  live: [30311],
  bookmark: [39701],
  nsite: [35128, 15128],
  gratitude: [36669],
  git: [1617, 1618, 1619, 1621, 1630, 1631, 1632, 1633, 30617, 30618],
  emoji: [30030],
};

export const FILTER_KEY_LABELS: Readonly<Record<FilterKey, string>> = {
  posts: 'posts',
  replies: 'replies',
  articles: 'articles',
  videos: 'videos',
  images: 'images',
  reposts: 'reposts',
  reactions: 'reactions',
  highlights: 'highlights',
  recipes: 'recipes',
  voice: 'voice',
  podcast: 'podcasts',
  live: 'live',
  bookmark: 'bookmarks',
  nsite: 'sites',
  gratitude: 'gratitude',
  git: 'git events',
  emoji: 'emoji packs',
};

export const DEFAULT_HIDDEN_KEYS: readonly FilterKey[] = ['replies', 'reactions', 'podcast', 'bookmark', 'nsite', 'gratitude', 'git'];

export interface FilterSettings {
  kindFilters?: string[];
  filterMode?: FilterMode;
  hashtagFilters?: string[];
  hideMinChars?: number;
  hideOnlyEmoji?: boolean;
  hideOnlyMedia?: boolean;
  hideOnlyLinks?: boolean;
  hideHtml?: boolean;
  hideMarkdown?: boolean;
  hideExactText?: string;
  allowPV?: boolean;
  allowGM?: boolean;
  allowGN?: boolean;
  allowEyes?: boolean;
  allow100?: boolean;
  showOwnNotes?: boolean;
  showPinned?: boolean;
  showUnpinned?: boolean;
  showDismissed?: boolean;
  infoCollapsed?: boolean;
  filtersCollapsed?: boolean;
  columnCount?: number;
  columnCountSmall?: number;
  autofetch?: boolean;
  autofetchSmall?: boolean;
  loadAllMedia?: boolean;
  loadAllMediaSmall?: boolean;
  autoConsolidate?: boolean;
  autoScrollTop?: boolean;
}

const BOOL_FIELDS = [
  'hideOnlyEmoji',
  'hideOnlyMedia',
  'hideOnlyLinks',
  'hideHtml',
  'hideMarkdown',
  'allowPV',
  'allowGM',
  'allowGN',
  'allowEyes',
  'allow100',
  'showOwnNotes',
  'showPinned',
  'showUnpinned',
  'showDismissed',
  'infoCollapsed',
  'filtersCollapsed',
  'autofetch',
  'autofetchSmall',
  'loadAllMedia',
  'loadAllMediaSmall',
  'autoConsolidate',
  'autoScrollTop',
] as const;

const isKey = (k: unknown): k is FilterKey => typeof k === 'string' && (FILTER_KEYS as readonly string[]).includes(k);

/** Keeps the members of the right type; others fall back to their defaults at the point of use. */
export function readFilterSettings(v: unknown): FilterSettings {
  if (!v || typeof v !== 'object') return {};
  const r = v as Record<string, unknown>;
  const out: FilterSettings = {};
  if (Array.isArray(r.kindFilters)) out.kindFilters = r.kindFilters.filter((k): k is string => typeof k === 'string');
  if (r.filterMode === 'strict' || r.filterMode === 'any') out.filterMode = r.filterMode;
  if (Array.isArray(r.hashtagFilters)) out.hashtagFilters = r.hashtagFilters.filter((k): k is string => typeof k === 'string');
  if (typeof r.hideMinChars === 'number' && Number.isFinite(r.hideMinChars)) {
    out.hideMinChars = Math.max(0, Math.min(500, Math.floor(r.hideMinChars)));
  }
  if (typeof r.hideExactText === 'string') out.hideExactText = r.hideExactText;
  for (const f of BOOL_FIELDS) if (typeof r[f] === 'boolean') out[f] = r[f];
  for (const f of ['columnCount', 'columnCountSmall'] as const) {
    const n = r[f];
    if (typeof n === 'number' && Number.isInteger(n) && n >= 1 && n <= 9) out[f] = n;
  }
  return out;
}

export type TabType = 'me' | 'board' | 'search' | 'other';

/** The keys a tab hides now (its default when `kindFilters` is absent). */
export function hiddenKeys(s: FilterSettings | undefined, tab: TabType): FilterKey[] {
  if (s && Array.isArray(s.kindFilters)) return s.kindFilters.filter(isKey);
  if (tab === 'me' || tab === 'board' || tab === 'search') return [];
  return [...DEFAULT_HIDDEN_KEYS];
}

export function effectiveMode(s: FilterSettings | undefined, hidden: number): FilterMode {
  return categoryFilterMode(s?.filterMode ?? null, hidden, FILTER_KEYS.length, 'any');
}

export function toggleKey(s: FilterSettings, tab: TabType, key: FilterKey): FilterSettings {
  const now = new Set(hiddenKeys(s, tab));
  if (now.has(key)) now.delete(key);
  else now.add(key);
  return { ...s, kindFilters: FILTER_KEYS.filter((k) => now.has(k)) };
}

export function showAll(s: FilterSettings): FilterSettings {
  return { ...s, kindFilters: [], hashtagFilters: [] };
}

export function hideAll(s: FilterSettings): FilterSettings {
  return { ...s, kindFilters: [...FILTER_KEYS] };
}

export function toggleHashtag(s: FilterSettings, tag: string): FilterSettings {
  const t = tag.toLowerCase();
  const list = s.hashtagFilters ?? [];
  return { ...s, hashtagFilters: list.includes(t) ? list.filter((x) => x !== t) : [...list, t] };
}

export function toggleMode(s: FilterSettings, tab: TabType): FilterSettings {
  const current = effectiveMode(s, hiddenKeys(s, tab).length);
  return { ...s, filterMode: current === 'strict' ? 'any' : 'strict' };
}

export function contentFilterActive(s: FilterSettings | undefined): boolean {
  if (!s) return false;
  return (
    (s.hideMinChars ?? 0) > 0 ||
    !!s.hideOnlyEmoji ||
    !!s.hideOnlyMedia ||
    !!s.hideOnlyLinks ||
    !!s.hideHtml ||
    !!s.hideMarkdown ||
    (s.hideExactText ?? '').trim() !== ''
  );
}

export function clearAllFilters(s: FilterSettings): FilterSettings {
  return {
    ...s,
    kindFilters: [],
    hashtagFilters: [],
    hideMinChars: 0,
    hideOnlyEmoji: false,
    hideOnlyMedia: false,
    hideOnlyLinks: false,
    hideHtml: false,
    hideMarkdown: false,
    hideExactText: '',
  };
}

export function filtersActive(s: FilterSettings | undefined, tab: TabType): boolean {
  return hiddenKeys(s, tab).length > 0 || (s?.hashtagFilters?.length ?? 0) > 0 || contentFilterActive(s);
}

/**
 * The kinds a board narrows to: strict kinds ({20, 1063} widened with 1), else
 * the union of the kinds of the keys still shown when some but not all are hidden.
 */
export function boardKinds(board: { kinds?: readonly number[]; filterSettings?: FilterSettings }): number[] | null {
  if (board.kinds && board.kinds.length) {
    const set = new Set(board.kinds);
    if (set.size === 2 && set.has(20) && set.has(1063)) return [1, 20, 1063];
    return [...board.kinds];
  }
  const hidden = new Set(hiddenKeys(board.filterSettings, 'board'));
  if (hidden.size === 0 || hidden.size >= FILTER_KEYS.length) return null;
  const kinds = new Set<number>();
  for (const k of FILTER_KEYS) if (!hidden.has(k)) for (const n of KEY_KINDS[k]) kinds.add(n);
  return [...kinds].sort((a, b) => a - b);
}

/** Picture boards: kinds only among 1, 20, 1063 that include 20 or 1063. */
export function isPictureKinds(kinds: readonly number[] | null): boolean {
  if (!kinds || !kinds.length) return false;
  return kinds.every((k) => k === 1 || k === 20 || k === 1063) && (kinds.includes(20) || kinds.includes(1063));
}
