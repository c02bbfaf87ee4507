// A search tab: the search controls over its results, shown as note cards.
import type { NostrEvent } from '@nostrify/types';
import { useMemo, type ReactNode } from 'react';
import { NoteCard } from '../cards';
import { useBoardDismissals } from '../saved';
import { SearchPanel, useSearchResults } from '../social';
import { useReplyParents } from '../threads';
import type { SearchRecord } from '../social';
import { shownSearchResults } from './searchResults';
import { updateSearchTab } from './searchTabs';

/** The tab's filter panel for a list of results, and the results it lets through. */
export type SearchDisplay = (notes: readonly NostrEvent[]) => { panel: ReactNode; shown: readonly NostrEvent[] };

export function SearchTabView({ record, columns, display }: { record: SearchRecord; columns: number; display?: SearchDisplay }) {
  const run = useSearchResults(record);
  const { dismissals } = useBoardDismissals();
  const notes = useMemo(
    () => shownSearchResults(run.notes, dismissals, record.includeDismissed),
    [run.notes, dismissals, record.includeDismissed],
  );
  const view = useMemo(() => (display ? display(notes) : { panel: null, shown: notes }), [display, notes]);
  const parents = useReplyParents(view.shown);
  return (
    <section className="grid gap-3" data-search-tab={record.id}>
      <SearchPanel
        record={record}
        onChange={(changes) => updateSearchTab(record.id, changes)}
        run={{ isLoading: run.isLoading, count: notes.length, errors: run.errors }}
      />
      {view.panel}
      {view.shown.length > 0 && (
        <div className="grid items-start gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-search-results="">
          {view.shown.map((n) => (
            <NoteCard key={n.id} note={n} parentNote={parents.get(n.id)} />
          ))}
        </div>
      )}
    </section>
  );
}
