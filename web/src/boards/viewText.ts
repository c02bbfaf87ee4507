// Texts of the board view that are computed: the board's detail line, the
// follows statistics panel, and the stored scroll positions.
import { SCOPE_CHOICES } from './editor';
import { boardKinds, contentFilterActive, hiddenKeys } from './filterSettings';
import type { Board } from './record';
import { effectiveScope } from './record';
import { hashtagModeText } from './tabs';

/** The board's detail line: scope, hashtag mode, kinds, what is hidden, switches; joined by " · ". */
export function boardDetailLine(b: Board): string {
  const s = b.filterSettings ?? {};
  const scope = effectiveScope(b);
  const parts: string[] = [SCOPE_CHOICES.find((c) => c.scope === scope)?.title ?? 'Global'];
  const mode = hashtagModeText(b);
  if (mode) parts.push(mode);
  const kinds = boardKinds(b);
  parts.push(kinds ? `kinds ${kinds.join(', ')}` : 'all kinds');
  const hidden = hiddenKeys(s, 'board');
  if (hidden.length) parts.push(`hiding ${hidden.join(', ')}`);
  if (s.hashtagFilters?.length) parts.push(`hiding ${s.hashtagFilters.map((t) => `#${t}`).join(' ')}`);
  if (contentFilterActive(s)) parts.push('content filters');
  parts.push(s.showOwnNotes ? 'own notes on' : 'own notes off');
  if (s.showDismissed) parts.push('dismissed shown');
  return parts.join(' · ');
}

export const FEED_CAP = 5_000;

export interface FeedStatsInput {
  cached: number;
  visible: number;
  /** Whether a coverage record exists, and whether it is complete (floor at the window start, nothing pending). */
  coverage: 'none' | 'partial' | 'complete';
  building: boolean;
}

export function feedStatsHeadline(i: FeedStatsInput): string {
  if (i.coverage === 'complete') return `Recent window verified · ${i.cached} cached · ${i.visible} visible`;
  if (i.coverage === 'partial') return `Recent window partial — ${FEED_CAP}-note cap · ${i.cached} cached`;
  return `Recent window not verified — ${i.cached} cached`;
}

export function feedStatsStatus(i: Pick<FeedStatsInput, 'coverage' | 'building'>): string {
  if (i.building) return 'Verifying';
  if (i.coverage === 'complete') return 'Complete';
  return i.coverage === 'none' ? 'Not checked yet' : 'Verifying';
}

/** "<n> active · <n> selected · <n> current follows" (parts left out when absent). */
export function authorsLine(active: number, selected?: number, follows?: number): string {
  let s = `${active} active`;
  if (selected !== undefined) s += ` · ${selected} selected`;
  if (follows !== undefined) s += ` · ${follows} current follows`;
  return s;
}

/** Local date and time with the relative age, or "—". */
export function statTime(ts: number | null | undefined, now: number): string {
  if (!ts || ts <= 0) return '—';
  const d = new Date(ts * 1000);
  const age = Math.max(0, now - ts);
  const rel = age < 60 ? `${age}s` : age < 3600 ? `${Math.floor(age / 60)}m` : age < 86_400 ? `${Math.floor(age / 3600)}h` : `${Math.floor(age / 86_400)}d`;
  return `${d.toLocaleDateString()} ${d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })} (${rel} ago)`;
}

/** The session store's scroll positions: [tab key, offset] pairs; anything else reads as none. */
export function readScrollPositions(text: string | null): Map<string, number> {
  const out = new Map<string, number>();
  if (!text) return out;
  try {
    const v: unknown = JSON.parse(text);
    if (!Array.isArray(v)) return out;
    for (const p of v) {
      if (Array.isArray(p) && typeof p[0] === 'string' && typeof p[1] === 'number' && Number.isFinite(p[1]) && p[1] >= 0) out.set(p[0], p[1]);
    }
  } catch {
    // an unreadable value holds no positions
  }
  return out;
}

export function writeScrollPositions(map: ReadonlyMap<string, number>): string {
  return JSON.stringify([...map].map(([k, v]) => [k, Math.round(v)]));
}

export const NOTE_TOP_GAP = 64;
const AT_TOP_SLACK = 4;
const BOTTOM_SPARE = 8;

/**
 * "Jump up": with one column, the topmost visible note's top goes to 64 px
 * below the window top, or the page top when it is already there (within
 * 4 px); with several columns, the page top. `noteTop` is that note's top
 * in the window, null when there is none.
 */
export function jumpUpTarget(scrollY: number, noteTop: number | null, singleColumn: boolean): number {
  if (!singleColumn || noteTop === null) return 0;
  if (Math.abs(noteTop - NOTE_TOP_GAP) <= AT_TOP_SLACK) return 0;
  return Math.max(0, scrollY + noteTop - NOTE_TOP_GAP);
}

/**
 * "Jump down": the bottom of the lowest visible note comes into view with
 * 8 px to spare; when it is already in view, the page bottom.
 */
export function jumpDownTarget(scrollY: number, viewHeight: number, pageHeight: number, noteBottom: number | null): number {
  const pageBottom = Math.max(0, pageHeight - viewHeight);
  if (noteBottom !== null && noteBottom > viewHeight - BOTTOM_SPARE) return Math.min(pageBottom, scrollY + noteBottom - viewHeight + BOTTOM_SPARE);
  return pageBottom;
}

/** Jump buttons show when the page is more than 8 px from its top or its bottom. */
export function jumpButtonsShown(scrollY: number, viewHeight: number, pageHeight: number): { up: boolean; down: boolean } {
  return { up: scrollY > 8, down: pageHeight - viewHeight - scrollY > 8 };
}

export interface MeLoadingInput {
  pinStatus: 'loading' | 'no-list' | 'none' | 'found';
  /** The pinned notes are being fetched. */
  resolvingPins: boolean;
  /** The user's own notes are being fetched. */
  notesLoading: boolean;
  /** Unpinned notes are shown (the "Unpinned" switch). */
  showUnpinned: boolean;
}

/** The Me tab's text while it has nothing to show yet, by the state of the pin list. */
export function meLoadingText(i: MeLoadingInput): string {
  if (i.pinStatus === 'loading') return 'Searching for your pinned notes...';
  if (i.pinStatus !== 'found') return i.notesLoading && i.showUnpinned ? 'No pinned notes found. Loading your notes...' : 'No pinned notes found.';
  return i.resolvingPins ? 'Loading pinned notes...' : 'Loading your notes...';
}
