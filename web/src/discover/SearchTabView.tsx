// A search tab: the search controls over its results, shown as note cards.
import { useMemo } from 'react';
import { NoteCard } from '../cards';
import { useBoardDismissals } from '../saved';
import { SearchPanel, useSearchResults } from '../social';
import type { SearchRecord } from '../social';
import { shownSearchResults } from './searchResults';
import { updateSearchTab } from './searchTabs';

export function SearchTabView({ record, columns }: { record: SearchRecord; columns: number }) {
  const run = useSearchResults(record);
  const { dismissals } = useBoardDismissals();
  const notes = useMemo(
    () => shownSearchResults(run.notes, dismissals, record.includeDismissed),
    [run.notes, dismissals, record.includeDismissed],
  );
  return (
    <section className="grid gap-3" data-search-tab={record.id}>
      <SearchPanel
        record={record}
        onChange={(changes) => updateSearchTab(record.id, changes)}
        run={{ isLoading: run.isLoading, count: notes.length, errors: run.errors }}
      />
      {notes.length > 0 && (
        <div className="grid items-start gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-search-results="">
          {notes.map((n) => (
            <NoteCard key={n.id} note={n} />
          ))}
        </div>
      )}
    </section>
  );
}
