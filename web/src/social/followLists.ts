// The contact list (kind 3) and mute list (kind 10000) as data: reading keys
// out of tags, choosing the base a rewrite builds on, and the one-key edits.
// A rewrite only ever changes the one "p" entry it was asked to; every other
// tag (petnames, relay hints, other tags) and the content stay as they were.
import type { NostrEvent } from '@nostrify/types';
import type { LatestListProbe } from '../relay';

export const HEX_KEY = /^[0-9a-f]{64}$/;

export type FollowOp = { add: string } | { remove: string };

/** The tags and content a rewrite starts from. */
export interface ListBase {
  tags: string[][];
  content: string;
  /** The base event's time, when the base is a published event. */
  createdAt?: number;
}

/** The valid "p" keys of a list's tags, in order, without repeats; `dropped` counts the invalid ones. */
export function contactKeys(tags: readonly (readonly string[])[]): { keys: string[]; dropped: number } {
  const keys: string[] = [];
  const seen = new Set<string>();
  let dropped = 0;
  for (const tag of tags) {
    if (tag[0] !== 'p') continue;
    const key = tag[1];
    if (typeof key !== 'string' || !HEX_KEY.test(key)) {
      dropped++;
      continue;
    }
    if (seen.has(key)) continue;
    seen.add(key);
    keys.push(key);
  }
  return { keys, dropped };
}

/** The contact list after the change, or null when it changes nothing. */
export function applyToKeys(keys: readonly string[], op: FollowOp): string[] | null {
  if ('add' in op) return keys.includes(op.add) ? null : [...keys, op.add];
  return keys.includes(op.remove) ? keys.filter((k) => k !== op.remove) : null;
}

/** The tags after the change (appending ["p", key] or removing every ["p", key]), or null when nothing changes. */
export function applyToTags(tags: readonly (readonly string[])[], op: FollowOp): string[][] | null {
  const copy = tags.map((t) => [...t]);
  if ('add' in op) {
    if (copy.some((t) => t[0] === 'p' && t[1] === op.add)) return null;
    return [...copy, ['p', op.add]];
  }
  const kept = copy.filter((t) => !(t[0] === 'p' && t[1] === op.remove));
  return kept.length === copy.length ? null : kept;
}

/**
 * The base of a contact-list rewrite after one probe: the newest event as it
 * is; when relays confirmed there is none, the known contacts (or, when adding
 * to nothing known, an empty list); an unconfirmed read gives no base.
 */
export function followBase(probe: LatestListProbe, known: readonly string[], op: FollowOp): ListBase | null {
  if (probe.status === 'found') return { tags: probe.event.tags.map((t) => [...t]), content: probe.event.content, createdAt: probe.event.created_at };
  if (probe.status === 'unconfirmed') return null;
  if (known.length) return { tags: known.map((k) => ['p', k]), content: '' };
  return 'add' in op ? { tags: [], content: '' } : null;
}

/**
 * The mute list a mute change builds on: the newer of the probed and the
 * cached list; with relays confirming none, the cached list or an empty one;
 * an unconfirmed read gives none.
 */
export function muteBase(probe: LatestListProbe, cached: NostrEvent | null): ListBase | null {
  if (probe.status === 'unconfirmed') return null;
  let chosen: NostrEvent | null = cached;
  if (probe.status === 'found' && (!cached || probe.event.created_at >= cached.created_at)) chosen = probe.event;
  return chosen ? { tags: chosen.tags.map((t) => [...t]), content: chosen.content, createdAt: chosen.created_at } : { tags: [], content: '' };
}

/** A replacing list's time: now, but always after the list it replaces. */
export const laterThan = (base: Pick<ListBase, 'createdAt'>, nowMs = Date.now()) =>
  Math.max(Math.floor(nowMs / 1000), (base.createdAt ?? 0) + 1);

export type CryptScheme = 'nip44' | 'nip04';

/** Which scheme wrote a private part: NIP-04 texts carry "?iv=". */
export function likelyScheme(content: string): CryptScheme {
  return content.includes('?iv=') ? 'nip04' : 'nip44';
}

/** The tags of a decrypted private part, or null when it is not a JSON array of string arrays. */
export function parsePrivateTags(text: string): string[][] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  const tags: string[][] = [];
  for (const t of parsed) {
    if (Array.isArray(t) && t.every((x) => typeof x === 'string')) tags.push(t as string[]);
  }
  return tags;
}
