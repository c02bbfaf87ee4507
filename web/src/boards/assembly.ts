// Assembly of the active tab's notes: time floor, own and pinned notes,
// deletions, engagement collapsing, the display filter, order and the
// board's allowance of older notes. A board's sources are gathered in
// boardNotes.ts (re-exported here).
import type { NostrEvent } from '@nostrify/types';
import {
  categoryVisible,
  replyClassOf,
  embeddedEvent,
  firstTagValue,
  eventHashtags,
  isHexId,
  noteCategories,
  reactionTargetId,
} from '../notes';
import { CONTENT_KIND_SET, DISPLAYABLE_KIND_SET } from '../feed/constants';
import { atOrAbove } from '../feed/cursor';
import type { Cursor } from '../feed/cursor';
import { compareNotes } from '../feed/merge';
import { displayOrder, notesByIdOf, sameList } from './boardNotes';
import { KeptLookup } from './keptLookup';
import { passesContentFilter } from './contentFilter';
import {
  CATEGORY_KEY,
  contentFilterActive,
  effectiveMode,
  hiddenKeys,
} from './filterSettings';
import type { FilterSettings } from './filterSettings';
import { filterTabType } from './visibility';
import type { DismissState, TabKind } from './visibility';

export { assembleBoard } from './boardNotes';

const FUTURE_SKEW = 300;

// Per note object: a note's classification and hashtags never change.

const classified = replyClassOf;

// The hashtag module keeps each note's answer.
const tagsOf = eventHashtags;
const ENGAGEMENT_KINDS = new Set([7, 9735, 6, 16]);

function hasTag(e: NostrEvent, name: string): boolean {
  for (const t of e.tags) if (t[0] === name) return true;
  return false;
}

/** The first "e" tag naming `id`, else the first "e" tag. */
function parentTag(e: NostrEvent, id: string | null): string[] | undefined {
  let first: string[] | undefined;
  for (const t of e.tags) {
    if (t[0] !== 'e') continue;
    if (t[1] === id) return t;
    first ??= t;
  }
  return first;
}

function holdsId(list: readonly NostrEvent[], id: string): boolean {
  for (const x of list) if (x.id === id) return true;
  return false;
}

export interface Engagement {
  reactions: NostrEvent[];
  zaps: NostrEvent[];
  reposts: NostrEvent[];
}

export interface ParentNeed {
  id: string;
  relay?: string;
  author?: string;
  candidates: string[];
}

export interface AssemblyInput {
  tab: TabKind;
  now: number;
  source: readonly NostrEvent[];
  newer?: readonly NostrEvent[];
  reveal?: Cursor | null;
  pagingFloor?: number;
  viewWindow?: number;
  user: string | null;
  muted: ReadonlySet<string>;
  pinned: ReadonlySet<string>;
  pinnedNotes?: readonly NostrEvent[];
  /** The user's notes from the follows feed, the Me cache and the pinned notes. */
  ownNotes?: readonly NostrEvent[];
  settings: FilterSettings;
  dismissals: DismissState;
  /** Saved for later in an earlier session / in this session. */
  saved?: ReadonlySet<string>;
  savedSession?: ReadonlySet<string>;
  collapseReactions?: boolean;
  singlePersonBoard?: boolean;
  boardLoading?: boolean;
  board?: { kinds?: readonly number[]; filterSettings?: FilterSettings; hashtags: readonly string[]; hashtagMode?: string };
  /** Board view window in seconds (0: none) and the allowance of older notes. */
  boardWindow?: number;
  boardAllowance?: number;
  /**
   * Where the board's window read began: the notes read with it are inside the
   * window even when the clock has moved past their time since.
   */
  windowStart?: number | null;
  /** Known notes (parents, targets) beyond the list. */
  known?: ReadonlyMap<string, NostrEvent>;
}

export interface TabStats {
  total: number;
  visible: number;
  dismissed: number;
  filtered: number;
}

export interface Assembly {
  notes: NostrEvent[];
  blanks: ReadonlySet<string>;
  engagement: ReadonlyMap<string, Engagement>;
  stubs: ReadonlySet<string>;
  /** The parents replies need that the list does not hold (fetched beside the board). */
  parents: ParentNeed[];
  /** Each reply's parent id, by the reply's id. */
  parentOf: ReadonlyMap<string, string>;
  /** The notes known around the list (its own and the known ones), by id. */
  known: ReadonlyMap<string, NostrEvent>;
  olderAvailable: number;
  hashtagChips: Array<[string, number]>;
  filteredAway: boolean;
  allDismissed: boolean;
  stats: TabStats;
  categoryCounts: Map<string, number>;
}

const EMPTY: Assembly = {
  notes: [],
  blanks: new Set(),
  engagement: new Map(),
  stubs: new Set(),
  parents: [],
  parentOf: new Map(),
  known: new Map(),
  olderAvailable: 0,
  hashtagChips: [],
  filteredAway: false,
  allDismissed: false,
  stats: { total: 0, visible: 0, dismissed: 0, filtered: 0 },
  categoryCounts: new Map(),
};

const NO_FLOOR_TABS = new Set<TabKind>(['discover', 'search', 'rss', 'saved', 'notifications']);

const targets = new WeakMap<NostrEvent, string | null>();

function engagementTarget(e: NostrEvent): string | null {
  if (e.kind === 7) return reactionTargetId(e);
  if (e.kind === 9735) return firstTagValue(e, 'e') ?? null;
  if (e.kind !== 6 && e.kind !== 16) return null;
  // The embedded note is read once per repost object.
  let t = targets.get(e);
  if (t === undefined) targets.set(e, (t = embeddedEvent(e)?.id ?? firstTagValue(e, 'e') ?? null));
  return t;
}

/** Kind-5 notes remove what they name by "e" tag when the author is the same. */
export function applyDeletions(notes: readonly NostrEvent[]): NostrEvent[] {
  if (!notes.some((e) => e.kind === 5)) return notes as NostrEvent[];
  const deleted = new Set<string>();
  const byId = new Map<string, NostrEvent>();
  for (const e of notes) byId.set(e.id, e);
  for (const d of notes) {
    if (d.kind !== 5) continue;
    for (const t of d.tags) {
      if (t[0] !== 'e' || typeof t[1] !== 'string') continue;
      const target = byId.get(t[1]);
      if (target && target.pubkey === d.pubkey) deleted.add(t[1]);
    }
  }
  return notes.filter((e) => !deleted.has(e.id));
}

interface Gathered {
  list: NostrEvent[];
  floor: number;
  engagement: Map<string, Engagement>;
  stubs: Set<string>;
  parents: ParentNeed[];
  parentOf: Map<string, string>;
  lookupMap: ReadonlyMap<string, NostrEvent>;
  cats: ReadonlySet<string>[];
  categoryCounts: Map<string, number>;
}

const sameSet = (a: ReadonlySet<string> | undefined, b: ReadonlySet<string> | undefined) =>
  a === b || ((a?.size ?? 0) === 0 && (b?.size ?? 0) === 0);

/** The time floor of step 3 when no reveal cursor decides it. */
function floorOf(input: AssemblyInput): number {
  if (NO_FLOOR_TABS.has(input.tab) || input.reveal) return 0;
  const a = input.pagingFloor ?? 0;
  const b = input.viewWindow ? input.now - input.viewWindow : 0;
  return a > 0 && b > 0 ? Math.min(a, b) : a > 0 ? a : b > 0 ? b : 0;
}

/** Whether two inputs gather the same notes (the display filter's inputs aside). */
function sameGather(a: AssemblyInput, b: AssemblyInput): boolean {
  const ownA = a.settings.showOwnNotes === true;
  const ownB = b.settings.showOwnNotes === true;
  return (
    a.source === b.source &&
    a.tab === b.tab &&
    ownA === ownB &&
    sameList(a.newer, b.newer) &&
    (a.reveal ?? null)?.ts === (b.reveal ?? null)?.ts &&
    (a.reveal ?? null)?.id === (b.reveal ?? null)?.id &&
    floorOf(a) === floorOf(b) &&
    // Own notes are taken up to a little past now.
    (!ownA || !(a.ownNotes?.length ?? 0) || a.now === b.now) &&
    sameList(a.pinnedNotes, b.pinnedNotes) &&
    sameList(a.ownNotes, b.ownNotes) &&
    !!a.boardLoading === !!b.boardLoading &&
    a.user === b.user &&
    sameSet(a.pinned, b.pinned) &&
    sameSet(a.muted, b.muted) &&
    (a.collapseReactions ?? true) === (b.collapseReactions ?? true) &&
    !!a.singlePersonBoard === !!b.singlePersonBoard &&
    a.known === b.known
  );
}

// The last gathering: a change of dismissals or filters reuses it.
let lastGather: { input: AssemblyInput; out: Gathered | null } | null = null;

/** Forgets what the assembly keeps between calls. */
export function clearAssemblyMemo(): void {
  lastGather = null;
}

function gatherMemo(input: AssemblyInput): Gathered | null {
  if (lastGather && sameGather(lastGather.input, input)) return lastGather.out;
  const out = gather(input);
  lastGather = { input, out };
  return out;
}

/** Steps 1 to 9 of the assembly: what the display filter then judges. */
function gather(input: AssemblyInput): Gathered | null {
  const s = input.settings;
  const isMe = input.tab === 'me';
  const showOwn = s.showOwnNotes === true && !isMe;
  const pinnedNotes = input.pinnedNotes ?? [];

  // 1–2. Source with the newer notes in front.
  let list: NostrEvent[];
  // Whether the list still holds exactly the source's notes.
  let asSource = !input.newer?.length;
  if (input.newer?.length) {
    // The newer notes usually sit in the source too: each note once.
    const front = new Set(input.newer.map((e) => e.id));
    list = [...input.newer, ...input.source.filter((e) => !front.has(e.id))];
  } else {
    // Copied before anything is added to it.
    list = input.source as NostrEvent[];
  }
  const addTo = (e: NostrEvent) => {
    if (list === input.source) list = [...list];
    list.push(e);
  };

  // 3. Time floor.
  const floor = floorOf(input);
  if (!NO_FLOOR_TABS.has(input.tab)) {
    const n = list.length;
    if (input.reveal) {
      const r = input.reveal;
      list = list.filter((e) => atOrAbove(e, r) || (isMe && input.pinned.has(e.id)));
    } else if (floor > 0) {
      list = list.filter((e) => e.created_at >= floor || (isMe && input.pinned.has(e.id)));
    }
    if (list.length !== n) asSource = false;
  }

  // 4. Nothing to show, unless pinned notes or own notes continue it.
  if (list.length === 0 && !(isMe && pinnedNotes.length) && !(showOwn && input.tab !== 'discover')) return null;

  // 5. Include my notes.
  const addOwn = showOwn && input.tab !== 'discover' && !input.boardLoading && !!input.user && (input.ownNotes?.length ?? 0) > 0;
  const present = addOwn || (isMe && pinnedNotes.length > 0) ? new Set(list.map((e) => e.id)) : null;
  if (addOwn && present) {
    const lo = floor;
    for (const e of input.ownNotes ?? []) {
      if (e.pubkey !== input.user || present.has(e.id)) continue;
      if (e.created_at < lo || e.created_at > input.now + FUTURE_SKEW) continue;
      addTo(e);
      present.add(e.id);
      asSource = false;
    }
  }

  // 6. Pinned notes.
  if (isMe) {
    for (const p of pinnedNotes) {
      if (present && !present.has(p.id)) {
        addTo(p);
        present.add(p.id);
        asSource = false;
      }
    }
  } else if (input.pinned.size) {
    const n = list.length;
    list = list.filter((e) => !input.pinned.has(e.id) || (showOwn && e.pubkey === input.user));
    if (list.length !== n) asSource = false;
  }

  // 7. Deletions, then deletion notes, kinds outside the displayable set and muted authors go.
  const before = list.length;
  const muted = input.muted.size ? input.muted : null;
  const goes = (e: NostrEvent) => e.kind === 5 || !DISPLAYABLE_KIND_SET.has(e.kind) || (muted !== null && muted.has(e.pubkey));
  list = applyDeletions(list);
  // Usually nothing goes: the list is then kept as it is.
  if (list.some(goes)) list = list.filter((e) => !goes(e));
  if (list.length !== before) asSource = false;

  // 8. Engagement.
  let ids = asSource ? notesByIdOf(input.source) : undefined;
  if (!ids) {
    const m = new Map<string, NostrEvent>();
    for (const e of list) m.set(e.id, e);
    ids = m;
  }
  const engagement = new Map<string, Engagement>();
  const record = (target: string, e: NostrEvent) => {
    let g = engagement.get(target);
    if (!g) engagement.set(target, (g = { reactions: [], zaps: [], reposts: [] }));
    const bucket = e.kind === 7 ? g.reactions : e.kind === 9735 ? g.zaps : g.reposts;
    if (!holdsId(bucket, e.id)) bucket.push(e);
  };
  for (const e of list) {
    if (!ENGAGEMENT_KINDS.has(e.kind)) continue;
    const t = engagementTarget(e);
    if (t) record(t, e);
  }
  const collapse = (input.collapseReactions ?? true) && !isMe && input.tab !== 'person' && !input.singlePersonBoard;
  const stubs = new Set<string>();
  const kept: NostrEvent[] = [];
  if (collapse) {
    const stubFor = new Set<string>();
    for (const e of list) {
      if (ENGAGEMENT_KINDS.has(e.kind)) {
        const t = engagementTarget(e);
        // A target in the list (listed before or after) takes the engagement.
        if (t && ids.has(t)) continue;
        if (t) {
          if (stubFor.has(t)) continue;
          stubFor.add(t);
          stubs.add(e.id);
        }
        kept.push(e);
        continue;
      }
      if (e.kind === 1 && hasTag(e, 'q') && !input.pinned.has(e.id)) continue;
      kept.push(e);
    }
    // A note that arrived after a stub of itself clears the stub mark.
    for (const e of kept) {
      if ((e.kind === 1 || e.kind === 30023) && stubFor.has(e.id)) {
        for (const x of kept) if (stubs.has(x.id) && engagementTarget(x) === e.id) stubs.delete(x.id);
      }
    }
  } else {
    const repostedTargets = new Set<string>();
    for (const e of list) {
      if (e.kind === 6 || e.kind === 16) {
        const t = engagementTarget(e);
        if (t) repostedTargets.add(t);
      }
    }
    const firstRepost = new Set<string>();
    for (const e of list) {
      if (e.kind === 7 || e.kind === 9735) {
        const t = engagementTarget(e);
        const target = t ? ids.get(t) : undefined;
        if (target && CONTENT_KIND_SET.has(target.kind)) continue;
      } else if (e.kind === 6 || e.kind === 16) {
        const t = engagementTarget(e);
        if (t) {
          if (firstRepost.has(t)) continue;
          firstRepost.add(t);
        }
      } else if (e.kind === 1 && repostedTargets.has(e.id)) {
        continue;
      }
      kept.push(e);
    }
  }
  // The notes left out (few): the lookup of kept notes is the id map without them.
  const dropped = new Set<string>();
  // The kept notes are a subsequence of the list, in its order.
  for (let i = 0, j = 0; i < list.length; i++) {
    if (kept[j] === list[i]) j++;
    else dropped.add(list[i]!.id);
  }
  list = kept;

  // 9. Classification: the parents replies need.
  const parents: ParentNeed[] = [];
  const parentOf = new Map<string, string>();
  const asked = new Set<string>();
  const known = input.known;
  const lookupMap = new KeptLookup(ids, dropped, known);
  for (const e of list) {
    if (e.kind !== 1 && e.kind !== 1111) continue;
    if (!hasTag(e, 'e')) continue;
    const c = classified(e);
    if (!c.isReply) continue;
    const eTag = parentTag(e, c.parentEventId);
    const id = c.parentEventId ?? eTag?.[1];
    if (!id) continue;
    parentOf.set(e.id, id);
    if (asked.has(id) || lookupMap.has(id)) continue;
    asked.add(id);
    const pTags = e.tags.filter((t) => t[0] === 'p' && isHexId(t[1])).map((t) => t[1]!);
    const author = isHexId(eTag?.[4]) ? eTag![4] : pTags[0];
    parents.push({ id, relay: eTag?.[2] || undefined, author, candidates: pTags.filter((p) => p !== author) });
  }

  // Categories once per note (they depend on the notes known around it).
  // Notes of the same categories share one set: counted per set, then per
  // key in the order the keys first appear.
  const perSet = new Map<ReadonlySet<string>, number>();
  const cats: ReadonlySet<string>[] = new Array(list.length);
  for (let i = 0; i < list.length; i++) {
    const c = noteCategories(list[i]!, lookupMap);
    cats[i] = c;
    perSet.set(c, (perSet.get(c) ?? 0) + 1);
  }
  const categoryCounts = new Map<string, number>();
  for (const [c, n] of perSet) {
    for (const k of c as ReadonlySet<keyof typeof CATEGORY_KEY>) {
      const key = CATEGORY_KEY[k];
      categoryCounts.set(key, (categoryCounts.get(key) ?? 0) + n);
    }
  }
  return { list, floor, engagement, stubs, parents, parentOf, lookupMap, cats, categoryCounts };
}

export function assembleTab(input: AssemblyInput): Assembly {
  const s = input.settings;
  const isMe = input.tab === 'me';
  const showOwn = s.showOwnNotes === true && !isMe;

  const g = gatherMemo(input);
  if (!g) return EMPTY;
  const { list, engagement, stubs, parents, parentOf, lookupMap, cats, categoryCounts } = g;

  // 11. Display filter.
  const d = input.dismissals;
  const blanks = new Set<string>();
  const hidden = new Set<string>(hiddenKeys(s, filterTabType(input.tab)));
  const mode = effectiveMode(s, hidden.size);
  const tagFilter = new Set((s.hashtagFilters ?? []).map((t) => t.toLowerCase()));
  const content = contentFilterActive(s);
  const exact = (s.hideExactText ?? '').trim().toLowerCase();
  const lookup = (id: string) => lookupMap.get(id);
  const keyOf = CATEGORY_KEY as Readonly<Record<string, string>>;
  const saved = input.saved ?? new Set<string>();
  const savedSession = input.savedSession ?? new Set<string>();
  let dismissedCount = 0;
  let filteredCount = 0;
  const shown: NostrEvent[] = [];

  // Notes of the same categories share one set: judged once per set.
  const visibleBySet = new Map<ReadonlySet<string>, boolean>();
  const categoriesShow = (c: ReadonlySet<string>) => {
    let v = visibleBySet.get(c);
    if (v === undefined) visibleBySet.set(c, (v = categoryVisible(c, hidden, keyOf, mode)));
    return v;
  };
  const keepAll = isMe || (input.tab === 'search' && s.showDismissed);
  for (let i = 0; i < list.length; i++) {
    const e = list[i]!;
    if (!keepAll) {
      const sessionGone = d.session.has(e.id) || savedSession.has(e.id);
      if (input.tab === 'board' && s.showDismissed) {
        if (saved.has(e.id) && !savedSession.has(e.id)) {
          filteredCount++;
          continue;
        }
      } else {
        if (sessionGone) {
          blanks.add(e.id);
          shown.push(e);
          continue;
        }
        let gone = d.dismissed.has(e.id) || (saved.has(e.id) && !savedSession.has(e.id)) || (d.roots.has(e.id) && !d.session.has(e.id));
        if (!gone) {
          for (const tag of e.tags) {
            if ((tag[0] !== 'e' && tag[0] !== 'E') || tag[3] === 'mention') continue;
            const t = tag[1];
            if (typeof t === 'string' && (d.dismissed.has(t) || (d.roots.has(t) && !d.session.has(e.id)))) {
              gone = true;
              break;
            }
          }
        }
        if (gone) {
          dismissedCount++;
          continue;
        }
      }
    }
    const own = input.user !== null && e.pubkey === input.user;
    const pinned = input.pinned.has(e.id);
    let pass = true;
    if (own && !isMe && !showOwn && !pinned) pass = false;
    if (pass && isMe) {
      if (pinned && s.showPinned === false) pass = false;
      if (!pinned && s.showUnpinned === false) pass = false;
    }
    if (pass && input.tab !== 'discover') {
      const judged = e.kind === 7 || e.kind === 9735 ? lookup(engagementTarget(e) ?? '') : e;
      if (!judged && (e.kind === 7 || e.kind === 9735) && (hidden.size || tagFilter.size)) pass = false;
      else {
        const subject = judged ?? e;
        if (hidden.size && !categoriesShow(cats[i]!)) pass = false;
        else if (tagFilter.size && ![...tagsOf(subject)].some((t) => tagFilter.has(t))) pass = false;
        else if (content && !passesContentFilter(e, s, exact, lookup)) pass = false;
      }
    }
    if (!pass) {
      filteredCount++;
      continue;
    }
    shown.push(e);
  }

  // 12. Order.
  let ordered: NostrEvent[];
  if (isMe) {
    const pins = shown.filter((e) => input.pinned.has(e.id));
    const rest = shown.filter((e) => !input.pinned.has(e.id)).sort(compareNotes);
    ordered = [...pins, ...rest];
  } else {
    ordered = displayOrder(shown);
  }

  // 13. The board's allowance of notes older than its window.
  let olderAvailable = 0;
  if (input.tab === 'board' && input.boardWindow && input.boardWindow > 0) {
    const edge = Math.min(input.now - input.boardWindow, input.windowStart ?? Infinity);
    const allowance = input.boardAllowance ?? 0;
    let taken = 0;
    ordered = ordered.filter((e) => {
      if (e.created_at >= edge) return true;
      olderAvailable++;
      return taken++ < allowance;
    });
  }

  // 14. Hashtag chips.
  const counts = new Map<string, number>();
  let visible = 0;
  for (const e of ordered) {
    if (blanks.has(e.id)) continue;
    visible++;
    const tags = tagsOf(e);
    if (tags.size) for (const t of tags) counts.set(t, (counts.get(t) ?? 0) + 1);
  }
  const hashtagChips = [...counts.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 15);

  // 15. Flags.
  const total = list.length;
  const filterActive = hidden.size > 0 || tagFilter.size > 0 || content || (isMe && (s.showPinned === false || s.showUnpinned === false));
  return {
    notes: ordered,
    blanks,
    engagement,
    stubs,
    parents,
    parentOf,
    known: lookupMap,
    olderAvailable,
    hashtagChips,
    filteredAway: total > 0 && visible === 0 && filterActive,
    allDismissed: total > 0 && visible === 0 && !filterActive,
    stats: { total, visible, dismissed: blanks.size + (s.showDismissed ? 0 : dismissedCount), filtered: filteredCount },
    categoryCounts,
  };
}

