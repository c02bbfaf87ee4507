// Search tabs live in page memory only: a small store of records.
import { useSyncExternalStore } from 'react';
import { newSearchRecord, searchTabKey } from '../social';
import type { SearchRecord } from '../social';

let records: SearchRecord[] = [];
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

export const OPEN_TAB_EVENT = 'sorvaline:open-tab';

/** Makes a record, adds it to the tab row and asks the board view to open it. */
export function openSearchTab(): SearchRecord {
  const record = newSearchRecord();
  records = [...records, record];
  emit();
  window.dispatchEvent(new CustomEvent(OPEN_TAB_EVENT, { detail: { tab: searchTabKey(record) } }));
  return record;
}

export function updateSearchTab(id: string, changes: Partial<SearchRecord>): void {
  records = records.map((r) => (r.id === id ? { ...r, ...changes, id: r.id } : r));
  emit();
}

/** Removes the record; the caller opens "me" when it was the active tab. */
export function closeSearchTab(id: string): void {
  records = records.filter((r) => r.id !== id);
  emit();
}

export function useSearchTabs(): SearchRecord[] {
  return useSyncExternalStore(
    (fn) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    () => records,
  );
}
