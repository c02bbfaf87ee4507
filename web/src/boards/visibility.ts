// The visibility test of one note on the active tab, used by paging and the view.
import type { NostrEvent } from '@nostrify/types';
import { categoryVisible, hasHashtag, noteCategories } from '../notes';
import type { EventMap, FilterMode } from '../notes';
import { DISPLAYABLE_KIND_SET } from '../feed/constants';
import { passesContentFilter } from './contentFilter';
import {
  CATEGORY_KEY,
  boardKinds,
  contentFilterActive,
  effectiveMode,
  hiddenKeys,
  isPictureKinds,
} from './filterSettings';
import type { FilterSettings, TabType } from './filterSettings';

export type TabKind =
  | 'me'
  | 'board'
  | 'follows'
  | 'relay'
  | 'person'
  | 'rss'
  | 'discover'
  | 'search'
  | 'saved'
  | 'notifications'
  | 'replies';

export function filterTabType(kind: TabKind): TabType {
  if (kind === 'me') return 'me';
  if (kind === 'board') return 'board';
  if (kind === 'search') return 'search';
  return 'other';
}

export interface DismissState {
  dismissed: ReadonlySet<string>;
  session: ReadonlySet<string>;
  roots: ReadonlySet<string>;
}

export const NO_DISMISSALS: DismissState = { dismissed: new Set(), session: new Set(), roots: new Set() };

export interface VisibilityInput {
  tab: TabKind;
  user: string | null;
  muted: ReadonlySet<string>;
  pinned: ReadonlySet<string>;
  saved: ReadonlySet<string>;
  dismissals: DismissState;
  settings: FilterSettings;
  /** The board under test (boards only). */
  board?: { kinds?: readonly number[]; filterSettings?: FilterSettings; hashtags: readonly string[]; hashtagMode?: string };
  lookup?: EventMap;
}

export interface VisibilityTest {
  (e: NostrEvent): boolean;
  hidden: ReadonlySet<string>;
  mode: FilterMode;
}

/** Whether a note carries a "t" tag equal (ignoring case) to one of `tags`. */
export function hasTTag(e: NostrEvent, tags: ReadonlySet<string>): boolean {
  return e.tags.some((t) => t[0] === 't' && typeof t[1] === 'string' && tags.has(t[1].toLowerCase()));
}

const keyOf = CATEGORY_KEY as Readonly<Record<string, string>>;

/** Dismissed, dismissed this session, a dismissed thread root, or naming a dismissed note or root by "e"/"E" tag. */
function dismissedBy(e: NostrEvent, d: DismissState): boolean {
  if (d.dismissed.has(e.id) || d.session.has(e.id) || d.roots.has(e.id)) return true;
  for (const t of e.tags) {
    if ((t[0] === 'e' || t[0] === 'E') && typeof t[1] === 'string' && (d.dismissed.has(t[1]) || d.roots.has(t[1]))) return true;
  }
  return false;
}

/**
 * The notes paging counts as hidden by a dismissal on the active tab (the
 * visibility test hides them too): none while dismissed notes are shown, and
 * never a pinned note on Me.
 */
export function makeDismissedTest(v: Pick<VisibilityInput, 'tab' | 'pinned' | 'dismissals' | 'settings'>): (e: NostrEvent) => boolean {
  if (v.settings.showDismissed) return () => false;
  return (e) => !(v.tab === 'me' && v.pinned.has(e.id)) && dismissedBy(e, v.dismissals);
}

export function makeVisibilityTest(v: VisibilityInput): VisibilityTest {
  const s = v.settings;
  const hidden = new Set<string>(hiddenKeys(s, filterTabType(v.tab)));
  const mode = effectiveMode(s, hidden.size);
  const tagFilter = new Set((s.hashtagFilters ?? []).map((t) => t.toLowerCase()));
  const kinds = v.board ? boardKinds(v.board) : null;
  const kindSet = kinds ? new Set(kinds) : null;
  const picture = isPictureKinds(kinds);
  const subtractive =
    v.board && v.board.hashtagMode === 'subtractive' && v.board.hashtags.length
      ? new Set(v.board.hashtags.map((t) => t.toLowerCase().replace(/^#/, '')))
      : null;
  const content = contentFilterActive(s);
  const exact = (s.hideExactText ?? '').trim().toLowerCase();
  const lookup = v.lookup ? (id: string) => v.lookup!.get(id) : undefined;
  const showOwn = s.showOwnNotes === true;
  const d = v.dismissals;
  const isMe = v.tab === 'me';

  const test = ((e: NostrEvent): boolean => {
    if (!DISPLAYABLE_KIND_SET.has(e.kind)) return false;
    if (v.muted.has(e.pubkey)) return false;
    const own = v.user !== null && e.pubkey === v.user;
    if (own && !showOwn && !isMe) return false;
    const pinned = v.pinned.has(e.id);
    if (!isMe && pinned && !(own && showOwn)) return false;
    if (isMe) {
      if (pinned && s.showPinned === false) return false;
      if (!pinned && s.showUnpinned === false) return false;
    }
    if (!(isMe && pinned)) {
      if (v.saved.has(e.id)) return false;
      if (!s.showDismissed && dismissedBy(e, d)) return false;
      if (e.kind === 1 && e.tags.some((t) => t[0] === 'q')) return false;
    }
    if (kindSet) {
      if (!kindSet.has(e.kind)) return false;
      if (picture && !noteCategories(e, v.lookup).has('images')) return false;
    }
    if (hidden.size && !categoryVisible(noteCategories(e, v.lookup), hidden, keyOf, mode)) return false;
    if (tagFilter.size && !hasHashtag(e, tagFilter)) return false;
    if (subtractive && !hasTTag(e, subtractive)) return false;
    if (content && !passesContentFilter(e, s, exact, lookup)) return false;
    return true;
  }) as VisibilityTest;
  test.hidden = hidden;
  test.mode = mode;
  return test;
}
