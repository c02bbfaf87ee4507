// The board editor's field actions (each adds to the editor state or answers
// the notice of the Part's table), the selection badges, the relay ping's
// and the feed probe's verdicts, and the people lists read from kind 30000.
import type { NostrEvent } from '@nostrify/types';
import { CONTENT_CHIPS, EDITOR_FIELD_ERRORS, parseKindField } from './editor';
import type { EditorState } from './editor';
import { FILTER_KEYS, KEY_KINDS } from './filterSettings';
import type { FilterKey } from './filterSettings';
import { parseSource } from './source';
import { relayTabLabel, rssTabLabel } from './tabs';

export interface FieldResult {
  state: EditorState;
  /** The destructive notice of a failed check. */
  error?: string;
  /** A plain notice ("Changed to HTTPS"). */
  notice?: string;
  /** A relay to ping, a feed to probe. */
  ping?: string;
  probe?: string;
}

export function addRelayField(state: EditorState, text: string): FieldResult {
  const p = parseSource(text);
  if (p?.type !== 'relay') return { state, error: EDITOR_FIELD_ERRORS.relay };
  const list = state.relayText
    .split(',')
    .map((r) => r.trim())
    .filter(Boolean);
  const relayText = list.includes(p.value) ? state.relayText : [...list, p.value].join(', ');
  return { state: { ...state, relayText }, ping: p.value };
}

export function addPeopleField(state: EditorState, text: string): FieldResult {
  const found: string[] = [];
  for (const part of text.split(',')) {
    const p = parseSource(part);
    if (p?.type === 'person' && !found.includes(p.value)) found.push(p.value);
  }
  if (!found.length) return { state, error: EDITOR_FIELD_ERRORS.people };
  const pubkeys = [...state.pubkeys];
  for (const k of found) if (!pubkeys.includes(k)) pubkeys.push(k);
  return { state: { ...state, pubkeys, personText: '' } };
}

export function addHashtagField(state: EditorState, text: string): FieldResult {
  const t = text.trim();
  const p = parseSource(t.startsWith('#') ? t : `#${t}`);
  if (p?.type !== 'hashtag') return { state, error: EDITOR_FIELD_ERRORS.hashtag };
  if (state.hashtags.includes(p.value)) return { state };
  return { state: { ...state, hashtags: [...state.hashtags, p.value] } };
}

export function addRssField(state: EditorState, text: string): FieldResult {
  const p = parseSource(text);
  if (p?.type !== 'rss') return { state, error: EDITOR_FIELD_ERRORS.rss };
  const rssUrls = state.rssUrls.includes(p.value) ? state.rssUrls : [...state.rssUrls, p.value];
  return { state: { ...state, rssUrls }, probe: p.value, ...(p.upgraded ? { notice: 'Changed to HTTPS' } : {}) };
}

export function addKindField(state: EditorState, text: string): FieldResult {
  const n = parseKindField(text);
  if (n === null) return { state, error: EDITOR_FIELD_ERRORS.kind };
  if (state.kinds.includes(n)) return { state };
  return { state: { ...state, kinds: [...state.kinds, n] } };
}

export const CATEGORY_NAMES: Readonly<Record<FilterKey, string>> = {
  posts: 'Posts',
  replies: 'Replies',
  articles: 'Articles',
  videos: 'Videos',
  images: 'Images',
  reposts: 'Reposts',
  reactions: 'Reactions',
  highlights: 'Highlights',
  recipes: 'Recipes',
  voice: 'Voice',
  podcast: 'Podcasts',
  live: 'Live',
  bookmark: 'Bookmarks',
  nsite: 'Sites',
  gratitude: 'Gratitude',
  git: 'Git',
  emoji: 'Emoji packs',
};

/** "Images · kind 1, 20, 1063" */
export function categoryBadge(key: FilterKey): string {
  return `${CATEGORY_NAMES[key]} · kind ${KEY_KINDS[key].join(', ')}`;
}

/** "Classified Listings · kind 30402", else "kind 22". */
export function rawKindBadge(kind: number): string {
  const chip = CONTENT_CHIPS.find((c) => 'kinds' in c.select && c.select.kinds.length === 1 && c.select.kinds[0] === kind);
  return chip ? `${chip.label} · kind ${kind}` : `kind ${kind}`;
}

export type Badge =
  | { type: 'kind'; value: number; label: string }
  | { type: 'category'; value: FilterKey; label: string }
  | { type: 'chip-kind'; value: number; label: string }
  | { type: 'person'; value: string }
  | { type: 'relay'; value: string; label: string }
  | { type: 'rss'; value: string; label: string }
  | { type: 'hashtag'; value: string; label: string };

/** Every chosen thing, in the editor's order: kinds, chips, people, relays, feeds, hashtags. */
export function editorBadges(s: EditorState): Badge[] {
  const out: Badge[] = [];
  for (const k of s.kinds) out.push({ type: 'kind', value: k, label: rawKindBadge(k) });
  for (const c of FILTER_KEYS) if (s.categories.includes(c)) out.push({ type: 'category', value: c, label: categoryBadge(c) });
  for (const k of s.chipKinds) out.push({ type: 'chip-kind', value: k, label: rawKindBadge(k) });
  for (const p of s.pubkeys) out.push({ type: 'person', value: p });
  for (const r of s.relayText.split(',').map((x) => x.trim()).filter(Boolean)) out.push({ type: 'relay', value: r, label: relayTabLabel(r) });
  for (const f of s.rssUrls) out.push({ type: 'rss', value: f, label: rssTabLabel(f) });
  for (const h of s.hashtags) out.push({ type: 'hashtag', value: h, label: `#${h}` });
  return out;
}

export function removeBadge(s: EditorState, b: Badge): EditorState {
  switch (b.type) {
    case 'kind':
      return { ...s, kinds: s.kinds.filter((k) => k !== b.value) };
    case 'category':
      return { ...s, categories: s.categories.filter((c) => c !== b.value), chipsTouched: true };
    case 'chip-kind':
      return { ...s, chipKinds: s.chipKinds.filter((k) => k !== b.value), chipsTouched: true };
    case 'person':
      return { ...s, pubkeys: s.pubkeys.filter((p) => p !== b.value) };
    case 'relay':
      return {
        ...s,
        relayText: s.relayText
          .split(',')
          .map((x) => x.trim())
          .filter((x) => x && x !== b.value)
          .join(', '),
      };
    case 'rss':
      return { ...s, rssUrls: s.rssUrls.filter((f) => f !== b.value) };
    case 'hashtag':
      return { ...s, hashtags: s.hashtags.filter((h) => h !== b.value) };
  }
}

/** What the feed probe's answer says: null when the feed reads. */
export function probeVerdict(answer: unknown): string | null {
  if (!answer || typeof answer !== 'object' || !('error' in answer)) return null;
  const error = (answer as { error: unknown }).error;
  if (error === undefined || error === null || error === '') return null;
  const text = String(error);
  return /cloudflare/i.test(text) ? text : `RSS warning: ${text}`;
}

export const RSS_UNREACHABLE = 'RSS warning: could not reach feed';
export const RELAY_NOT_RESPONDING = 'Relay not responding';
export const relayPingLog = (url: string) =>
  `[TabBar] Relay ${relayTabLabel(url)} did not answer a quick ping — check for typos; the board will stay empty until it's reachable.`;

export interface PeopleList {
  id: string;
  name: string;
  members: string[];
}

const HEX64 = /^[0-9a-f]{64}$/;

/** The "p" keys of a decrypted private part (a JSON array of tags); nothing when it does not read. */
export function privateMembers(plaintext: string | null | undefined): string[] {
  if (!plaintext) return [];
  try {
    const tags: unknown = JSON.parse(plaintext);
    if (!Array.isArray(tags)) return [];
    return tags.flatMap((t) => (Array.isArray(t) && t[0] === 'p' && typeof t[1] === 'string' && HEX64.test(t[1].toLowerCase()) ? [t[1].toLowerCase()] : []));
  } catch {
    return [];
  }
}

/**
 * People lists from the user's kind-30000 events: the newest per "d", public
 * "p" tags plus the private ones (by event id), named by "title", else "d",
 * else "Unnamed"; empty lists dropped; sorted by name.
 */
export function readPeopleLists(events: readonly NostrEvent[], privateByEvent: ReadonlyMap<string, readonly string[]> = new Map()): PeopleList[] {
  const newest = new Map<string, NostrEvent>();
  for (const e of events) {
    if (e.kind !== 30000) continue;
    const d = e.tags.find((t) => t[0] === 'd')?.[1] ?? '';
    const cur = newest.get(d);
    if (!cur || e.created_at > cur.created_at || (e.created_at === cur.created_at && e.id < cur.id)) newest.set(d, e);
  }
  const out: PeopleList[] = [];
  for (const [d, e] of newest) {
    const members: string[] = [];
    const add = (k: string) => {
      if (!members.includes(k)) members.push(k);
    };
    for (const t of e.tags) if (t[0] === 'p' && typeof t[1] === 'string' && HEX64.test(t[1].toLowerCase())) add(t[1].toLowerCase());
    for (const k of privateByEvent.get(e.id) ?? []) add(k);
    if (!members.length) continue;
    const title = e.tags.find((t) => t[0] === 'title')?.[1];
    out.push({ id: d, name: title || d || 'Unnamed', members });
  }
  return out.sort((a, b) => a.name.localeCompare(b.name));
}

/** The three states of "Select all" over the shown follows. */
export function selectAllState(shown: readonly string[], chosen: readonly string[]): boolean | 'indeterminate' {
  if (!shown.length) return false;
  const n = shown.filter((k) => chosen.includes(k)).length;
  return n === 0 ? false : n === shown.length ? true : 'indeterminate';
}
