// The board editor's model: content-type chips, loading a board into the
// editor, and building the record on submit with its validation texts.
import { FILTER_KEYS, KEY_KINDS } from './filterSettings';
import type { FilterKey, FilterSettings } from './filterSettings';
import { parseSource } from './source';
import type { Board, HashtagMode, SourceScope } from './record';
import { effectiveScope, newBoardId } from './record';

export type ChipSelect = { categories: FilterKey[] } | { kinds: number[] };

export const CONTENT_CHIPS: ReadonlyArray<{ label: string; select: ChipSelect }> = [
  { label: 'Posts', select: { categories: ['posts', 'replies'] } },
  { label: 'Images', select: { categories: ['images'] } },
  { label: 'Short-form video', select: { kinds: [22, 34236] } },
  { label: 'Long-form video', select: { kinds: [21, 34235] } },
  { label: 'Long-form articles', select: { categories: ['articles'] } },
  { label: 'Highlights', select: { categories: ['highlights'] } },
  { label: 'Emoji packs', select: { categories: ['emoji'] } },
  { label: 'Classified Listings', select: { kinds: [30402] } },
  { label: 'Voice messages', select: { categories: ['voice'] } },
  { label: 'Podcasts', select: { categories: ['podcast'] } },
  { label: 'Websites (nsites)', select: { categories: ['nsite'] } },
  { label: 'Gratitude', select: { categories: ['gratitude'] } },
  { label: 'Git', select: { categories: ['git'] } },
];

export const SCOPE_CHOICES: ReadonlyArray<{ scope: SourceScope; title: string; description: string }> = [
  { scope: 'some-follows', title: 'Some follows', description: 'Hand-pick specific people.' },
  { scope: 'all-follows', title: 'All follows', description: 'Everyone you follow.' },
  { scope: 'relays', title: 'Relay(s)', description: 'Everything chosen relays carry — unfiltered.' },
];

export interface EditorState {
  editingId: string | null;
  title: string;
  scope: SourceScope;
  pubkeys: string[];
  relayText: string;
  personText: string;
  rssUrls: string[];
  hashtags: string[];
  hashtagMode: HashtagMode;
  /** Strict kinds typed as numbers. */
  kinds: number[];
  /** Categories selected by chips. */
  categories: FilterKey[];
  /** Raw kinds selected by chips. */
  chipKinds: number[];
  /** True once the user touched the chips. */
  chipsTouched: boolean;
}

export function emptyEditor(): EditorState {
  return {
    editingId: null,
    title: '',
    scope: 'some-follows',
    pubkeys: [],
    relayText: '',
    personText: '',
    rssUrls: [],
    hashtags: [],
    hashtagMode: 'additive',
    kinds: [],
    categories: [],
    chipKinds: [],
    chipsTouched: false,
  };
}

/**
 * Loads a board: chips show its stored filter. Category chips are the
 * categories not hidden when it hides at least 13 of 17; raw-kind chips are
 * those whose kinds are all among its strict kinds. The strict kinds left
 * over (not explained by a raw-kind chip and, with one, by the selected
 * categories) stay as typed kinds, so saving untouched writes the same kinds.
 */
export function editorFromBoard(b: Board): EditorState {
  const hidden = new Set(b.filterSettings?.kindFilters ?? []);
  const hiddenKnown = FILTER_KEYS.filter((k) => hidden.has(k));
  const categories = hiddenKnown.length >= FILTER_KEYS.length - 4 ? FILTER_KEYS.filter((k) => !hidden.has(k)) : [];
  const stored = b.kinds ?? [];
  const chipKinds = CONTENT_CHIPS.flatMap((c) => ('kinds' in c.select && c.select.kinds.every((k) => stored.includes(k)) ? c.select.kinds : []));
  const explained = new Set<number>(chipKinds);
  if (chipKinds.length) for (const c of categories) for (const n of KEY_KINDS[c]) explained.add(n);
  return {
    ...emptyEditor(),
    editingId: b.id,
    title: b.title,
    scope: effectiveScope(b),
    pubkeys: [...b.pubkeys],
    relayText: b.relays.join(', '),
    rssUrls: [...b.rssUrls],
    hashtags: [...b.hashtags],
    hashtagMode: b.hashtagMode ?? 'additive',
    kinds: stored.filter((k) => !explained.has(k)),
    categories,
    chipKinds: [...new Set(chipKinds)].sort((x, y) => x - y),
  };
}

export function chipOn(state: EditorState, select: ChipSelect): boolean {
  return 'categories' in select
    ? select.categories.every((c) => state.categories.includes(c))
    : select.kinds.every((k) => state.chipKinds.includes(k));
}

export function toggleChip(state: EditorState, select: ChipSelect): EditorState {
  const on = chipOn(state, select);
  if ('categories' in select) {
    const set = new Set(state.categories);
    for (const c of select.categories) if (on) set.delete(c);
    else set.add(c);
    return { ...state, categories: FILTER_KEYS.filter((k) => set.has(k)), chipsTouched: true };
  }
  const set = new Set(state.chipKinds);
  for (const k of select.kinds) if (on) set.delete(k);
  else set.add(k);
  return { ...state, chipKinds: [...set].sort((a, b) => a - b), chipsTouched: true };
}

export function clearChips(state: EditorState): EditorState {
  return { ...state, categories: [], chipKinds: [], chipsTouched: true };
}

export interface EditorFailure {
  title: string;
  description?: string;
}

export type SubmitResult = { ok: true; board: Board; created: boolean } | { ok: false; error: EditorFailure };

/** Builds the record from the editor; `previous` is the stored board when editing. */
export function submitEditor(state: EditorState, boards: readonly Board[], nowMs = Date.now()): SubmitResult {
  const title = state.title.trim();
  if (!title) return { ok: false, error: { title: 'Please enter a name for your sorvaline' } };
  const previous = state.editingId ? boards.find((b) => b.id === state.editingId) : undefined;

  let kinds = [...state.kinds];
  let filterSettings: FilterSettings | undefined = previous?.filterSettings ? { ...previous.filterSettings } : undefined;
  const anyChip = state.categories.length > 0 || state.chipKinds.length > 0;
  if (state.chipsTouched || !previous) {
    if (anyChip) {
      // Chips hide every category they do not select; raw-kind chips become strict kinds
      // together with the kinds of the selected categories.
      const shown = new Set<FilterKey>(state.categories);
      // The categories that raw-kind chips fall into stay shown too.
      for (const k of state.chipKinds) shown.add(k === 30402 ? 'posts' : 'videos');
      filterSettings = { ...(filterSettings ?? {}) };
      if (state.categories.length) filterSettings.kindFilters = FILTER_KEYS.filter((k) => !shown.has(k));
      else delete filterSettings.kindFilters;
      if (state.chipKinds.length) {
        const union = new Set<number>(state.chipKinds);
        for (const c of state.categories) for (const n of KEY_KINDS[c]) union.add(n);
        kinds = [...union].sort((a, b) => a - b);
      } else {
        kinds = [];
      }
    } else if (filterSettings) {
      delete filterSettings.kindFilters;
    }
  } else {
    // Untouched chips: the stored kinds come back from their parts.
    const union = new Set<number>([...state.kinds, ...state.chipKinds]);
    if (state.chipKinds.length) for (const c of state.categories) for (const n of KEY_KINDS[c]) if (previous.kinds?.includes(n)) union.add(n);
    const prev = previous.kinds ?? [];
    kinds = union.size === prev.length && prev.every((k) => union.has(k)) ? [...prev] : [...union].sort((a, b) => a - b);
  }

  const pubkeys = [...state.pubkeys];
  if (state.scope === 'some-follows') {
    for (const part of state.personText.split(',')) {
      const p = parseSource(part);
      if (p?.type === 'person' && !pubkeys.includes(p.value)) pubkeys.push(p.value);
    }
  }
  const relays = state.relayText
    .split(',')
    .map((r) => r.trim())
    .filter((r) => r.startsWith('wss://') || r.startsWith('ws://'));
  const extras = state.hashtags.length > 0 || state.rssUrls.length > 0;
  if (state.scope === 'some-follows' && !pubkeys.length && !extras) {
    return {
      ok: false,
      error: {
        title: 'Add at least one person',
        description: 'This sorvaline pulls notes from the people you pick — or add a hashtag or RSS feed instead.',
      },
    };
  }
  if (state.scope === 'relays' && !relays.length && !extras) {
    return { ok: false, error: { title: 'Add at least one relay', description: 'This sorvaline browses everything your chosen relays carry.' } };
  }
  const board: Board = {
    id: previous?.id ?? newBoardId(boards, nowMs),
    title,
    sourceScope: state.scope,
    pubkeys,
    relays,
    rssUrls: [...state.rssUrls],
    hashtags: [...state.hashtags],
    hashtagMode: state.hashtagMode,
  };
  if (kinds.length) board.kinds = kinds;
  if (filterSettings && Object.keys(filterSettings).length) board.filterSettings = filterSettings;
  return { ok: true, board, created: !previous };
}


/** Replaces or appends the board. */
export function saveBoard(boards: readonly Board[], board: Board): Board[] {
  const i = boards.findIndex((b) => b.id === board.id);
  if (i < 0) return [...boards, board];
  const next = [...boards];
  next[i] = board;
  return next;
}

export const EDITOR_FIELD_ERRORS = {
  relay: 'Enter a relay URL starting with wss://',
  people: 'Enter one or more valid npubs',
  hashtag: 'Enter a hashtag like #bitcoin',
  rss: 'Enter an RSS feed URL (https://…)',
  kind: 'Enter a kind number between 0 and 65535',
} as const;

/** The kind field: digits only, at most 5, 0..65535. */
export function parseKindField(text: string): number | null {
  if (!/^\d{1,5}$/.test(text.trim())) return null;
  const n = Number(text.trim());
  return n <= 65535 ? n : null;
}
