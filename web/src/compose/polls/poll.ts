// Polls: reading a poll event into one model, the allowed voters, the tally
// and the vote event. Regular polls (1068) are answered by responses (1018),
// zap polls (6969) by zap receipts whose request names an option.
import type { NostrEvent } from 'nostr-tools';
import { isValidRelayUrl } from '../../relay/relayUrl';

export type PollGateName = 'anyone' | 'follows' | 'followers' | 'both';
export type ViewerFilter = 'all' | 'follows' | 'followers' | 'both';

export interface PollOption {
  id: string;
  label: string;
}

export interface PollModel {
  event: NostrEvent;
  kind: 1068 | 6969;
  mode: 'regular' | 'zap';
  question: string;
  options: PollOption[];
  pollType: 'singlechoice' | 'multiplechoice';
  minSats: number;
  maxSats: number | null;
  consensusThreshold: number | null;
  endsAt: number | null;
  relays: string[];
  recipients: string[];
  gate: PollGateName;
}

const HEX64 = /^[0-9a-f]{64}$/;

/** Decimal integer tag value; anything else counts as absent. */
function intTag(event: NostrEvent, name: string): number | null {
  const v = event.tags.find((t) => t[0] === name)?.[1];
  if (typeof v !== 'string' || !/^-?\d+$/.test(v.trim())) return null;
  const n = Number.parseInt(v.trim(), 10);
  return Number.isSafeInteger(n) ? n : null;
}

const tagValue = (event: Pick<NostrEvent, 'tags'>, name: string): string | undefined =>
  event.tags.find((t) => t[0] === name && typeof t[1] === 'string')?.[1];

/** The poll model of an event, or null when it does not make a poll. */
export function readPoll(event: NostrEvent): PollModel | null {
  if (event.kind === 1068) {
    const options = event.tags
      .filter((t) => t[0] === 'option' && typeof t[1] === 'string' && t[1] && typeof t[2] === 'string' && t[2])
      .map((t) => ({ id: t[1]!, label: t[2]! }));
    if (options.length < 1) return null;
    const ends = intTag(event, 'endsAt');
    return {
      event,
      kind: 1068,
      mode: 'regular',
      question: event.content,
      options,
      pollType: tagValue(event, 'polltype') === 'multiplechoice' ? 'multiplechoice' : 'singlechoice',
      minSats: 0,
      maxSats: null,
      consensusThreshold: null,
      endsAt: ends !== null && ends > 0 ? ends : null,
      relays: event.tags.filter((t) => t[0] === 'relay' && typeof t[1] === 'string' && t[1]).map((t) => t[1]!),
      recipients: [],
      gate: 'anyone',
    };
  }
  if (event.kind === 6969) {
    const options = event.tags
      .filter((t) => t[0] === 'poll_option' && typeof t[1] === 'string' && /^\d+$/.test(t[1]) && typeof t[2] === 'string')
      .map((t) => ({ id: String(Number.parseInt(t[1]!, 10)), label: t[2]! }));
    if (options.length < 2) return null;
    const min = intTag(event, 'value_minimum');
    const max = intTag(event, 'value_maximum');
    const consensus = intTag(event, 'consensus_threshold');
    const closed = intTag(event, 'closed_at');
    const ps = event.tags.filter((t) => t[0] === 'p' && typeof t[1] === 'string' && HEX64.test(t[1]));
    const withRelay = ps.filter((t) => /^wss?:\/\//i.test(t[2] ?? ''));
    const recipients = [...new Set((withRelay.length ? withRelay : ps).map((t) => t[1]!))];
    const filter = tagValue(event, 'filter');
    return {
      event,
      kind: 6969,
      mode: 'zap',
      question: event.content,
      options,
      pollType: 'singlechoice',
      minSats: min !== null && min > 0 ? min : 0,
      maxSats: max !== null ? Math.max(0, max) : null,
      consensusThreshold: consensus !== null && consensus >= 1 && consensus <= 100 ? consensus : null,
      endsAt: closed !== null && closed > 0 && closed > event.created_at ? closed : null,
      relays: [],
      recipients,
      gate: filter === 'follows' || filter === 'followers' || filter === 'both' ? filter : 'anyone',
    };
  }
  return null;
}

export function pollEnded(poll: PollModel, nowSec: number): boolean {
  return poll.endsAt !== null && nowSec >= poll.endsAt;
}

export interface VoteData {
  responses: NostrEvent[];
  receipts: NostrEvent[];
  /** Public key → the keys it follows. */
  contacts: Map<string, Set<string>>;
  /** The viewer's followers. */
  followers: Set<string>;
}

export function emptyVoteData(): VoteData {
  return { responses: [], receipts: [], contacts: new Map(), followers: new Set() };
}

/** Who may vote: null when anyone may; a predicate otherwise. */
export function allowedVoters(
  poll: PollModel,
  data: VoteData,
  viewer: string | null,
  filter: ViewerFilter,
): ((pubkey: string) => boolean) | null {
  const maker = poll.event.pubkey;
  const makerFollows = data.contacts.get(maker) ?? new Set<string>();
  const followsMaker = (pk: string) => data.contacts.get(pk)?.has(maker) === true;
  let gate: ((pk: string) => boolean) | null = null;
  if (poll.gate === 'follows') gate = (pk) => makerFollows.has(pk);
  else if (poll.gate === 'followers') gate = followsMaker;
  else if (poll.gate === 'both') gate = (pk) => makerFollows.has(pk) || followsMaker(pk);

  let view: ((pk: string) => boolean) | null = null;
  if (viewer && filter !== 'all') {
    const mine = data.contacts.get(viewer) ?? new Set<string>();
    if (filter === 'follows') view = (pk) => mine.has(pk);
    else if (filter === 'followers') view = (pk) => data.followers.has(pk);
    else view = (pk) => mine.has(pk) || data.followers.has(pk);
  }
  if (gate && view) return (pk) => gate(pk) && view(pk);
  return gate ?? view;
}

/** The shared receipt check's verdict, as the tally needs it. */
export type PollReceiptCheck = (
  receipt: NostrEvent,
) => { ok: true; amountSats: number; request: NostrEvent } | { ok: false };

export interface OptionTally {
  votes: number;
  sats: number;
  voters: Set<string>;
  consensus: boolean;
}

export interface Tally {
  options: Map<string, OptionTally>;
  totalVotes: number;
  totalSats: number;
}

function emptyTally(poll: PollModel): Tally {
  const options = new Map<string, OptionTally>();
  for (const o of poll.options) options.set(o.id, { votes: 0, sats: 0, voters: new Set(), consensus: false });
  return { options, totalVotes: 0, totalSats: 0 };
}

/** The newest event per author. */
export function newestPerAuthor(events: readonly NostrEvent[]): Map<string, NostrEvent> {
  const out = new Map<string, NostrEvent>();
  for (const e of events) {
    const had = out.get(e.pubkey);
    if (!had || e.created_at > had.created_at || (e.created_at === had.created_at && e.id > had.id)) out.set(e.pubkey, e);
  }
  return out;
}

/** The choices of a response: its "response" tags, only the first for single choice. */
export function responseChoices(poll: PollModel, response: NostrEvent): string[] {
  const all = response.tags.filter((t) => t[0] === 'response' && typeof t[1] === 'string').map((t) => t[1]!);
  const ids = new Set(poll.options.map((o) => o.id));
  const picked = poll.pollType === 'singlechoice' ? all.slice(0, 1) : [...new Set(all)];
  return picked.filter((c) => ids.has(c));
}

/** A receipt that counts as a zap vote: its option and sats, or null. */
export function zapVote(
  poll: PollModel,
  receipt: NostrEvent,
  allowed: ((pk: string) => boolean) | null,
  check: PollReceiptCheck,
): { voter: string; option: string; sats: number } | null {
  if (!receipt.tags.some((t) => t[0] === 'e' && t[1] === poll.event.id)) return null;
  if (receipt.created_at < poll.event.created_at) return null;
  if (poll.endsAt !== null && receipt.created_at > poll.endsAt) return null;
  const verdict = check(receipt);
  if (!verdict.ok) return null;
  const request = verdict.request;
  if (request.pubkey === poll.event.pubkey) return null;
  if (allowed && !allowed(request.pubkey)) return null;
  const to = tagValue(request, 'p');
  const recipients = poll.recipients.length ? poll.recipients : [poll.event.pubkey];
  if (!to || !recipients.includes(to)) return null;
  const option = tagValue(request, 'poll_option');
  if (option === undefined || !/^\d+$/.test(option)) return null;
  const id = String(Number.parseInt(option, 10));
  if (!poll.options.some((o) => o.id === id)) return null;
  const sats = verdict.amountSats;
  if (poll.minSats > 0 && sats < poll.minSats) return null;
  if (poll.maxSats !== null && sats > poll.maxSats) return null;
  return { voter: request.pubkey, option: id, sats };
}

/** Counts the votes of a poll. */
export function tally(
  poll: PollModel,
  data: Pick<VoteData, 'responses' | 'receipts'>,
  allowed: ((pk: string) => boolean) | null,
  check: PollReceiptCheck,
): Tally {
  const t = emptyTally(poll);
  if (poll.mode === 'regular') {
    const valid = data.responses.filter(
      (r) =>
        r.kind === 1018 &&
        r.pubkey !== poll.event.pubkey &&
        (poll.endsAt === null || r.created_at <= poll.endsAt) &&
        r.tags.some((x) => x[0] === 'e' && x[1] === poll.event.id),
    );
    for (const r of newestPerAuthor(valid).values()) {
      if (allowed && !allowed(r.pubkey)) continue;
      for (const c of responseChoices(poll, r)) {
        const o = t.options.get(c)!;
        o.votes += 1;
        o.voters.add(r.pubkey);
        t.totalVotes += 1;
      }
    }
    return t;
  }
  const seen = new Set<string>();
  const voters = new Set<string>();
  for (const receipt of data.receipts) {
    if (seen.has(receipt.id)) continue;
    seen.add(receipt.id);
    const v = zapVote(poll, receipt, allowed, check);
    if (!v) continue;
    const o = t.options.get(v.option)!;
    o.votes += 1;
    o.sats += v.sats;
    o.voters.add(v.voter);
    voters.add(v.voter);
    t.totalSats += v.sats;
  }
  t.totalVotes = voters.size;
  if (poll.consensusThreshold !== null && t.totalSats > 0) {
    for (const o of t.options.values()) o.consensus = (o.sats * 100) / t.totalSats >= poll.consensusThreshold;
  }
  return t;
}

/** The viewer's own choices. */
export function myOptions(
  poll: PollModel,
  data: Pick<VoteData, 'responses' | 'receipts'>,
  viewer: string | null,
  check: PollReceiptCheck,
): string[] {
  if (!viewer) return [];
  if (poll.mode === 'regular') {
    const mine = newestPerAuthor(data.responses.filter((r) => r.pubkey === viewer)).get(viewer);
    return mine ? responseChoices(poll, mine) : [];
  }
  const out: string[] = [];
  for (const r of data.receipts) {
    const v = zapVote(poll, r, null, check);
    if (v && v.voter === viewer && !out.includes(v.option)) out.push(v.option);
  }
  return out;
}

/** The vote event of a regular poll. */
export function voteTemplate(poll: PollModel, choices: readonly string[], nowSec: number) {
  return {
    kind: 1018,
    content: '',
    created_at: nowSec,
    tags: [['e', poll.event.id, poll.relays.find((r) => isValidRelayUrl(r)) ?? ''], ...choices.map((c) => ['response', c])],
  };
}

/** The sats range of a zap poll's header, or empty. */
export function satsRangeLabel(poll: Pick<PollModel, 'minSats' | 'maxSats'>): string {
  const min = poll.minSats > 0 ? poll.minSats : null;
  const max = poll.maxSats !== null && poll.maxSats > 0 ? poll.maxSats : null;
  if (min !== null && max !== null) return min === max ? `${min} sats` : `${min}–${max} sats`;
  if (min !== null) return `min ${min} sats`;
  if (max !== null) return `up to ${max} sats`;
  return '';
}

export const GATE_LABELS: Record<Exclude<PollGateName, 'anyone'>, string> = {
  follows: "Pollmaker's follows only",
  followers: "Pollmaker's followers only",
  both: "Pollmaker's follows and followers only",
};

/** The figure beside an option's bar. */
export function resultFigure(poll: PollModel, o: OptionTally, t: Tally): string {
  const figure = poll.mode === 'zap' ? `${o.sats} sats` : `${o.votes} ${o.votes === 1 ? 'vote' : 'votes'}`;
  const total = poll.mode === 'zap' ? t.totalSats : t.totalVotes;
  if (total <= 0) return figure;
  const share = ((poll.mode === 'zap' ? o.sats : o.votes) * 100) / total;
  return `${figure} · ${Math.round(share)}%`;
}

/** The zap-poll window event's detail for a click on an option. */
export function zapPollDetail(poll: PollModel, option: PollOption, recipient: string) {
  const detail: Record<string, unknown> = {
    note: poll.event,
    optionId: option.id,
    optionLabel: option.label,
    recipient,
  };
  if (poll.minSats > 0) detail.minSats = poll.minSats;
  if (poll.maxSats !== null) detail.maxSats = poll.maxSats;
  if (poll.minSats > 0 && poll.maxSats === poll.minSats) detail.exactSats = poll.minSats;
  return detail;
}

/** The default chosen recipient: the pollmaker when listed, else the first. */
export function defaultRecipient(poll: PollModel): string {
  return poll.recipients.includes(poll.event.pubkey) ? poll.event.pubkey : (poll.recipients[0] ?? poll.event.pubkey);
}
