// The board record as stored under "nostr-custom-feeds", its effective scope,
// and reading stored arrays defensively.
import type { FilterSettings } from './filterSettings';
import { readFilterSettings } from './filterSettings';

export type SourceScope = 'some-follows' | 'all-follows' | 'relays' | 'global';
export type HashtagMode = 'additive' | 'subtractive';

export interface Board {
  id: string;
  title: string;
  sourceScope?: SourceScope;
  pubkeys: string[];
  relays: string[];
  rssUrls: string[];
  hashtags: string[];
  hashtagMode?: HashtagMode;
  kinds?: number[];
  filterSettings?: FilterSettings;
}

const SCOPES: readonly SourceScope[] = ['some-follows', 'all-follows', 'relays', 'global'];
const HEX64 = /^[0-9a-f]{64}$/;

export function effectiveScope(b: Pick<Board, 'sourceScope' | 'pubkeys' | 'relays' | 'hashtags' | 'rssUrls'>): SourceScope {
  if (b.sourceScope && SCOPES.includes(b.sourceScope)) return b.sourceScope;
  if (b.pubkeys.length) return 'some-follows';
  if (b.relays.length) return 'relays';
  if ((b.hashtags?.length ?? 0) || b.rssUrls.length) return 'global';
  return 'all-follows';
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** Reads one stored element; null when it is not a board. Members keep the stored order. */
export function readBoard(v: unknown): Board | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  if (typeof r.id !== 'string' || !r.id) return null;
  const board: Board = {
    id: r.id,
    title: typeof r.title === 'string' ? r.title : '',
    pubkeys: [],
    relays: [],
    rssUrls: [],
    hashtags: [],
  };
  if (typeof r.sourceScope === 'string' && SCOPES.includes(r.sourceScope as SourceScope)) {
    board.sourceScope = r.sourceScope as SourceScope;
  }
  const ordered = { id: board.id, title: board.title } as Board;
  if (board.sourceScope) ordered.sourceScope = board.sourceScope;
  ordered.pubkeys = strings(r.pubkeys).map((k) => k.toLowerCase());
  ordered.relays = strings(r.relays);
  ordered.rssUrls = strings(r.rssUrls);
  ordered.hashtags = strings(r.hashtags);
  if (r.hashtagMode === 'additive' || r.hashtagMode === 'subtractive') ordered.hashtagMode = r.hashtagMode;
  if (Array.isArray(r.kinds)) {
    const kinds = r.kinds.filter((k): k is number => Number.isInteger(k) && k >= 0 && k <= 65535);
    if (kinds.length) ordered.kinds = kinds;
  }
  if (r.filterSettings && typeof r.filterSettings === 'object') ordered.filterSettings = readFilterSettings(r.filterSettings);
  return ordered;
}

export function readBoards(v: unknown): Board[] {
  if (!Array.isArray(v)) return [];
  const out: Board[] = [];
  for (const x of v) {
    const b = readBoard(x);
    if (b) out.push(b);
  }
  return out;
}

export const isHexKey = (k: unknown): k is string => typeof k === 'string' && HEX64.test(k.toLowerCase());

export function hashtagModeOf(b: Pick<Board, 'hashtagMode'>): HashtagMode {
  return b.hashtagMode === 'subtractive' ? 'subtractive' : 'additive';
}

export function newBoardId(existing: readonly Board[], nowMs: number = Date.now()): string {
  const ids = new Set(existing.map((b) => b.id));
  let t = nowMs;
  while (ids.has(String(t))) t++;
  return String(t);
}
