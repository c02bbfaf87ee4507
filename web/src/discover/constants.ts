// Discover's fixed numbers, kinds and the built-in seed accounts.
import { nip19 } from 'nostr-tools';

export const FIRST_FOLLOWS = 50;
export const AUTHORS_PER_LABEL = 50;
export const FOLLOWS_TOTAL = 200;
export const EXTENDED_BATCH = 50;
export const EXTENDED_NOTES = 150;
export const EXTENDED_AUTHORS = 250;
export const PEOPLE_PER_ROUND = 10;
export const SHOWN_STEP = 100;
export const RESULT_FRESH_MS = 300_000;
export const POOL_FRESH_MS = 900_000;
export const SHOWN_LIST_MAX = 500;
export const FIRST_RUN_DELAY_MS = 500;
export const ROTATE_MS = 5_000;

export const FOLLOWS_MS = 3_000;
export const PEOPLE_MS = 4_000;
export const AUTHOR_NOTES_MS = 5_000;
export const EXTENDED_MS = 4_000;
export const SEED_LISTS_MS = 5_000;
export const ACTIVITY_LIMIT = 200;
export const AUTHOR_NOTES_LIMIT = 200;
export const AUTHORS_PER_QUERY = 50;

export const SUGGESTED_KINDS: readonly number[] = [
  1, 30023, 20, 21, 22, 34235, 34236, 9802, 1222, 54, 30311, 35128, 36669, 39701, 1068, 6969, 30402,
];
export const SUGGESTED_KIND_SET: ReadonlySet<number> = new Set(SUGGESTED_KINDS);

export const ONBOARDING_TARGET = 10;
export const ONBOARDING_CANDIDATES = 150;
export const ONBOARDING_GROUP = 30;
export const ONBOARDING_SHOWN = 100;
/** Profile pictures above this size rule their owner out of the onboarding suggestions. */
export const PICTURE_LIMIT_BYTES = 1_048_576;

export const PEOPLE_SEARCH_DELAY_MS = 400;
export const PEOPLE_SEARCH_MS = 5_000;
export const PEOPLE_SEARCH_LIMIT = 8;

/** Long-standing, active accounts whose follow lists seed the discovery pool. */
export const SEED_NPUBS: readonly string[] = [
  'npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m',
  'npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6',
  'npub1xtscya34g58tk0z605fvr788k263gsu6cy9x0mhnm87echrgufzsevkk5s',
  'npub1qny3tkh0acurzla8x3zy4nhrjz5zd8l9sy9jys09umwng00manysew95gx',
  'npub1l2vyh47mk2p0qlsku7hg0vn29faehy9hy34ygaclpn66ukqp3afqutajft',
  'npub1jlrs53pkdfjnts29kveljul2sm0actt6n8dxrrzqcersttvcuv3qdjynqn',
  'npub1dergggklka99wwrs92yz8wdjs952h2ux2ha2ed598ngwu9w7a6fsh9xzpc',
  'npub1gcxzte5zlkncx26j68ez60fzkvtkm9e0vrwdcvsjakxf9mu9qewqlfnj5z',
  'npub18ams6ewn5aj2n3wt2qawzglx9mr4nzksxhvrdc4gzrecw7n5tvjqctp424',
  'npub1a2cww4kn9wqte4ry70vyfwqyqvpswksna27rtxd8vty6c74era8sdcw83a',
];

/** The keys of npub texts; entries that do not decode are skipped. */
export function decodeSeeds(npubs: readonly string[]): string[] {
  const out: string[] = [];
  for (const n of npubs) {
    try {
      const d = nip19.decode(n);
      if (d.type === 'npub' && !out.includes(d.data)) out.push(d.data);
    } catch {
      // not an npub: left out
    }
  }
  return out;
}

export const SEED_KEYS: readonly string[] = decodeSeeds(SEED_NPUBS);

/** Asks the Discover list to empty itself and load again (after the fetched notes were cleared). */
export const DISCOVER_RESET_EVENT = 'sorvaline:discover-reset';
