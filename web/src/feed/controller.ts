// The per-tab paging controller: one pager per (tab, cache key, signature),
// load-more by count and load-newer with their status texts, answers that
// arrive after a tab change dropped.
import type { NostrEvent } from '@nostrify/types';
import { StaleEpochError } from '../bridge';
import { MAX_RETAINED_NOTES } from './constants';
import type { Coverage } from './coverage';
import type { OlderResult, PagerContext, PagerRead, RangePager } from './pager';

export const BUSY_TEXT = 'Loading in progress — try again shortly';
export const NO_PAGING_TEXT = 'This tab does not page';
export const REACHED_START_TEXT = 'No more notes — you reached the beginning';
export const LOAD_FAILED_TEXT = 'Load failed — try again';
export const UP_TO_DATE_TEXT = 'No new notes — you are up to date';
export const NO_NEWER_NO_UNREAD_TEXT = 'No newer notes, and no unread notes left';

export function findingText(n: number): string {
  return `Finding ${n} unread notes…`;
}

function shortDate(ts: number): string {
  return new Date(ts * 1000).toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'short' });
}

export function unreachableText(n: number): string {
  return `${n} relays unreachable`;
}

/** The message after a load-more of `requested`. */
export function loadMoreText(requested: number, r: OlderResult): string {
  const lines: string[] = [];
  if (r.notes.length) {
    let t = `${r.notes.length} unread loaded`;
    if (r.notes.length < requested && !r.exhausted) t += ` of ${requested} (scan limit — click again to continue)`;
    const oldest = r.notes[r.notes.length - 1]!;
    t += ` · back to ${shortDate(oldest.created_at)}`;
    lines.push(t);
  } else if (r.exhausted) {
    lines.push(REACHED_START_TEXT);
  } else {
    // Also when no relay confirmed the end: only a confirmed end is the beginning.
    lines.push(`No unread notes in that span (${r.hiddenDismissed} dismissed, ${r.hiddenFiltered} filtered) — try again`);
  }
  if (r.exhausted && r.unreachable.length) lines.push(unreachableText(r.unreachable.length));
  return lines.join('\n');
}

export function newerText(n: number): string {
  return `${n} new note${n === 1 ? '' : 's'} loaded`;
}

export interface TabSource {
  tab: string;
  /** Cache key and signature together name the pager. */
  key: string;
  pager: RangePager;
  ctx: PagerContext;
  /** How this load reads (its priority and epoch). */
  read?: PagerRead;
}

export interface LoadOutcome {
  notes: NostrEvent[];
  message: string | null;
  /** The answer belonged to a tab that is no longer active. */
  stale: boolean;
  retry?: boolean;
  coverage?: Coverage | null;
  scrollTargetId?: string | null;
}

export class PagingController {
  private active = '';
  private busyOlder = false;
  private busyNewer = false;
  private readonly newer = new Map<string, NostrEvent[]>();
  freshIds: ReadonlySet<string> = new Set();
  hasMore = new Map<string, boolean>();

  setActiveTab(tab: string): void {
    this.active = tab;
  }

  get activeTab(): string {
    return this.active;
  }

  get isLoadingMore(): boolean {
    return this.busyOlder;
  }

  get isLoadingNewer(): boolean {
    return this.busyNewer;
  }

  newerNotes(tab: string): readonly NostrEvent[] {
    return this.newer.get(tab) ?? [];
  }

  async loadMoreByCount(source: TabSource | null, n: number, onStatus?: (text: string) => void): Promise<LoadOutcome> {
    if (this.busyOlder || this.busyNewer) return { notes: [], message: BUSY_TEXT, stale: false };
    if (!source) return { notes: [], message: NO_PAGING_TEXT, stale: false };
    const tab = source.tab;
    this.busyOlder = true;
    onStatus?.(findingText(n));
    try {
      const r = await source.pager.loadOlder(n, source.ctx, source.read);
      if (this.active !== tab) return { notes: [], message: null, stale: true };
      this.hasMore.set(tab, !r.exhausted);
      if (r.notes.length) this.freshIds = new Set(r.notes.map((e) => e.id));
      return {
        notes: r.notes,
        message: loadMoreText(n, r),
        stale: false,
        retry: !r.notes.length && r.unconfirmed,
        coverage: source.pager.getCoverage(),
        scrollTargetId: r.notes.length ? r.notes[r.notes.length - 1]!.id : null,
      };
    } catch (err) {
      if (!(err instanceof StaleEpochError)) console.error('[loadMoreByCount] error:', err);
      return { notes: [], message: this.active === tab ? LOAD_FAILED_TEXT : null, stale: this.active !== tab };
    } finally {
      this.busyOlder = false;
    }
  }

  async loadNewer(source: TabSource | null, manual: boolean, count: number): Promise<LoadOutcome> {
    if (this.busyOlder || this.busyNewer || !source) return { notes: [], message: null, stale: false };
    const tab = source.tab;
    this.busyNewer = true;
    this.freshIds = new Set();
    try {
      const r = await source.pager.loadNewer(manual, count, source.ctx, source.read);
      if (this.active !== tab) return { notes: [], message: null, stale: true };
      if (r.fallback) {
        if (r.notes.length) this.freshIds = new Set(r.notes.map((e) => e.id));
        return {
          notes: r.notes,
          message: r.notes.length ? `No newer notes — loaded ${r.notes.length} unread older` : NO_NEWER_NO_UNREAD_TEXT,
          stale: false,
          scrollTargetId: r.notes.length ? r.notes[r.notes.length - 1]!.id : null,
        };
      }
      if (r.notes.length) {
        this.freshIds = new Set(r.notes.map((e) => e.id));
        const list = [...r.notes, ...(this.newer.get(tab) ?? [])].slice(0, MAX_RETAINED_NOTES);
        this.newer.set(tab, list);
        return { notes: r.notes, message: newerText(r.notes.length), stale: false, scrollTargetId: r.notes[r.notes.length - 1]!.id };
      }
      // Cut short by its budget, the load is not "up to date": the rest is pending.
      if (r.timedOut) return { notes: [], message: manual ? newerText(0) : null, stale: false };
      return { notes: [], message: manual ? UP_TO_DATE_TEXT : null, stale: false };
    } catch (err) {
      if (!(err instanceof StaleEpochError)) console.error('[loadNewer] error:', err);
      return { notes: [], message: this.active === tab ? LOAD_FAILED_TEXT : null, stale: this.active !== tab };
    } finally {
      this.busyNewer = false;
    }
  }

  reset(): void {
    this.newer.clear();
    this.hasMore.clear();
    this.freshIds = new Set();
  }
}
