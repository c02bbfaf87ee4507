// Fetching and counting the votes of one poll, and sending a regular vote.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import type { NostrEvent } from 'nostr-tools';
import {
  DEFAULT_RELAYS,
  FALLBACK_RELAYS,
  PUBLISH_PROXY_REFUSAL,
  isValidRelayUrl,
  publishAsUser,
  readUserRelays,
  useNostr,
  webviewUnprotected,
  type RelayPool,
} from '../../relay';
import { checkZapOn, receiptSigners } from '../../zaps';
import { hostActions, type PollZapCheck } from '../../ui/hostActions';
import {
  allowedVoters,
  emptyVoteData,
  myOptions,
  newestPerAuthor,
  readPoll,
  tally,
  voteTemplate,
  type PollModel,
  type PollReceiptCheck,
  type VoteData,
  type ViewerFilter,
} from './poll';

export const VOTES_TIMEOUT_MS = 10_000;
/** A zap poll whose recipients' zap signers could not be looked up asks again after this pause. */
export const POLL_SIGNER_RETRY_MS = 30_000;
export const VOTE_PROXY_REFUSAL = 'Publishing is blocked by your proxy setting.';

const unique = (urls: readonly string[]) => [...new Set(urls.filter((u) => isValidRelayUrl(u)))];

function contactsOf(events: readonly NostrEvent[]): Map<string, Set<string>> {
  const out = new Map<string, Set<string>>();
  for (const e of newestPerAuthor(events.filter((x) => x.kind === 3)).values()) {
    out.set(e.pubkey, new Set(e.tags.filter((t) => t[0] === 'p' && t[1]).map((t) => t[1]!)));
  }
  return out;
}

export interface FetchedVotes extends VoteData {
  /** Zap polls: the recipients' zap signers (null: none); absent when not known. */
  signers: Map<string, string | null> | null;
}

/** Reads the votes, contact lists and followers one poll needs. */
export async function fetchPollVotes(pool: RelayPool, poll: PollModel, filter: ViewerFilter, viewer: string | null): Promise<FetchedVotes> {
  const signal = AbortSignal.timeout(VOTES_TIMEOUT_MS);
  const relays = unique([...poll.relays, ...DEFAULT_RELAYS, ...readUserRelays().write, ...FALLBACK_RELAYS]);
  const group = pool.group(relays);
  const id = poll.event.id;
  const votes = await group.query(
    [
      { kinds: [1018], '#e': [id], limit: 500 },
      { kinds: [9735], '#e': [id], limit: 500 },
    ],
    { signal },
  );
  const data: FetchedVotes = { ...emptyVoteData(), signers: null };
  data.responses = votes.filter((e) => e.kind === 1018);
  data.receipts = votes.filter((e) => e.kind === 9735);
  const maker = poll.event.pubkey;
  const need = new Set<string>();
  if (poll.gate !== 'anyone') need.add(maker);
  if (poll.gate === 'followers' || poll.gate === 'both') {
    for (const r of data.responses) need.add(r.pubkey);
    for (const r of data.receipts) {
      const d = r.tags.find((t) => t[0] === 'description')?.[1];
      try {
        const pk = d ? (JSON.parse(d) as { pubkey?: unknown }).pubkey : undefined;
        if (typeof pk === 'string' && /^[0-9a-f]{64}$/.test(pk)) need.add(pk);
      } catch {
        // not a request
      }
    }
  }
  const viewerFilters = viewer && filter !== 'all';
  if (viewerFilters && (filter === 'follows' || filter === 'both')) need.add(viewer);
  const [contacts, followers] = await Promise.all([
    need.size ? group.query([{ kinds: [3], authors: [...need] }], { signal }).catch(() => []) : Promise.resolve([]),
    viewerFilters && (filter === 'followers' || filter === 'both')
      ? group.query([{ kinds: [3], '#p': [viewer], limit: 1_000 }], { signal }).catch(() => [])
      : Promise.resolve([]),
  ]);
  data.contacts = contactsOf(contacts);
  for (const e of newestPerAuthor(followers.filter((x) => x.kind === 3)).values()) {
    if (e.tags.some((t) => t[0] === 'p' && t[1] === viewer)) data.followers.add(e.pubkey);
  }
  const zapCheck = hostActions().pollZapCheck;
  if (poll.mode === 'zap' && zapCheck) {
    const recipients = poll.recipients.length ? poll.recipients : [maker];
    const answers = await Promise.all(recipients.map((r) => zapCheck.resolveSigner(r).catch(() => undefined)));
    if (answers.every((a) => a !== undefined)) data.signers = new Map(recipients.map((r, i) => [r, answers[i] ?? null]));
  }
  return data;
}

/**
 * A vote counts only when its receipt pays one of the poll's recipients and
 * is signed by that recipient's zap signer: the shared receipt rule with the
 * poll as its target.
 */
export function pollReceiptCheck(pollId: string, signers: Map<string, string | null> | null): PollReceiptCheck {
  const target = { id: pollId, recipients: new Set(signers?.keys() ?? []) };
  return (receipt) => {
    if (!signers) return { ok: false };
    const verdict = checkZapOn(receipt, target, (p) => signers.get(p));
    return verdict?.ok ? { ok: true, amountSats: verdict.amountSats, request: verdict.request } : { ok: false };
  };
}

export function usePollVotes(event: NostrEvent, filter: ViewerFilter) {
  const { pool, user } = useNostr();
  const viewer = user?.pubkey ?? null;
  const client = useQueryClient();
  const poll = useMemo(() => readPoll(event), [event]);
  const key = useMemo(() => ['poll-votes', event.id, filter, viewer ?? ''], [event.id, filter, viewer]);
  const q = useQuery({
    queryKey: key,
    enabled: !!poll,
    staleTime: 30_000,
    refetchInterval: (query) => (poll?.mode === 'zap' && query.state.data && query.state.data.signers === null ? POLL_SIGNER_RETRY_MS : false),
    queryFn: () => fetchPollVotes(pool, poll!, filter, viewer).catch((): FetchedVotes => ({ ...emptyVoteData(), signers: null })),
  });
  const data = q.data ?? null;
  const check = pollReceiptCheck(event.id, data?.signers ?? null);
  const allowed = poll && data ? allowedVoters(poll, data, viewer, filter) : null;
  const result = poll && data ? tally(poll, data, allowed, check) : null;
  const mine = poll && data ? myOptions(poll, data, viewer, check) : [];
  /** Zap polls show results only once every recipient's zap signer is known. */
  const resultsKnown = !!poll && !!data && (poll.mode === 'regular' || data.signers !== null);

  const addOptimistic = useCallback(
    (choices: readonly string[]) => {
      if (!poll || !viewer) return;
      const local: NostrEvent = {
        ...voteTemplate(poll, choices, Math.floor(Date.now() / 1000)),
        id: `optimistic-${Date.now()}`,
        pubkey: viewer,
        sig: '',
      };
      client.setQueryData<FetchedVotes>(key, (old) => {
        const base = old ?? { ...emptyVoteData(), signers: null };
        return { ...base, responses: [...base.responses.filter((r) => r.pubkey !== viewer), local] };
      });
    },
    [client, key, poll, viewer],
  );

  /** Sends a regular vote; answers true when it went out. */
  const vote = useCallback(
    async (choices: readonly string[]): Promise<boolean> => {
      if (!poll || !user || choices.length === 0) return false;
      if (await webviewUnprotected()) throw new Error(VOTE_PROXY_REFUSAL);
      const relays = unique([...poll.relays, ...DEFAULT_RELAYS, ...readUserRelays().write]);
      try {
        await publishAsUser(pool.group(relays), user, voteTemplate(poll, choices, Math.floor(Date.now() / 1000)));
      } catch (err) {
        if (err instanceof Error && err.message === PUBLISH_PROXY_REFUSAL) throw new Error(VOTE_PROXY_REFUSAL);
        return false;
      }
      addOptimistic(choices);
      void client.invalidateQueries({ queryKey: key });
      return true;
    },
    [poll, user, pool, addOptimistic, client, key],
  );

  return {
    poll,
    tally: result,
    myOptions: mine,
    loading: q.isLoading,
    filtered: !!viewer && filter !== 'all',
    anyVotes: !!data && (data.responses.length > 0 || data.receipts.length > 0),
    resultsKnown,
    refetch: () => void q.refetch(),
    addOptimistic,
    vote,
  };
}

/** The poll check over the page's one signer resolver. */
export function pollZapCheck(pool: RelayPool): PollZapCheck {
  const signers = receiptSigners(pool);
  return { resolveSigner: (recipient) => signers.signerOf(recipient) };
}
