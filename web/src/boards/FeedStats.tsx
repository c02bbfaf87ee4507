// The follows tab's statistics: whether the recent window is verified, and
// on request the authors, counts and times behind it.
import { useState } from 'react';
import { Button } from '../ui/input';
import { authorsLine, feedStatsHeadline, feedStatsStatus, statTime } from './viewText';
import type { FeedStatsInput } from './viewText';

export interface FeedStatsProps extends FeedStatsInput {
  active: number;
  selected?: number;
  follows?: number;
  newest: number | null;
  oldest: number | null;
  floor: number | null;
}

export function FeedStats(p: FeedStatsProps) {
  const [open, setOpen] = useState(false);
  const now = Math.floor(Date.now() / 1000);
  const rows: Array<[string, string]> = [
    ['Authors', authorsLine(p.active, p.selected, p.follows)],
    ['Cached', String(p.cached)],
    ['Visible', String(p.visible)],
    ['Newest note', statTime(p.newest, now)],
    ['Oldest note', statTime(p.oldest, now)],
    ['Paging floor', statTime(p.floor, now)],
    ['Status', feedStatsStatus(p)],
  ];
  return (
    <div className="grid gap-1 rounded-lg border border-border bg-surface px-3 py-1.5 text-xs" data-feed-stats="">
      <div className="flex items-center gap-2">
        <span className={p.coverage === 'complete' ? 'text-emerald-600' : 'text-muted'}>{feedStatsHeadline(p)}</span>
        <Button variant="link" size="sm" className="ml-auto text-xs" onClick={() => setOpen(!open)}>
          {open ? 'hide' : 'details'}
        </Button>
      </div>
      {open && (
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
          {rows.map(([k, v]) => (
            <div key={k} className="contents">
              <dt className="text-muted">{k}</dt>
              <dd className="tabular-nums">{v}</dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}
