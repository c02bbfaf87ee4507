// The note-list merge rule: union by id, newest version of replaceable and
// addressable events, newest first (equal times: smaller id first).
import type { NostrEvent } from '@nostrify/types';

export function isReplaceable(kind: number): boolean {
  return kind === 0 || kind === 3 || (kind >= 10_000 && kind < 20_000);
}

export function isAddressable(kind: number): boolean {
  return kind >= 30_000 && kind < 40_000;
}

function slotKey(e: NostrEvent): string | null {
  if (isReplaceable(e.kind)) return `${e.kind}:${e.pubkey}`;
  if (isAddressable(e.kind)) {
    const d = e.tags.find((t) => t[0] === 'd')?.[1] ?? '';
    return `${e.kind}:${e.pubkey}:${d}`;
  }
  return null;
}

/** Display order: newest first, equal times by id ascending. */
export function compareNotes(a: NostrEvent, b: NostrEvent): number {
  if (a.created_at !== b.created_at) return b.created_at - a.created_at;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** True when `a` replaces `b` in one slot: newer, or equal time with the smaller id. */
function wins(a: NostrEvent, b: NostrEvent): boolean {
  return a.created_at > b.created_at || (a.created_at === b.created_at && a.id < b.id);
}

/**
 * Merges `incoming` into `existing`. Returns `existing` itself when nothing
 * new arrived; otherwise a new list, newest first.
 */
const sortedLists = new WeakSet<readonly NostrEvent[]>();

function isSorted(list: readonly NostrEvent[]): boolean {
  if (sortedLists.has(list)) return true;
  for (let n = 1; n < list.length; n++) if (compareNotes(list[n - 1]!, list[n]!) > 0) return false;
  sortedLists.add(list);
  return true;
}

/** Index of the first note of a sorted list not before `e` in display order. */
function lowerBound(list: readonly NostrEvent[], e: NostrEvent): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (compareNotes(list[mid]!, e) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Merges `incoming` into `existing`. Returns `existing` itself when nothing
 * new arrived; otherwise a new list, newest first.
 */
export function mergeNotes(existing: readonly NostrEvent[], incoming: readonly NostrEvent[]): readonly NostrEvent[] {
  if (incoming.length === 0) return existing;
  const sorted = isSorted(existing);
  // Few incoming notes into a sorted list: find each by binary search (an id
  // fixes its time, so a held copy sits exactly where the note would go).
  const small = sorted && incoming.length * 16 < existing.length;
  const known = small ? null : new Set<string>(existing.map((e) => e.id));
  const freshIds = new Set<string>();
  const fresh: NostrEvent[] = [];
  for (const e of incoming) {
    if (!e || typeof e.id !== 'string' || freshIds.has(e.id)) continue;
    if (known) {
      if (known.has(e.id)) continue;
    } else {
      const at = lowerBound(existing, e);
      if (at < existing.length && existing[at]!.id === e.id) continue;
    }
    freshIds.add(e.id);
    fresh.push(e);
  }
  if (fresh.length === 0) return existing;

  const anySlot = !sorted || fresh.some((e) => slotKey(e) !== null);
  if (!anySlot) {
    fresh.sort(compareNotes);
    const out: NostrEvent[] = new Array(existing.length + fresh.length);
    let i = 0;
    let j = 0;
    let k = 0;
    while (i < existing.length && j < fresh.length) {
      out[k++] = compareNotes(existing[i]!, fresh[j]!) <= 0 ? existing[i++]! : fresh[j++]!;
    }
    while (i < existing.length) out[k++] = existing[i++]!;
    while (j < fresh.length) out[k++] = fresh[j++]!;
    sortedLists.add(out);
    return out;
  }

  const slots = new Map<string, NostrEvent>();
  const plain: NostrEvent[] = [];
  for (const e of [...existing, ...fresh]) {
    const key = slotKey(e);
    if (key === null) {
      plain.push(e);
      continue;
    }
    const held = slots.get(key);
    if (!held || wins(e, held)) slots.set(key, e);
  }
  const out = plain.concat([...slots.values()]);
  out.sort(compareNotes);
  sortedLists.add(out);
  return out;
}

/** Keeps the newest `max` notes of a list in display order. */
export function capNotes(notes: readonly NostrEvent[], max: number): readonly NostrEvent[] {
  return notes.length <= max ? notes : notes.slice(0, max);
}
