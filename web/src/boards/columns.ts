// The narrow-screen rule, round-robin columns, the per-column render cap and
// how the rendered row count grows and shrinks.

export function isMobileLayout(width: number, height: number): boolean {
  return width < 768 || (height < 480 && width < 1024);
}

export const INITIAL_ROWS = 8;
export const ROW_STEP = 8;
export const SENTINEL_MARGIN_PX = 600;
export const HEAD_SHIFT_SEARCH = 200;
export const POINTER_PAUSE_MS = 700;

export function clampColumns(n: unknown, fallback: number): number {
  return typeof n === 'number' && Number.isInteger(n) && n >= 1 && n <= 9 ? n : fallback;
}

/** The note at position i goes to column i mod columns. */
export function dealColumns<T>(notes: readonly T[], columns: number): T[][] {
  const n = Math.max(1, Math.min(9, Math.floor(columns)));
  const out: T[][] = Array.from({ length: n }, () => []);
  for (let i = 0; i < notes.length; i++) out[i % n]!.push(notes[i]!);
  return out;
}

export function renderCap(columns: number): number {
  return Math.max(24, Math.min(200, Math.ceil(600 / columns)));
}

/**
 * How far the column heads moved down: the row each old head sits in now
 * (within the first 200 notes of a column), the largest of them. Notes are
 * dealt round robin, so new notes in front usually move a head into another
 * column; it is looked for in every column.
 */
export function headShift(oldHeads: readonly (string | undefined)[], columns: readonly (readonly { id: string }[])[]): number {
  const heads = new Set<string>();
  for (const h of oldHeads) if (h) heads.add(h);
  if (heads.size === 0) return 0;
  let shift = 0;
  for (const col of columns) {
    const limit = Math.min(col.length, HEAD_SHIFT_SEARCH);
    for (let j = shift + 1; j < limit; j++) {
      if (heads.has(col[j]!.id)) shift = j;
    }
  }
  return shift;
}

export interface RowState {
  rows: number;
  revealAll: boolean;
}

export function rowBound(columns: readonly (readonly unknown[])[], cap: number, revealAll: boolean): number {
  const longest = columns.reduce((m, c) => Math.max(m, c.length), 0);
  return revealAll ? longest : Math.min(longest, cap);
}

/** Rows after the column heads moved down by `shift`: rows already seen stay rendered. */
export function growForShift(rows: number, shift: number, bound: number): number {
  return shift > 0 ? Math.max(rows, Math.min(rows + shift, Math.max(bound, rows))) : rows;
}

/** Rows after the sentinel was reached. */
export function growForSentinel(rows: number, bound: number): number {
  return Math.max(rows, Math.min(rows + ROW_STEP, bound));
}

/**
 * Per column, the blanks among its first `rows` notes that are no longer
 * listed (consolidation closed them). Empty when there were no blanks.
 */
export function blanksRemoved(
  columns: readonly (readonly { id: string }[])[],
  blanks: ReadonlySet<string>,
  rows: number,
  listed: (id: string) => boolean,
): number[] {
  if (blanks.size === 0) return [];
  return columns.map((c) => {
    let n = 0;
    for (let j = 0; j < Math.min(rows, c.length); j++) {
      const id = c[j]!.id;
      if (blanks.has(id) && !listed(id)) n++;
    }
    return n;
  });
}

/** Rows after consolidation removed blanks: shrink by the most removed from one column. */
export function shrinkForRemoved(rows: number, removedPerColumn: readonly number[]): number {
  const most = removedPerColumn.reduce((m, n) => Math.max(m, n), 0);
  return Math.max(INITIAL_ROWS, rows - most);
}

/** The most cards that mount in one commit; more wait for the next slice. */
export const MOUNT_BUDGET = 18;

/**
 * The cards of each column to render now, from the first `rows` of each: every
 * card already on screen in that column, and of the cards not yet shown there,
 * all when they are at most `budget`, else per column the topmost
 * budget/columns of them (and the column's top even with no budget left). `held` tells that some were left for a later slice.
 */
export function mountSlice<T extends { id: string }>(
  columns: readonly (readonly T[])[],
  rows: number,
  shown: readonly ReadonlySet<string>[],
  budget: number,
): { columns: T[][]; held: boolean } {
  const sliced = columns.map((c) => c.slice(0, rows));
  const seen = (i: number, id: string) => shown[i]?.has(id) ?? false;
  let fresh = 0;
  sliced.forEach((c, i) => {
    for (const n of c) if (!seen(i, n.id)) fresh++;
  });
  if (fresh <= budget) return { columns: sliced, held: false };
  const perColumn = budget > 0 ? Math.max(1, Math.floor(budget / Math.max(1, sliced.length))) : 0;
  let held = false;
  const out = sliced.map((c, i) => {
    let left = perColumn;
    return c.filter((n, j) => {
      if (seen(i, n.id)) return true;
      // A column's top always renders.
      if (left > 0 || j === 0) {
        left--;
        return true;
      }
      held = true;
      return false;
    });
  });
  return { columns: out, held };
}
