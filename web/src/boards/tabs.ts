// Tab keys, the initial tab, legacy migration, reorder, hashtag boards and
// the board summary line.
import { nip19 } from 'nostr-tools';
import type { Board } from './record';
import { effectiveScope, hashtagModeOf, newBoardId } from './record';

export const BUILT_IN_TABS = ['me', 'notifications', 'replies', 'all-follows', 'discover', 'saved'] as const;
export type BuiltInTab = (typeof BUILT_IN_TABS)[number];

export type TabRef =
  | { type: BuiltInTab }
  | { type: 'board'; id: string }
  | { type: 'search'; id: string }
  | { type: 'relay'; url: string }
  | { type: 'rss'; url: string }
  | { type: 'person'; pubkey: string };

export function parseTabKey(key: string): TabRef {
  if ((BUILT_IN_TABS as readonly string[]).includes(key)) return { type: key as BuiltInTab };
  if (key.startsWith('feed:')) return { type: 'board', id: key.slice(5) };
  if (key.startsWith('search:')) return { type: 'search', id: key.slice(7) };
  if (key.startsWith('wss://') || key.startsWith('ws://')) return { type: 'relay', url: key };
  if (key.startsWith('rss:')) return { type: 'rss', url: key.slice(4) };
  return { type: 'person', pubkey: key };
}

export const boardTabKey = (id: string) => `feed:${id}`;

export interface InitialTabInput {
  sessionTab: string | null;
  newUser: string | null;
}

/** The tab shown first: the session's tab unless a search, else Discover for new users, else Me. */
export function initialTab({ sessionTab, newUser }: InitialTabInput): string {
  if (sessionTab && !sessionTab.startsWith('search:')) return sessionTab;
  if (newUser) return 'discover';
  return 'me';
}

/** Whether the stored tab replaces the current one once storage is ready. */
export function adoptStoredTab(stored: string | null, chosen: boolean, hadSessionValue: boolean): boolean {
  return !hadSessionValue && !chosen && !!stored && stored !== 'me' && !stored.startsWith('search:');
}

export function shortNpub(pubkey: string): string {
  try {
    const n = nip19.npubEncode(pubkey);
    return `${n.slice(0, 12)}…${n.slice(-4)}`;
  } catch {
    return pubkey.slice(0, 12);
  }
}

export interface Migration {
  boards: Board[];
  added: Board[];
}

/** Turns each legacy friend key that is not already a board's single person into a board. */
export function migrateFriends(boards: readonly Board[], friends: unknown): Migration {
  const keys = Array.isArray(friends) ? friends.filter((k): k is string => typeof k === 'string' && /^[0-9a-f]{64}$/i.test(k)) : [];
  const singles = new Set(boards.filter((b) => b.pubkeys.length === 1).map((b) => b.pubkeys[0]));
  const added: Board[] = [];
  for (const raw of keys) {
    const key = raw.toLowerCase();
    if (singles.has(key)) continue;
    singles.add(key);
    added.push({ id: `migrated-${key.slice(0, 8)}`, title: shortNpub(key), pubkeys: [key], relays: [], rssUrls: [] } as unknown as Board);
  }
  return { boards: [...boards, ...added], added };
}

export const DRAG_GROUPS = ['sorvalines', 'relays', 'rss'] as const;
export type DragGroup = (typeof DRAG_GROUPS)[number];

/** The plain-text payload of a dragged tab: its group and index. */
export function dragPayload(group: DragGroup, index: number): string {
  return `${group}:${index}`;
}

export function readDragPayload(text: string): { group: DragGroup; index: number } | null {
  const m = /^(sorvalines|relays|rss):(\d+)$/.exec(text);
  if (!m) return null;
  return { group: m[1] as DragGroup, index: Number(m[2]) };
}

/** Moves `from` to `to`; drops from another group or onto the same index change nothing. */
export function reorder<T>(list: readonly T[], from: number, to: number): readonly T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved as T);
  return next;
}

export interface HashtagOpen {
  boards: Board[];
  board: Board;
  created: boolean;
}

/** Opens the board of exactly one hashtag (no people, no feeds), or appends one. */
export function openHashtagBoard(boards: readonly Board[], rawTag: string, nowMs = Date.now()): HashtagOpen | null {
  const tag = rawTag.replace(/^#/, '').toLowerCase();
  if (!/^[\p{L}\p{N}_]+$/u.test(tag)) return null;
  const found = boards.find(
    (b) => b.hashtags.length === 1 && b.hashtags[0] === tag && b.pubkeys.length === 0 && b.rssUrls.length === 0,
  );
  if (found) return { boards: [...boards], board: found, created: false };
  const board: Board = { id: newBoardId(boards, nowMs), title: `#${tag}`, pubkeys: [], relays: [], rssUrls: [], hashtags: [tag] };
  return { boards: [...boards, board], board, created: true };
}

const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;

/** The board header's counts joined by " • ". */
export function boardSummary(b: Board, contacts: number): string {
  const scope = effectiveScope(b);
  const parts: string[] = [];
  if (scope === 'all-follows') parts.push(plural(contacts, ' follow', ' follows'));
  else if (scope === 'global') parts.push('All networks');
  else if (b.pubkeys.length) parts.push(plural(b.pubkeys.length, ' npub', ' npubs'));
  if (b.hashtags.length) parts.push(plural(b.hashtags.length, ' hashtag', ' hashtags'));
  if (b.rssUrls.length) parts.push(`${b.rssUrls.length} RSS`);
  if (b.relays.length) parts.push(`${b.relays.length} relays`);
  return parts.join(' • ');
}

/** "plus #a #b" or "only #a" for the summary line. */
export function hashtagModeText(b: Board): string {
  if (!b.hashtags.length) return '';
  return `${hashtagModeOf(b) === 'subtractive' ? 'only' : 'plus'} ${b.hashtags.map((t) => `#${t}`).join(' ')}`;
}

/** Relay tab label: host without scheme and path. */
export function relayTabLabel(url: string): string {
  return url.replace(/^wss?:\/\//, '').replace(/\/.*$/, '');
}

/** RSS tab label: the first label of the host without "www.". */
export function rssTabLabel(url: string): string {
  try {
    const host = new URL(url).hostname.replace(/^www\./, '');
    return host.split('.')[0] || 'RSS';
  } catch {
    return 'RSS';
  }
}

export function searchTabLabel(query: string | undefined, input: string | undefined): string {
  return (query || input || 'Search').slice(0, 24);
}
