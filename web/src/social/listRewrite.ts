// Rewriting one of the user's own lists on relays (contacts, mutes), one
// change at a time per list. A change waits for the earlier changes of the
// same list; the list a change wrote stays the base of the next change for a
// while, so quick changes build on each other rather than on a read that may
// not have caught up yet. The changes still on their way are kept in the order
// they were made: whatever list is shown while one of them is written keeps
// the ones made after it, and a change that fails takes back only itself.
import { keyedQueue } from '../relay/keyedQueue';
import { applyToKeys } from './followLists';
import type { FollowOp, ListBase } from './followLists';

/** `keys` with `changes` laid over them in order (a change that alters nothing is passed over). */
export function layOver(keys: readonly string[], changes: readonly FollowOp[]): string[] {
  let out = [...keys];
  for (const change of changes) out = applyToKeys(out, change) ?? out;
  return out;
}

function undo(op: FollowOp): FollowOp {
  return 'add' in op ? { remove: op.add } : { add: op.remove };
}

function sameKeys(a: readonly string[] | undefined, b: readonly string[]): boolean {
  return !!a && a.length === b.length && a.every((k, i) => k === b[i]);
}

/**
 * The shown list after `op` failed. While the list still shows exactly what
 * `op` made of `before`, it goes back to `before` (keeping its order, and
 * unknown when it was unknown); once later changes are laid over it, only
 * `op` is taken out of it.
 */
export function takeBack(
  current: readonly string[] | undefined,
  before: readonly string[] | undefined,
  made: readonly string[],
  op: FollowOp,
): readonly string[] | undefined {
  if (sameKeys(current, made)) return before;
  return current && (applyToKeys(current, undo(op)) ?? current);
}

/** One change's turn at its list. */
export interface ListTurn {
  /** The list the last change of this list wrote, while it is recent enough to build on. */
  remembered(): ListBase | null;
  /** Makes `base` the list the next change builds on; the answer puts back what was there before. */
  remember(base: ListBase): () => void;
  /** `keys` with the changes made after this one, still on their way, laid over them. */
  withLater(keys: readonly string[]): string[];
}

export interface ListRewrites {
  /**
   * Runs `write` once the earlier changes of `list` have ended. `change` is
   * on its way from this call until `write` has ended; `now` is the clock the
   * remembered list is timed by.
   */
  run<T>(list: string, change: FollowOp, now: () => number, write: (turn: ListTurn) => Promise<T>): Promise<T>;
  /** Forgets remembered lists and queues (account switch, tests); running writes finish on their own. */
  clear(): void;
}

/** Rewrites of lists of one kind; a written list is built on for `reuseMs`. */
export function listRewrites(reuseMs: number): ListRewrites {
  const queue = keyedQueue();
  const bases = new Map<string, { base: ListBase; at: number }>();
  const onTheirWay = new Map<string, FollowOp[]>();

  return {
    run<T>(list: string, change: FollowOp, now: () => number, write: (turn: ListTurn) => Promise<T>): Promise<T> {
      // A copy: the same change object made twice is still two changes.
      const mine: FollowOp = { ...change };
      const line = onTheirWay.get(list) ?? [];
      line.push(mine);
      onTheirWay.set(list, line);
      const leave = () => {
        const left = (onTheirWay.get(list) ?? []).filter((c) => c !== mine);
        if (left.length) onTheirWay.set(list, left);
        else onTheirWay.delete(list);
      };
      const turn: ListTurn = {
        remembered() {
          const entry = bases.get(list);
          return entry && now() - entry.at < reuseMs ? entry.base : null;
        },
        remember(base) {
          const before = bases.get(list);
          bases.set(list, { base, at: now() });
          return () => {
            if (before) bases.set(list, before);
            else bases.delete(list);
          };
        },
        withLater(keys) {
          const waiting = onTheirWay.get(list) ?? [];
          const at = waiting.indexOf(mine);
          return layOver(keys, at < 0 ? [] : waiting.slice(at + 1));
        },
      };
      return queue.run(list, () => write(turn).finally(leave));
    },
    clear() {
      queue.clear();
      bases.clear();
      onTheirWay.clear();
    },
  };
}
