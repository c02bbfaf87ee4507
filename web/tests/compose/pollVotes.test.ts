// Poll votes read from a loopback relay: responses, receipts, the
// pollmaker's contact list for a gate and the viewer's followers.
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestRelay } from '../rig';
import { installNet } from '../relay/net';
import type { RelayPool } from '../../src/relay/pool';

vi.mock('../../src/bridge', async () => (await import('../relay/bridgeMock')).bridgeModule());

const { freshRelayPool, closeRelayPool } = await import('../rig/relayPool');
const { fetchPollVotes } = await import('../../src/compose/polls/usePollVotes');
const { registerHostActions } = await import('../../src/ui/hostActions');
const { readPoll, tally, allowedVoters } = await import('../../src/compose/polls/poll');

const key = () => {
  const sk = generateSecretKey();
  return { sk, pk: getPublicKey(sk) };
};
const [maker, a, b, viewer] = [key(), key(), key(), key()];
const T0 = Math.floor(Date.now() / 1000) - 1000;
const ev = (sk: Uint8Array, kind: number, tags: string[][], at = T0, content = ''): NostrEvent =>
  finalizeEvent({ kind, tags, content, created_at: at }, sk);

let pool: RelayPool;
beforeEach(() => {
  pool = freshRelayPool();
});
afterEach(async () => {
  registerHostActions({ pollZapCheck: null });
  await closeRelayPool(pool);
});

describe('fetchPollVotes', () => {
  it('reads responses and the gate contact list; the tally keeps only the pollmaker follows', async () => {
    const relay = await startTestRelay();
    installNet(relay);
    const pollEvent = ev(maker.sk, 1068, [['option', '1', 'A'], ['option', '2', 'B'], ['filter', 'follows']], T0);
    // A regular poll has no gate: the filter tag does not apply to it.
    const gated = ev(maker.sk, 6969, [['poll_option', '0', 'A'], ['poll_option', '1', 'B'], ['filter', 'follows'], ['p', maker.pk]], T0);
    relay.seed(
      ev(a.sk, 1018, [['e', pollEvent.id], ['response', '1']], T0 + 5),
      ev(b.sk, 1018, [['e', pollEvent.id], ['response', '2']], T0 + 5),
      ev(maker.sk, 3, [['p', a.pk]], T0 + 1),
      ev(b.sk, 3, [['p', viewer.pk]], T0 + 1),
    );
    const poll = readPoll(pollEvent)!;
    const data = await fetchPollVotes(pool, poll, 'all', viewer.pk);
    expect(data.responses).toHaveLength(2);
    expect(tally(poll, data, allowedVoters(poll, data, viewer.pk, 'all'), () => ({ ok: false })).totalVotes).toBe(2);

    // The viewer's followers filter: b follows the viewer.
    const filtered = await fetchPollVotes(pool, poll, 'followers', viewer.pk);
    expect([...filtered.followers]).toEqual([b.pk]);
    const t = tally(poll, filtered, allowedVoters(poll, filtered, viewer.pk, 'followers'), () => ({ ok: false }));
    expect([t.options.get('1')!.votes, t.options.get('2')!.votes]).toEqual([0, 1]);

    // A zap poll gated to follows reads the pollmaker's contact list; without the shared
    // receipt check installed its zap signers stay unknown and no result is shown.
    const zap = readPoll(gated)!;
    const zapData = await fetchPollVotes(pool, zap, 'all', viewer.pk);
    expect([...(zapData.contacts.get(maker.pk) ?? [])]).toEqual([a.pk]);
    expect(zapData.signers).toBeNull();
    registerHostActions({ pollZapCheck: { resolveSigner: async () => null } });
    expect((await fetchPollVotes(pool, zap, 'all', viewer.pk)).signers).toEqual(new Map([[maker.pk, null]]));
    // A look-up that failed is no answer: the signers stay unknown (no "0 sats total"), and the poll asks again later.
    registerHostActions({
      pollZapCheck: {
        resolveSigner: async () => {
          throw new Error('lightning server answered 503');
        },
      },
    });
    expect((await fetchPollVotes(pool, zap, 'all', viewer.pk)).signers).toBeNull();
  }, 20_000);
});
