// The discovery run, the seed-contact pool and the onboarding suggestions,
// over injected reads so they run against any relay.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import type { RelayPool } from '../relay';
import {
  ACTIVITY_LIMIT,
  AUTHOR_NOTES_LIMIT,
  AUTHOR_NOTES_MS,
  AUTHORS_PER_LABEL,
  AUTHORS_PER_QUERY,
  EXTENDED_AUTHORS,
  EXTENDED_BATCH,
  EXTENDED_MS,
  EXTENDED_NOTES,
  FIRST_FOLLOWS,
  FOLLOWS_MS,
  FOLLOWS_TOTAL,
  ONBOARDING_CANDIDATES,
  ONBOARDING_GROUP,
  PEOPLE_MS,
  PEOPLE_PER_ROUND,
  POOL_FRESH_MS,
  RESULT_FRESH_MS,
  SEED_LISTS_MS,
  SHOWN_STEP,
  SUGGESTED_KINDS,
} from './constants';
import type { DiscoverLabel } from './engagements';
import {
  extractEngagements,
  fetchingStatus,
  finalStatus,
  historyStatus,
  openingStatus,
  pullingStatus,
  rankDiscover,
  setLabel,
} from './engagements';
import { hasETag, pictureTooLarge } from './onboarding';
import type { PictureSize } from './onboarding';

/** One read: the filters at these relays within `ms`; failures answer nothing. */
export type DiscoverRead = (relays: readonly string[], filters: NostrFilter[], ms: number) => Promise<NostrEvent[]>;

/** Reads through the page's pool: the relays as one group, within the time limit. */
export function poolRead(pool: Pick<RelayPool, 'group'>): DiscoverRead {
  return (relays, filters, ms) =>
    pool
      .group([...relays])
      .query(filters, { signal: AbortSignal.timeout(ms) })
      .catch(() => []);
}

const chunks = <T>(list: readonly T[], n: number): T[][] => {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += n) out.push(list.slice(i, i + n));
  return out;
};

const newestContactList = (events: readonly NostrEvent[], author: string) =>
  events.filter((e) => e.kind === 3 && e.pubkey === author).sort((a, b) => b.created_at - a.created_at)[0];

/** The keys the seeds follow, in order, without the seeds themselves. */
async function seedFollows(read: DiscoverRead, relays: readonly string[], seeds: readonly string[]): Promise<string[]> {
  const lists = await Promise.all(
    relays.slice(0, 3).map((url) => read([url], [{ kinds: [3], authors: [...seeds], limit: 50 }], SEED_LISTS_MS).catch(() => [])),
  );
  const all = lists.flat();
  const out: string[] = [];
  for (const seed of seeds) {
    const list = newestContactList(all, seed);
    for (const t of list?.tags ?? []) {
      const k = t[1];
      if (t[0] === 'p' && typeof k === 'string' && /^[0-9a-f]{64}$/.test(k) && !seeds.includes(k) && !out.includes(k)) out.push(k);
    }
  }
  return out;
}

/** The seed-contact pool: the seeds, then the people they follow. Shared, kept 900 s; a failure gives the seeds alone. */
export class SeedPool {
  private value: { at: number; keys: string[] } | null = null;
  private running: Promise<string[]> | null = null;

  constructor(
    private readonly seeds: readonly string[],
    private readonly relays: readonly string[],
    private readonly now: () => number = Date.now,
  ) {}

  get(read: DiscoverRead): Promise<string[]> {
    if (this.value && this.now() - this.value.at < POOL_FRESH_MS) return Promise.resolve(this.value.keys);
    if (this.running) return this.running;
    this.running = seedFollows(read, this.relays, this.seeds)
      .then((found) => [...this.seeds, ...found])
      .catch(() => [...this.seeds])
      .then((keys) => {
        this.value = { at: this.now(), keys };
        this.running = null;
        return keys;
      });
    return this.running;
  }
}

/** What a user's runs have gathered so far. */
export interface DiscoverState {
  round: number;
  labels: Map<string, DiscoverLabel>;
  counts: Map<string, number>;
  kept: Map<string, NostrEvent>;
  fetched: Set<string>;
  ranked: NostrEvent[];
  shownAuthors: Set<string>;
  at: number;
  progress: string;
}

export const emptyDiscoverState = (): DiscoverState => ({
  round: 0,
  labels: new Map(),
  counts: new Map(),
  kept: new Map(),
  fetched: new Set(),
  ranked: [],
  shownAuthors: new Set(),
  at: 0,
  progress: '',
});

export interface RunInput {
  user: string | null;
  contacts: readonly string[];
  seedMode: boolean;
  /** Adds to the present results instead of starting afresh. */
  adding: boolean;
  /** Runs even when a fresh result is kept (a refresh). */
  force?: boolean;
  relays: readonly string[];
}

export interface RunDeps {
  read: DiscoverRead;
  pool: SeedPool;
  progress?: (text: string) => void;
  signal?: AbortSignal;
  now?: () => number;
}

export interface RunOutcome {
  /** The ranked list (the view shows the first 100, or all of it when adding). */
  ranked: NostrEvent[];
  shown: NostrEvent[];
  /** Authors not in the previous result. */
  newAuthors: number;
  progress: string;
  cached: boolean;
}

/** One discovery run over `state` (changed in place). */
export async function runDiscovery(state: DiscoverState, input: RunInput, deps: RunDeps): Promise<RunOutcome> {
  const now = deps.now ?? Date.now;
  const shownOf = (list: NostrEvent[]) => (input.adding ? list : list.slice(0, SHOWN_STEP));
  if (!input.adding && !input.force && state.at > 0 && now() - state.at < RESULT_FRESH_MS) {
    return { ranked: state.ranked, shown: shownOf(state.ranked), newAuthors: 0, progress: state.progress, cached: true };
  }
  const say = (t: string) => {
    state.progress = t;
    deps.progress?.(t);
  };
  const stop = () => {
    if (deps.signal?.aborted) throw new DOMException('aborted', 'AbortError');
  };
  if (!input.adding) {
    state.round = 0;
    state.labels = new Map();
    state.counts = new Map();
    state.kept = new Map();
    state.fetched = new Set();
  }
  const contacts = input.contacts;
  if (!contacts.length && !input.seedMode) {
    return { ranked: state.ranked, shown: shownOf(state.ranked), newAuthors: 0, progress: state.progress, cached: false };
  }
  const follows = new Set(contacts);
  const relays = input.relays;
  const read = (filters: NostrFilter[], ms: number) => deps.read(relays, filters, ms).catch(() => [] as NostrEvent[]);
  const roundNo = state.round + 1;

  let people: string[] = [];
  let poolSize = 0;
  if (input.seedMode) {
    say(`${pullingStatus(roundNo)}`);
    const pool = await deps.pool.get(deps.read);
    stop();
    poolSize = pool.length;
    people = pool.slice(state.round * PEOPLE_PER_ROUND, state.round * PEOPLE_PER_ROUND + PEOPLE_PER_ROUND);
  }
  const j = openingStatus(contacts.length, roundNo, people.length);
  say(`${j}…`);

  const first = contacts.slice(0, FIRST_FOLLOWS);
  const [mine, theirs] = await Promise.all([
    first.length ? read([{ kinds: [1, 6], authors: first, limit: ACTIVITY_LIMIT }], FOLLOWS_MS) : Promise.resolve([]),
    people.length ? read([{ kinds: [1, 6], authors: people, limit: ACTIVITY_LIMIT }], PEOPLE_MS) : Promise.resolve([]),
  ]);
  stop();
  let engagementTotal = 0;
  const authorsOf: Record<DiscoverLabel, string[]> = { discover: [], recommend: [] };
  const take = (events: NostrEvent[], label: DiscoverLabel) => {
    const x = extractEngagements(events, input.user);
    for (const g of x.engagements) {
      setLabel(state.labels, g.target, label);
      state.counts.set(g.target, (state.counts.get(g.target) ?? 0) + 1);
    }
    engagementTotal += x.engagements.length;
    for (const a of x.authors) if (!authorsOf[label].includes(a)) authorsOf[label].push(a);
  };
  take(mine, 'discover');
  take(theirs, 'recommend');

  const fetchAuthors = async (label: DiscoverLabel, max: number) => {
    const wanted = authorsOf[label].filter((a) => !follows.has(a) && a !== input.user && !state.fetched.has(a)).slice(0, max);
    for (const a of wanted) state.fetched.add(a);
    const answers = await Promise.all(
      chunks(wanted, AUTHORS_PER_QUERY).map((group) =>
        read([{ kinds: [...SUGGESTED_KINDS], authors: group, limit: AUTHOR_NOTES_LIMIT }], AUTHOR_NOTES_MS),
      ),
    );
    for (const e of answers.flat()) {
      setLabel(state.labels, e.id, label);
      state.kept.set(e.id, e);
    }
  };
  say(fetchingStatus(j, engagementTotal));
  await Promise.all([fetchAuthors('discover', AUTHORS_PER_LABEL), fetchAuthors('recommend', AUTHORS_PER_LABEL)]);
  stop();

  const rest = contacts.slice(FIRST_FOLLOWS, FOLLOWS_TOTAL);
  if (rest.length) {
    say(historyStatus(j));
    const batches = await Promise.all(
      chunks(rest, EXTENDED_BATCH).map((group) => read([{ kinds: [1, 6], authors: group, limit: EXTENDED_NOTES }], EXTENDED_MS)),
    );
    stop();
    take(batches.flat(), 'discover');
    await fetchAuthors('discover', EXTENDED_AUTHORS);
    stop();
  }
  if (input.seedMode) state.round += 1;

  const ranked = rankDiscover({ notes: state.kept.values(), labels: state.labels, counts: state.counts, user: input.user, follows });
  const before = state.shownAuthors;
  const newOnes = ranked.filter((e) => !before.has(e.pubkey));
  const discoverCount = ranked.filter((e) => state.labels.get(e.id) === 'discover').length;
  const others = input.seedMode && !contacts.length ? newOnes.length : ranked.length - discoverCount;
  const uniqueAuthors = new Set([...authorsOf.discover, ...authorsOf.recommend]).size;
  say(
    finalStatus({
      follows: contacts.length,
      seedMode: input.seedMode,
      discover: discoverCount,
      others,
      round: roundNo,
      people: people.length,
      poolSize,
      scanned: Math.min(poolSize, state.round * PEOPLE_PER_ROUND),
      total: ranked.length,
      engagements: engagementTotal,
      uniqueAuthors,
    }),
  );
  state.ranked = ranked;
  state.shownAuthors = new Set([...before, ...ranked.map((e) => e.pubkey)]);
  state.at = now();
  return { ranked, shown: shownOf(ranked), newAuthors: newOnes.length, progress: state.progress, cached: false };
}

export interface SuggestionDeps {
  read: DiscoverRead;
  /** The first three default relays. */
  relays: readonly string[];
  seeds: readonly string[];
  contacts: readonly string[];
  user: string | null;
  pictureSize: PictureSize;
  storeProfile?: (e: NostrEvent) => void;
}

/** Notes of the people the seeds follow, for a new user: one top-level note per author whose picture is not known to be too large. */
export async function onboardingSuggestions(d: SuggestionDeps): Promise<NostrEvent[]> {
  const follows = new Set(d.contacts);
  const candidates = (await seedFollows(d.read, d.relays, d.seeds))
    .filter((k) => !follows.has(k) && k !== d.user)
    .slice(0, ONBOARDING_CANDIDATES);
  const groups = chunks(candidates, ONBOARDING_GROUP);
  const events: NostrEvent[] = [];
  const readGroup = async (group: string[]) => {
    const answers = await Promise.all(
      d.relays
        .slice(0, 3)
        .map((url) => d.read([url], [{ kinds: [0, 1], authors: group, limit: group.length * 2 }], SEED_LISTS_MS).catch(() => [])),
    );
    events.push(...answers.flat());
  };
  if (groups[0]) await readGroup(groups[0]);
  for (let i = 1; i < groups.length; i += 2) await Promise.all(groups.slice(i, i + 2).map(readGroup));

  const excluded = new Set<string>();
  const profiles = new Map<string, NostrEvent>();
  for (const e of events) {
    if (e.kind !== 0) continue;
    const had = profiles.get(e.pubkey);
    if (!had || had.created_at < e.created_at) profiles.set(e.pubkey, e);
  }
  for (const [pk, e] of profiles) {
    d.storeProfile?.(e);
    let meta: Record<string, unknown> | null = null;
    try {
      const parsed: unknown = JSON.parse(e.content);
      meta = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : null;
    } catch {
      meta = null;
    }
    if (pictureTooLarge(meta, d.pictureSize)) excluded.add(pk);
  }
  const seen = new Set<string>();
  const ids = new Set<string>();
  const notes = events
    .filter((e) => e.kind === 1 && !hasETag(e) && !excluded.has(e.pubkey) && !follows.has(e.pubkey))
    .sort((a, b) => b.created_at - a.created_at);
  return notes.filter((e) => {
    if (seen.has(e.pubkey) || ids.has(e.id)) return false;
    seen.add(e.pubkey);
    ids.add(e.id);
    return true;
  });
}
