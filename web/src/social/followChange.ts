// Following and unfollowing: the cache shows the change at once, then the
// rewrite runs one at a time per user over the newest contact list read from
// relays. Nothing is published unless that read was confirmed; a change that
// cannot be written is taken back and said so. Whatever list a rewrite shows
// keeps the changes clicked after it that are still waiting their turn.
import type { NostrEvent } from '@nostrify/types';
import type { EventTemplate, LatestListProbe, RelayGroup } from '../relay';
import { probeLatestList } from '../relay';
import type { NoticeInput } from '../ui/notices';
import { applyToKeys, applyToTags, contactKeys, followBase, laterThan } from './followLists';
import type { FollowOp, ListBase } from './followLists';
import { keyedQueue } from '../relay/keyedQueue';
import { errorText } from '../bridge';

export const BASE_REUSE_MS = 15_000;
export const BASE_ATTEMPTS = 4;
export const ATTEMPT_GAP_MS = 1_500;

export const FOLLOW_FAILED = "Couldn't update follows";
export const STILL_CONNECTING = 'Still connecting to your Nostr relays — give it a few seconds and try again.';
export const NOT_SENT = 'The change could not be sent to any relay.';
export const CONTACTS_UPDATED = 'Contact list updated';

export interface FollowDeps {
  pool: Pick<RelayGroup, 'req'>;
  pubkey: string | null;
  publish(template: EventTemplate): Promise<NostrEvent>;
  notify(notice: NoticeInput): void;
  /** The contact list the page shows (the query cache), or undefined when unknown. */
  getContacts(): readonly string[] | undefined;
  setContacts(keys: readonly string[] | undefined): void;
  /** Injected in tests. */
  probe?: (kind: number, pubkey: string) => Promise<LatestListProbe>;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
}

interface RememberedBase {
  base: ListBase;
  at: number;
}

/** One clicked change, from the click until its rewrite has ended. */
interface Waiting {
  op: FollowOp;
}

const bases = new Map<string, RememberedBase>();
const queue = keyedQueue();
const waiting = new Map<string, Waiting[]>();

/** Forgets remembered bases and queues (account switch, tests). */
export function resetFollowState(): void {
  bases.clear();
  queue.clear();
  waiting.clear();
}

/** `keys` with the changes clicked after `mine` laid over them, as the page already shows them. */
function withLater(pubkey: string, mine: Waiting, keys: readonly string[]): string[] {
  const list = waiting.get(pubkey) ?? [];
  let out = [...keys];
  for (const later of list.slice(list.indexOf(mine) + 1)) out = applyToKeys(out, later.op) ?? out;
  return out;
}

function undo(op: FollowOp): FollowOp {
  return 'add' in op ? { remove: op.add } : { add: op.remove };
}

function sameKeys(a: readonly string[] | undefined, b: readonly string[]): boolean {
  return !!a && a.length === b.length && a.every((k, i) => k === b[i]);
}

const realSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export type FollowOutcome = 'unchanged' | 'published' | 'reverted' | 'failed';

/**
 * Applies one follow change. `successTitle` is "Followed" or "Unfollowed".
 * Resolves with what happened; it never throws.
 */
export async function changeFollow(deps: FollowDeps, op: FollowOp, successTitle: string): Promise<FollowOutcome> {
  const pubkey = deps.pubkey;
  if (!pubkey) return 'unchanged';
  const now = deps.now ?? Date.now;
  const sleep = deps.sleep ?? realSleep;
  const probe = deps.probe ?? ((kind: number, pk: string) => probeLatestList(deps.pool, kind, pk));

  const previous = deps.getContacts();
  const known = previous ?? [];
  const shown = applyToKeys(known, op);
  if (!shown) return 'unchanged';
  deps.setContacts(shown);

  const mine: Waiting = { op };
  const line = waiting.get(pubkey) ?? [];
  line.push(mine);
  waiting.set(pubkey, line);
  const done = () => {
    const left = (waiting.get(pubkey) ?? []).filter((w) => w !== mine);
    if (left.length) waiting.set(pubkey, left);
    else waiting.delete(pubkey);
  };
  const show = (keys: readonly string[]) => deps.setContacts(withLater(pubkey, mine, keys));

  const rewrite = async (): Promise<FollowOutcome> => {
    let base: ListBase | null = null;
    const remembered = bases.get(pubkey);
    if (remembered && now() - remembered.at < BASE_REUSE_MS) {
      base = remembered.base;
    } else {
      for (let attempt = 0; attempt < BASE_ATTEMPTS && !base; attempt++) {
        if (attempt > 0) await sleep(ATTEMPT_GAP_MS);
        const read = await probe(3, pubkey);
        base = followBase(read, known, op);
        if (!base) console.warn(`[follows] contact list not confirmed (attempt ${attempt + 1}/${BASE_ATTEMPTS})`);
      }
    }
    if (!base) {
      // Only this change is taken back; later ones are still on their way.
      const current = deps.getContacts();
      if (sameKeys(current, shown)) deps.setContacts(previous);
      else if (current) deps.setContacts(applyToKeys(current, undo(op)) ?? current);
      deps.notify({ title: FOLLOW_FAILED, description: STILL_CONNECTING, variant: 'destructive' });
      return 'reverted';
    }

    const tags = applyToTags(base.tags, op);
    if (!tags) {
      show(contactKeys(base.tags).keys);
      return 'unchanged';
    }
    const before = bases.get(pubkey);
    // Later than the list it replaces, even within one second: relays keep
    // one of two lists with the same time, and it need not be the newer.
    const createdAt = laterThan(base, now());
    const next: ListBase = { tags, content: base.content, createdAt };
    bases.set(pubkey, { base: next, at: now() });
    show(contactKeys(tags).keys);

    let lastError: unknown = null;
    for (let attempt = 0; attempt < 2; attempt++) {
      if (attempt > 0) await sleep(ATTEMPT_GAP_MS);
      try {
        await deps.publish({ kind: 3, tags, content: next.content, created_at: createdAt });
        deps.notify({ title: successTitle, description: CONTACTS_UPDATED });
        return 'published';
      } catch (err) {
        lastError = err;
      }
    }
    // Back to the list as it was written, with the later changes still shown.
    show(contactKeys(base.tags).keys);
    if (before) bases.set(pubkey, before);
    else bases.delete(pubkey);
    const text = (lastError !== null && errorText(lastError)) || NOT_SENT;
    deps.notify({ title: FOLLOW_FAILED, description: text, variant: 'destructive' });
    return 'failed';
  };
  return queue.run(`kind3:${pubkey}`, () => rewrite().finally(done));
}
