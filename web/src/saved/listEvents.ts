// The parts of a NIP-51 list the saved-notes lists share: "e" ids in public
// tags and in a NIP-44 private part encrypted to the user, other tags kept as
// they were found, and a publish time that never steps back.
import type { NostrEvent } from '@nostrify/types';
import { newestEvent } from '../relay';

export type Crypt = (text: string) => Promise<string>;

export interface ParsedList {
  /** Public and private ids, unique, in order. */
  ids: string[];
  /** Ids found in the public tags. */
  publicIds: string[];
  found: boolean;
  createdAt: number;
  hasPublicTags: boolean;
  foreignPublicTags: string[][];
  foreignPrivateTags: string[][];
  privateSectionUnreadable: boolean;
  rawContent: string;
}

export const EMPTY_LIST: ParsedList = {
  ids: [],
  publicIds: [],
  found: false,
  createdAt: 0,
  hasPublicTags: false,
  foreignPublicTags: [],
  foreignPrivateTags: [],
  privateSectionUnreadable: false,
  rawContent: '',
};

const HEX64 = /^[0-9a-f]{64}$/;

function parseTagArray(text: string): string[][] | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  return value.filter((t): t is string[] => Array.isArray(t) && t.every((x) => typeof x === 'string'));
}

/**
 * Splits a list event into its ids and the tags this page does not manage.
 * `skipPublic` names public tags rewritten by the caller (e.g. "d", "title").
 */
export async function parseListEvent(
  event: NostrEvent | null,
  decrypt: Crypt | undefined,
  skipPublic: ReadonlySet<string> = new Set(),
): Promise<ParsedList> {
  if (!event) return { ...EMPTY_LIST };
  const ids: string[] = [];
  const seen = new Set<string>();
  const push = (id: string) => {
    if (seen.has(id)) return;
    seen.add(id);
    ids.push(id);
  };
  const publicIds: string[] = [];
  const foreignPublicTags: string[][] = [];
  for (const t of event.tags) {
    if (t[0] === 'e' && typeof t[1] === 'string' && HEX64.test(t[1])) {
      push(t[1]);
      publicIds.push(t[1]);
    } else if (!skipPublic.has(t[0] ?? '')) foreignPublicTags.push([...t]);
  }
  const foreignPrivateTags: string[][] = [];
  let unreadable = false;
  if (event.content.trim() !== '') {
    let tags: string[][] | null = null;
    if (decrypt) {
      try {
        tags = parseTagArray(await decrypt(event.content));
      } catch {
        tags = null;
      }
    }
    if (tags === null) unreadable = true;
    else {
      for (const t of tags) {
        if (t[0] === 'e' && typeof t[1] === 'string' && HEX64.test(t[1])) push(t[1]);
        else foreignPrivateTags.push(t);
      }
    }
  }
  return {
    ids,
    publicIds,
    found: true,
    createdAt: event.created_at,
    hasPublicTags: publicIds.length > 0,
    foreignPublicTags,
    foreignPrivateTags,
    privateSectionUnreadable: unreadable,
    rawContent: event.content,
  };
}

/** The tags and the private part (still to be encrypted) of a list holding `ids`. */
export function listParts(
  ids: readonly string[],
  base: Pick<ParsedList, 'foreignPublicTags' | 'foreignPrivateTags'>,
  isPublic: boolean,
): { tags: string[][]; privateTags: string[][] } {
  const idTags = ids.map((id) => ['e', id]);
  return {
    tags: [...(isPublic ? idTags : []), ...base.foreignPublicTags.map((t) => [...t])],
    privateTags: [...(isPublic ? [] : idTags), ...base.foreignPrivateTags.map((t) => [...t])],
  };
}

/** A publish time after every earlier one of the same list. */
export function nextCreatedAt(nowSecs: number, lastCreatedAt: number): number {
  return Math.max(Math.floor(nowSecs), lastCreatedAt + 1);
}

/** The newest of several versions (equal times: the smaller id). */
export function newestOf<T extends Pick<NostrEvent, 'created_at' | 'id'>>(events: readonly T[]): T | undefined {
  return newestEvent(events);
}
