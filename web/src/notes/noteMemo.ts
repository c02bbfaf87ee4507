// What is worked out once per note object: one record per note, so a note
// seen for the first time costs one map entry, not one per answer. Each
// module that keeps an answer here adds its own field to `NoteMemo` (with a
// `declare module './noteMemo'` block), so this file names none of them.
import type { NostrEvent } from 'nostr-tools';

export interface NoteMemo {}

// Kept on the note object itself in a private field: a copy made by spreading
// does not take it along, and JSON and key listings do not see it. A weak map
// of thousands of entries costs much more to fill and to collect, and defining
// a hidden property costs several times what adding a field does. The field
// goes onto the note through a base class whose constructor returns the
// object it is given. A note that cannot take it (not extensible) uses the map.
class Returning {
  constructor(o: object) {
    return o;
  }
}
class MemoField extends Returning {
  #memo: NoteMemo;
  constructor(e: NostrEvent, m: NoteMemo) {
    super(e);
    this.#memo = m;
  }
  static get(e: object): NoteMemo | undefined {
    return #memo in e ? (e as MemoField).#memo : undefined;
  }
}
const frozenMemos = new WeakMap<NostrEvent, NoteMemo>();

export function heldMemo(e: NostrEvent): NoteMemo | undefined {
  return MemoField.get(e) ?? (Object.isExtensible(e) ? undefined : frozenMemos.get(e));
}

export function memoOf(e: NostrEvent): NoteMemo {
  let m = heldMemo(e);
  if (m) return m;
  m = {};
  if (Object.isExtensible(e)) new MemoField(e, m);
  else frozenMemos.set(e, m);
  return m;
}
