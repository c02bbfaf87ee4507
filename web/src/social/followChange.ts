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
import { listRewrites, takeBack } from './listRewrite';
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

const rewrites = listRewrites(BASE_REUSE_MS);

/** Forgets remembered bases and queues (account switch, tests). */
export function resetFollowState(): void {
  rewrites.clear();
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

  return rewrites.run(`kind3:${pubkey}`, op, now, async (turn): Promise<FollowOutcome> => {
    const show = (keys: readonly string[]) => deps.setContacts(turn.withLater(keys));
    let base = turn.remembered();
    if (!base) {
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
      if (current) deps.setContacts(takeBack(current, previous, shown, op));
      deps.notify({ title: FOLLOW_FAILED, description: STILL_CONNECTING, variant: 'destructive' });
      return 'reverted';
    }

    const tags = applyToTags(base.tags, op);
    if (!tags) {
      show(contactKeys(base.tags).keys);
      return 'unchanged';
    }
    // Later than the list it replaces, even within one second: relays keep
    // one of two lists with the same time, and it need not be the newer.
    const createdAt = laterThan(base, now());
    const next: ListBase = { tags, content: base.content, createdAt };
    const forget = turn.remember(next);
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
    forget();
    const text = (lastError !== null && errorText(lastError)) || NOT_SENT;
    deps.notify({ title: FOLLOW_FAILED, description: text, variant: 'destructive' });
    return 'failed';
  });
}
