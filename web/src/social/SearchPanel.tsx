// The controls above a search tab's results: the field, the scope, dismissed
// notes, the advanced fields and the status line. The results themselves go
// through the board view.
import type { FormEvent } from 'react';
import { Button, TextInput } from '../ui/input';
import { containsNsec, NSEC_REFUSAL, parseSearch, searchQueryText } from './searchQuery';
import type { SearchRecord } from './searchQuery';
import { SEARCH_PLACEHOLDER, searchStatusLine } from './searchStatus';

export interface SearchPanelProps {
  record: SearchRecord;
  onChange(changes: Partial<SearchRecord>): void;
  /** The run's state for the status line. */
  run: { isLoading: boolean; count: number; errors: readonly string[] };
}

export function SearchPanel({ record, onChange, run }: SearchPanelProps) {
  const typed = searchQueryText({ ...record, query: record.input });
  const syntax = typed.trim() ? parseSearch(typed).errors : [];
  if (containsNsec(typed) && !syntax.includes(NSEC_REFUSAL)) syntax.unshift(NSEC_REFUSAL);
  const text = searchQueryText(record);
  const status = searchStatusLine({
    text: text || typed,
    errors: [...syntax, ...(text ? run.errors : [])],
    isLoading: run.isLoading,
    count: run.count,
    scope: record.scope,
    includeDismissed: record.includeDismissed,
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onChange({ query: record.input.trim() });
  };
  const field = (key: 'by' | 'mentions' | 'since' | 'until', label: string) => (
    <label className="grid gap-1 text-xs text-muted">
      {label}
      <TextInput value={record[key]} onChange={(e) => onChange({ [key]: e.target.value })} />
    </label>
  );
  return (
    <form className="grid gap-2 p-2" onSubmit={submit} role="search">
      <div className="flex gap-2">
        <TextInput
          className="flex-1"
          placeholder={SEARCH_PLACEHOLDER}
          value={record.input}
          onChange={(e) => onChange({ input: e.target.value })}
        />
        <Button type="submit">Search</Button>
      </div>
      <div className="flex flex-wrap gap-2">
        <Button type="button" size="sm" variant={record.scope === 'global' ? 'default' : 'outline'} onClick={() => onChange({ scope: 'global' })}>
          Global
        </Button>
        <Button type="button" size="sm" variant={record.scope === 'follows' ? 'default' : 'outline'} onClick={() => onChange({ scope: 'follows' })}>
          Follows only
        </Button>
        <Button
          type="button"
          size="sm"
          variant="outline"
          title="Also show notes you've dismissed on other boards"
          onClick={() => onChange({ includeDismissed: !record.includeDismissed })}
        >
          {record.includeDismissed ? '✓ Including dismissed' : 'Include dismissed'}
        </Button>
        <Button type="button" size="sm" variant="ghost" onClick={() => onChange({ showAdvanced: !record.showAdvanced })}>
          {record.showAdvanced ? 'Hide options' : 'More options'}
        </Button>
      </div>
      {record.showAdvanced && (
        <div className="grid grid-cols-2 gap-2">
          {field('by', 'From (npub / NIP-05 / name)')}
          {field('mentions', 'Mentions')}
          {field('since', 'Since (date or 2w)')}
          {field('until', 'Until')}
        </div>
      )}
      <p className="text-xs text-muted" role="status">
        {status}
      </p>
    </form>
  );
}
