// The board's grid: the columns of the active tab's notes, each behind its own
// error boundary, mounted a slice at a time; and what shows in its place
// while the notes load or when there are none.
import type { NostrEvent } from '@nostrify/types';
import { Component, startTransition, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ErrorInfo, ReactNode } from 'react';
import { useParentNotes } from '../threads';
import type { ParentRequest } from '../threads';
import { Skeleton } from '../ui/input';
import { BoardCard } from './BoardCard';
import type { Assembly } from './assembly';
import {
  INITIAL_ROWS,
  MOUNT_BUDGET,
  blanksRemoved,
  POINTER_PAUSE_MS,
  SENTINEL_MARGIN_PX,
  dealColumns,
  growForSentinel,
  growForShift,
  headShift,
  mountSlice,
  renderCap,
  rowBound,
  shrinkForRemoved,
} from './columns';
import type { FilterSettings } from './filterSettings';
import type { TabKind } from './visibility';

export class ColumnBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('[board] column failed:', error, info.componentStack);
  }
  render() {
    if (this.state.failed) {
      return <p className="rounded border border-border p-3 text-sm text-muted">This column encountered an error. Other columns are unaffected.</p>;
    }
    return this.props.children;
  }
}

export interface CardContext {
  tab: TabKind;
  user: string | null;
  hashtags: readonly string[];
  loadAllMedia: boolean;
  showDismissed: boolean;
  onZap: (note: NostrEvent) => void;
  onDelete: (note: NostrEvent) => void;
}

/** The parents a column's replies need: those the list holds, and one batch for the rest. */
function useColumnParents(notes: readonly NostrEvent[], assembly: Assembly): (id: string) => NostrEvent | null {
  const needs = useMemo(() => new Map(assembly.parents.map((p) => [p.id, p])), [assembly.parents]);
  const wanted = notes
    .map((n) => assembly.parentOf.get(n.id))
    .filter((id): id is string => id !== undefined && needs.has(id));
  const wantedKey = [...new Set(wanted)].join(',');
  const requests = useMemo<ParentRequest[]>(
    () =>
      wantedKey
        ? wantedKey.split(',').map((id) => {
            const need = needs.get(id)!;
            return { eventId: id, hints: need.relay ? [need.relay] : [], authorPubkey: need.author ?? null, candidateAuthors: need.candidates };
          })
        : [],
    [wantedKey, needs],
  );
  const fetched = useParentNotes(requests);
  return (id) => {
    const parent = assembly.parentOf.get(id);
    if (!parent) return null;
    return assembly.known.get(parent) ?? fetched.get(parent) ?? null;
  };
}

/** The assembly with what the background adds: the authors shown as deleted accounts, and whether the auto-fill searches. */
export type ShownAssembly = Assembly & { vanished?: ReadonlySet<string>; filling?: boolean };

function Column({ notes, assembly, ctx }: { notes: NostrEvent[]; assembly: ShownAssembly; ctx: CardContext }) {
  const parentOf = useColumnParents(notes, assembly);
  return (
    <div className="flex min-w-0 flex-col gap-3" data-column="">
      {notes.map((n, i) => (
        <BoardCard
          key={n.id}
          note={n}
          parentNote={parentOf(n.id)}
          blank={assembly.blanks.has(n.id)}
          tab={ctx.tab}
          user={ctx.user}
          engagement={assembly.engagement.get(n.id)}
          stub={assembly.stubs.has(n.id)}
          authorDeleted={assembly.vanished?.has(n.pubkey) ?? false}
          mediaLoads={ctx.loadAllMedia || i === 0}
          hashtags={ctx.hashtags}
          showDismissed={ctx.showDismissed}
          onZap={ctx.onZap}
          onDelete={ctx.onDelete}
        />
      ))}
    </div>
  );
}

export function Grid({ assembly, columns, tab, revealAll, onMore, ctx }: { assembly: ShownAssembly; columns: number; tab: string; revealAll: boolean; onMore: () => void; ctx: CardContext }) {
  const cols = useMemo(() => dealColumns(assembly.notes, columns), [assembly.notes, columns]);
  const cap = renderCap(columns);
  const [rows, setRows] = useState(INITIAL_ROWS);
  const [paused, setPaused] = useState(false);
  const heads = useRef<(string | undefined)[]>([]);
  const pauseTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const sentinel = useRef<HTMLDivElement | null>(null);
  const bound = rowBound(cols, cap, revealAll);
  // Rows grow by the shift of the column heads while rendering, so the cards
  // already on screen stay mounted instead of leaving and coming back.
  // Rows shrink by the blanks consolidation closed in one column, so the cards below do not all mount at once.
  const [seenCols, setSeenCols] = useState(() => ({ cols, heads: cols.map((c) => c[0]?.id), blanks: assembly.blanks }));
  if (seenCols.cols !== cols) {
    const shift = headShift(seenCols.heads, cols);
    const listed = seenCols.blanks.size ? new Set(assembly.notes.map((n) => n.id)) : null;
    const removed = listed ? blanksRemoved(seenCols.cols, seenCols.blanks, rows, (id) => listed.has(id)) : [];
    setSeenCols({ cols, heads: cols.map((c) => c[0]?.id), blanks: assembly.blanks });
    if (shift > 0) setRows((r) => growForShift(r, shift, bound));
    else if (removed.some((n) => n > 0)) setRows((r) => shrinkForRemoved(r, removed));
  }
  // Many new cards mount over a few slices (each its own task), the topmost first.
  // Renders in the same task (a state change in a layout effect) add no slice.
  const shown = useRef<ReadonlySet<string>[]>([]);
  const holding = useRef(false);
  const [, nextSlice] = useState(0);
  const view = mountSlice(cols, rows, shown.current, holding.current ? 0 : MOUNT_BUDGET);
  useLayoutEffect(() => {
    shown.current = view.columns.map((c) => new Set(c.map((n) => n.id)));
    holding.current = view.held;
    if (!view.held) return;
    const t = setTimeout(() => {
      holding.current = false;
      // Rendered as a transition, so a slice renders in pieces between input.
      startTransition(() => nextSlice((k) => k + 1));
    }, 0);
    return () => clearTimeout(t);
  });

  useEffect(() => setRows(INITIAL_ROWS), [tab, columns]);
  useLayoutEffect(() => {
    const changed = cols.some((c, i) => c[0]?.id !== heads.current[i]);
    heads.current = cols.map((c) => c[0]?.id);
    if (changed) {
      setPaused(true);
      // A later recomputation with the same heads must not cancel the end of the pause.
      clearTimeout(pauseTimer.current);
      pauseTimer.current = setTimeout(() => setPaused(false), POINTER_PAUSE_MS);
    }
  }, [cols, bound]);
  useEffect(() => () => clearTimeout(pauseTimer.current), []);
  useEffect(() => {
    const el = sentinel.current;
    if (!el) return;
    const io = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        setRows((r) => {
          const next = growForSentinel(r, bound);
          if (next === r) onMore();
          return next;
        });
      },
      { rootMargin: `0px 0px ${SENTINEL_MARGIN_PX}px 0px` },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [bound, onMore]);

  return (
    <>
      <div className="relative">
        <div className="grid gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-rows={rows}>
          {view.columns.map((c, i) => (
            <ColumnBoundary key={i}>
              <Column notes={c} assembly={assembly} ctx={ctx} />
            </ColumnBoundary>
          ))}
        </div>
        {/* The pause covers the grid with one layer rather than restyling every card under it. */}
        {paused && <div className="absolute inset-0 z-10" data-pointer-pause="" aria-hidden="true" />}
      </div>
      <div ref={sentinel} data-sentinel="" className="h-px" />
    </>
  );
}

export function LoadingGrid({ columns, text }: { columns: number; text: string }) {
  return (
    <div className="grid gap-3" data-loading="">
      <p className="text-sm text-muted" role="status">
        {text}
      </p>
      <div className="grid gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {Array.from({ length: columns }, (_, c) => (
          <div key={c} className="grid content-start gap-3">
            {[0, 1, 2].map((i) => (
              <Skeleton key={i} className="h-28 rounded-lg" />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

export function EmptyState({ kind, assembly, everyKeyHidden, settings }: { kind: string; assembly: ShownAssembly; everyKeyHidden: boolean; settings: FilterSettings }) {
  let title = 'No notes found yet.';
  let hint = '';
  if (everyKeyHidden) {
    title = 'No notes to show — every note type is hidden.';
    hint = 'Toggle a type back on in the filters above to see your feed.';
  } else if (assembly.allDismissed) {
    title = `All ${assembly.stats.total} fetched notes were previously dismissed.`;
    hint = assembly.filling ? 'Finding first undismissed notes…' : 'All caught up — no unread notes.';
  } else if (kind === 'board') hint = "Try again, or check this sorvaline's followers and relays.";
  else if (kind === 'follows') hint = 'Check your relays, or follow more people.';
  else if (kind === 'relay') title = 'No notes found on this relay.';
  else if (kind === 'person') hint = "Try again, or check this person's relays.";
  else if (kind === 'me') {
    if (!settings.showUnpinned && settings.showPinned !== false) {
      title = 'No pinned notes found on your profile.';
      hint = 'Pin notes from your feed to see them here.';
    } else hint = 'Try again, or check your relays and the filters above.';
  }
  return (
    <div className="rounded-lg border border-dashed border-border p-8 text-center" data-empty="">
      <p className="font-medium">{title}</p>
      {hint && <p className="text-sm text-muted">{hint}</p>}
    </div>
  );
}
