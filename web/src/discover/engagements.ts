// What the follows and the discovery people did to other people's notes,
// the labels of what was found, the ranking and the run's status texts.
import type { NostrEvent } from '@nostrify/types';
import { PEOPLE_PER_ROUND, SUGGESTED_KIND_SET } from './constants';

export type DiscoverLabel = 'discover' | 'recommend';
export type EngagementType = 'reply' | 'quote' | 'repost';

export interface FoundEngagement {
  target: string;
  type: EngagementType;
  by: string;
}

export interface Extraction {
  engagements: FoundEngagement[];
  /** The first "p" key of each engaging item, in order of first sight. */
  authors: string[];
}

const HEX64 = /^[0-9a-f]{64}$/;

function firstP(e: NostrEvent): string | null {
  const t = e.tags.find((x) => x[0] === 'p' && HEX64.test(x[1] ?? ''));
  return t ? (t[1] as string) : null;
}

/** The reply target of a note: the "e" tag marked "reply", else the last "e" tag. */
export function replyTarget(e: NostrEvent): string | null {
  const es = e.tags.filter((t) => t[0] === 'e' && typeof t[1] === 'string' && t[1] !== '');
  const marked = es.find((t) => t[3] === 'reply');
  return ((marked ?? es[es.length - 1])?.[1] as string | undefined) ?? null;
}

/** Quotes, replies and reposts in `events`, leaving out the user's own. */
export function extractEngagements(events: readonly NostrEvent[], user: string | null): Extraction {
  const engagements: FoundEngagement[] = [];
  const authors: string[] = [];
  const remember = (k: string | null) => {
    if (k && !authors.includes(k)) authors.push(k);
  };
  for (const e of events) {
    if (user && e.pubkey === user) continue;
    if (e.kind === 1) {
      let engaged = false;
      for (const t of e.tags) {
        if (t[0] === 'q' && typeof t[1] === 'string' && t[1] !== '') {
          engagements.push({ target: t[1], type: 'quote', by: e.pubkey });
          engaged = true;
        }
      }
      const reply = replyTarget(e);
      if (reply) {
        engagements.push({ target: reply, type: 'reply', by: e.pubkey });
        engaged = true;
      }
      if (engaged) remember(firstP(e));
    } else if (e.kind === 6) {
      const target = e.tags.find((t) => t[0] === 'e' && typeof t[1] === 'string' && t[1] !== '')?.[1];
      if (target) engagements.push({ target, type: 'repost', by: e.pubkey });
      remember(firstP(e));
    }
  }
  return { engagements, authors };
}

/** Sets a label; "discover" once given is kept. */
export function setLabel(labels: Map<string, DiscoverLabel>, key: string, label: DiscoverLabel): void {
  if (labels.get(key) === 'discover') return;
  labels.set(key, label);
}

export interface RankInput {
  notes: Iterable<NostrEvent>;
  labels: ReadonlyMap<string, DiscoverLabel>;
  /** Engagements per note id. */
  counts: ReadonlyMap<string, number>;
  user: string | null;
  follows: ReadonlySet<string>;
}

/** "discover" before "recommend", then more engagements, then newer; one note per author. */
export function rankDiscover(i: RankInput): NostrEvent[] {
  const rankOf = (e: NostrEvent) => (i.labels.get(e.id) === 'discover' ? 0 : 1);
  const list = [...i.notes].filter(
    (e) => e.pubkey !== i.user && !i.follows.has(e.pubkey) && SUGGESTED_KIND_SET.has(e.kind),
  );
  list.sort(
    (a, b) =>
      rankOf(a) - rankOf(b) ||
      (i.counts.get(b.id) ?? 0) - (i.counts.get(a.id) ?? 0) ||
      b.created_at - a.created_at ||
      (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  const seen = new Set<string>();
  return list.filter((e) => (seen.has(e.pubkey) ? false : (seen.add(e.pubkey), true)));
}

const s = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

/** The opening line of a run (j). */
export function openingStatus(follows: number, round: number, people: number): string {
  if (follows > 0) return `Adding in newly found — checking ${follows} follows' activity`;
  if (people > 0) return `Round ${round}: scanning ${people} discovery people to find ones to recommend`;
  return `Round ${round}: no more discovery people to scan`;
}

export const pullingStatus = (round: number) => `Round ${round}: pulling the discovery curators' follow graphs…`;

export const fetchingStatus = (j: string, engagements: number) =>
  `${j} — ${s(engagements, 'engagement')} so far, fetching the notes behind them…`;

export const historyStatus = (j: string) => `${j} — reading more of your follows' history…`;

export interface FinalStatusInput {
  follows: number;
  seedMode: boolean;
  /** Ranked notes labelled "discover" (z) and the others (b). */
  discover: number;
  others: number;
  round: number;
  /** Discovery people of this round (0: nobody was left). */
  people: number;
  poolSize: number;
  scanned: number;
  total: number;
  engagements: number;
  uniqueAuthors: number;
}

export function finalStatus(f: FinalStatusInput): string {
  if (f.follows > 0) {
    if (f.discover > 0) {
      return (
        `Adding in newly found — ${f.discover} ${f.discover === 1 ? 'person' : 'people'} from your follows' activity` +
        (f.others > 0 ? `, plus ${s(f.others, 'suggested account')} below` : '')
      );
    }
    if (f.others > 0) return `${s(f.others, 'suggested account')} below — nothing new from your follows' activity yet`;
    return 'Nothing surfaced yet — follow more people or try again in a moment';
  }
  if (f.seedMode) {
    if (f.people === 0) return `Reached the end of the discovery pool (${f.poolSize} people) — ${f.total} in total`;
    if (f.others > 0) {
      return `Round ${f.round}: ${s(f.others, 'new recommendation')} from ${PEOPLE_PER_ROUND} more discovery people (${f.scanned} scanned so far)`;
    }
    return `Round ${f.round} surfaced nothing new (${f.scanned} discovery people scanned so far)`;
  }
  return `${f.follows} follows produced ${s(f.engagements, 'engagement')}, surfacing ${s(f.uniqueAuthors, 'unique author')}`;
}
