// A search tab: the search controls over its results, shown as note cards.
import { NoteCard } from '../cards';
import { SearchPanel, useSearchResults } from '../social';
import type { SearchRecord } from '../social';
import { updateSearchTab } from './searchTabs';

export function SearchTabView({ record, columns }: { record: SearchRecord; columns: number }) {
  const run = useSearchResults(record);
  return (
    <section className="grid gap-3" data-search-tab={record.id}>
      <SearchPanel
        record={record}
        onChange={(changes) => updateSearchTab(record.id, changes)}
        run={{ isLoading: run.isLoading, count: run.notes.length, errors: run.errors }}
      />
      {run.notes.length > 0 && (
        <div className="grid items-start gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-search-results="">
          {run.notes.map((n) => (
            <NoteCard key={n.id} note={n} />
          ))}
        </div>
      )}
    </section>
  );
}
