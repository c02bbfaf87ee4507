// The relay side of the saved-notes lists for one signed-in user: confirmed
// reads of the newest list over the user's write relays (the default relays
// when none are known) and publishing to them.
import type { NostrEvent, NostrFilter, NostrSigner } from '@nostrify/types';
import { DEFAULT_RELAYS, peekReadRelays, peekWriteRelays, probeNewest } from '../relay';
import type { RelayPool } from '../relay';
import { BOOKMARK_KIND, BOOKMARK_PUBLISH_TIMEOUT_MS, BOOKMARK_READ_TIMEOUT_MS, RECOVER_READ_TIMEOUT_MS } from './bookmarks';
import type { BookmarkIo } from './bookmarks';
import { CATEGORY_KIND, CATEGORY_READ_TIMEOUT_MS, dTagOf } from './categories';
import type { CategoryIo } from './categories';
import { PIN_KIND, PIN_PUBLISH_TIMEOUT_MS, PIN_READ_TIMEOUT_MS } from './pins';
import type { PinIo } from './pins';

export interface ListUser {
  pubkey: string;
  signer: NostrSigner;
}

export type ListPool = Pick<RelayPool, 'group' | 'relay' | 'query'>;

/** The user's write relays, else the default relays. */
export function writeRelaysOf(pubkey: string, override?: readonly string[]): string[] {
  if (override?.length) return [...override];
  const known = peekWriteRelays(pubkey);
  return known.length ? [...known] : [...DEFAULT_RELAYS];
}

/** Write, read and default relays, unique. */
export function allRelaysOf(pubkey: string, override?: readonly string[]): string[] {
  if (override?.length) return [...override];
  return [...new Set([...writeRelaysOf(pubkey), ...peekReadRelays(pubkey), ...DEFAULT_RELAYS])];
}

async function queryWithin(group: Pick<RelayPool, 'query'>, filter: NostrFilter, ms: number): Promise<NostrEvent[]> {
  return group.query([filter], { signal: AbortSignal.timeout(ms) });
}

function sender(pool: ListPool, relays: () => string[], ms: number) {
  return (event: NostrEvent) => pool.group(relays()).event(event, { signal: AbortSignal.timeout(ms) });
}

/** `relays` replaces the user's relay lists (tests, single-relay setups). */
export function bookmarkIo(pool: ListPool, user: ListUser, relays?: readonly string[]): BookmarkIo {
  const writes = () => writeRelaysOf(user.pubkey, relays);
  const filter = { kinds: [BOOKMARK_KIND], authors: [user.pubkey], limit: 5 };
  return {
    pubkey: user.pubkey,
    signer: user.signer,
    read: () => probeNewest(pool.group(writes()), filter, (e) => e.kind === BOOKMARK_KIND && e.pubkey === user.pubkey, BOOKMARK_READ_TIMEOUT_MS),
    readAll: async () => {
      const all = await Promise.all(writes().map((url) => queryWithin(pool.relay(url), { kinds: [BOOKMARK_KIND], authors: [user.pubkey] }, RECOVER_READ_TIMEOUT_MS).catch(() => [])));
      return all.flat();
    },
    send: sender(pool, writes, BOOKMARK_PUBLISH_TIMEOUT_MS),
  };
}

export function categoryIo(pool: ListPool, user: ListUser, relays?: readonly string[]): CategoryIo {
  const writes = () => writeRelaysOf(user.pubkey, relays);
  const reads = () => (relays?.length ? [...relays] : [...new Set([...writeRelaysOf(user.pubkey), ...DEFAULT_RELAYS])]);
  return {
    pubkey: user.pubkey,
    signer: user.signer,
    readAll: () => queryWithin(pool.group(reads()), { kinds: [CATEGORY_KIND], authors: [user.pubkey] }, CATEGORY_READ_TIMEOUT_MS).catch(() => []),
    readOne: (d) =>
      probeNewest(
        pool.group(writes()),
        { kinds: [CATEGORY_KIND], authors: [user.pubkey], '#d': [d], limit: 5 },
        (e) => e.kind === CATEGORY_KIND && e.pubkey === user.pubkey && dTagOf(e) === d,
        CATEGORY_READ_TIMEOUT_MS,
      ),
    send: sender(pool, writes, BOOKMARK_PUBLISH_TIMEOUT_MS),
  };
}

export function pinIo(pool: ListPool, user: ListUser, relays?: readonly string[]): PinIo {
  const writes = () => writeRelaysOf(user.pubkey, relays);
  return {
    pubkey: user.pubkey,
    signer: user.signer,
    read: async () => {
      const urls = writes();
      const probe = await probeNewest(
        pool.group(urls),
        { kinds: [PIN_KIND], authors: [user.pubkey], limit: 5 },
        (e) => e.kind === PIN_KIND && e.pubkey === user.pubkey,
        PIN_READ_TIMEOUT_MS,
      );
      return { ...probe, relays: urls.length };
    },
    send: sender(pool, writes, PIN_PUBLISH_TIMEOUT_MS),
  };
}
