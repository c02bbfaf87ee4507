// The display filter on its own, for lists that are not assembled as a board
// tab (search results): hidden categories, the hashtag filter and the content
// filter of the tab's settings, with the counts its filter panel shows.
import type { NostrEvent } from '@nostrify/types';
import { categoryVisible, eventHashtags, noteCategories } from '../notes';
import { passesContentFilter } from './contentFilter';
import { CATEGORY_KEY, contentFilterActive, effectiveMode, hiddenKeys } from './filterSettings';
import type { FilterSettings, TabType } from './filterSettings';

export interface DisplayFiltered<T> {
  shown: readonly T[];
  categoryCounts: Map<string, number>;
  hashtagChips: Array<[string, number]>;
}

const keyOf = CATEGORY_KEY as Readonly<Record<string, string>>;

export function displayFiltered<T extends NostrEvent>(notes: readonly T[], s: FilterSettings, tabType: TabType): DisplayFiltered<T> {
  const byId = new Map<string, NostrEvent>();
  for (const e of notes) byId.set(e.id, e);
  const lookup = (id: string) => byId.get(id);
  const hidden = new Set<string>(hiddenKeys(s, tabType));
  const mode = effectiveMode(s, hidden.size);
  const tagFilter = new Set((s.hashtagFilters ?? []).map((t) => t.toLowerCase()));
  const content = contentFilterActive(s);
  const exact = (s.hideExactText ?? '').trim().toLowerCase();
  const categoryCounts = new Map<string, number>();
  const tagCounts = new Map<string, number>();
  const shown: T[] = [];
  for (const e of notes) {
    const cats = noteCategories(e, byId);
    for (const c of cats) {
      const key = keyOf[c];
      if (key) categoryCounts.set(key, (categoryCounts.get(key) ?? 0) + 1);
    }
    if (hidden.size && !categoryVisible(cats, hidden, keyOf, mode)) continue;
    const tags = eventHashtags(e);
    if (tagFilter.size && ![...tags].some((t) => tagFilter.has(t))) continue;
    if (content && !passesContentFilter(e, s, exact, lookup)) continue;
    shown.push(e);
    for (const t of tags) tagCounts.set(t, (tagCounts.get(t) ?? 0) + 1);
  }
  const hashtagChips = [...tagCounts.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 15);
  return { shown, categoryCounts, hashtagChips };
}
