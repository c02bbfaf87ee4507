// What is worked out once per note object: one record per note, so a note
// seen for the first time costs one map entry, not one per answer. Each
// module that keeps an answer here adds its own field to `NoteMemo` (with a
// `declare module './noteMemo'` block), so this file names none of them.
import type { NostrEvent } from 'nostr-tools';

export interface NoteMemo {}

// Kept on the note object itself under a symbol, not enumerable (a copy made
// by spreading does not take it along): a weak map of thousands of entries
// costs much more to fill and to collect. A note that cannot take the
// property (frozen) uses the map.
const MEMO = Symbol('note memo');
type WithMemo = NostrEvent & { [MEMO]?: NoteMemo };
const frozenMemos = new WeakMap<NostrEvent, NoteMemo>();

export function heldMemo(e: NostrEvent): NoteMemo | undefined {
  const m = (e as WithMemo)[MEMO];
  if (m || Object.isExtensible(e)) return m;
  return frozenMemos.get(e);
}

export function memoOf(e: NostrEvent): NoteMemo {
  let m = heldMemo(e);
  if (m) return m;
  m = {};
  if (Object.isExtensible(e)) Object.defineProperty(e, MEMO, { value: m });
  else frozenMemos.set(e, m);
  return m;
}
