// The poll model, allowed voters, the tally (gates × filters, duplicates, min/max, threshold) and labels.
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  allowedVoters,
  emptyVoteData,
  myOptions,
  readPoll,
  satsRangeLabel,
  resultFigure,
  tally,
  voteTemplate,
  zapPollDetail,
  type PollModel,
  type PollReceiptCheck,
  type ViewerFilter,
} from '../../src/compose/polls/poll';

const key = () => {
  const sk = generateSecretKey();
  return { sk, pk: getPublicKey(sk) };
};
const maker = key();
const [a, b, c] = [key(), key(), key()];
const T0 = 1_700_000_000;
const ev = (sk: Uint8Array, kind: number, tags: string[][], created_at = T0, content = ''): NostrEvent =>
  finalizeEvent({ kind, tags, content, created_at }, sk);

const regular = (extra: string[][] = []) =>
  readPoll(ev(maker.sk, 1068, [['option', 'o1', 'Red'], ['option', 'o2', 'Blue'], ...extra], T0, 'Colour?'))!;
const zapPoll = (extra: string[][] = []) =>
  readPoll(ev(maker.sk, 6969, [['poll_option', '0', 'Yes'], ['poll_option', '1', 'No'], ...extra], T0, 'Agree?'))!;

const response = (who: { sk: Uint8Array }, poll: PollModel, choices: string[], at = T0 + 10) =>
  ev(who.sk, 1018, [['e', poll.event.id], ...choices.map((x) => ['response', x])], at);

// A receipt stands for a checked one: the test check answers the request and amount carried in the content.
const receipt = (poll: PollModel, voter: { sk: Uint8Array; pk: string }, option: string, sats: number, at = T0 + 10, to = maker.pk) => {
  const request = ev(voter.sk, 9734, [['e', poll.event.id], ['p', to], ['poll_option', option]], at);
  return ev(generateSecretKey(), 9735, [['e', poll.event.id], ['p', to], ['description', JSON.stringify(request)]], at, String(sats));
};
const check: PollReceiptCheck = (r) => {
  const d = r.tags.find((t) => t[0] === 'description')?.[1];
  return d ? { ok: true, amountSats: Number(r.content), request: JSON.parse(d) as NostrEvent } : { ok: false };
};

describe('readPoll', () => {
  it.each([
    ['regular with one option', 1068, [['option', 'x', 'X']], true],
    ['regular without labelled options', 1068, [['option', 'x', '']], false],
    ['zap with one option', 6969, [['poll_option', '0', 'A']], false],
    ['zap with a bad index', 6969, [['poll_option', '0', 'A'], ['poll_option', '-1', 'B']], false],
    ['a note', 1, [['option', 'x', 'X']], false],
  ])('%s', (_n, kind, tags, isPoll) => {
    expect(readPoll(ev(maker.sk, kind, tags)) !== null).toBe(isPoll);
  });

  it('reads a regular poll', () => {
    const p = regular([['polltype', 'multiplechoice'], ['endsAt', '1700000100'], ['relay', 'wss://r.example']]);
    expect(p).toMatchObject({ mode: 'regular', question: 'Colour?', pollType: 'multiplechoice', endsAt: T0 + 100, relays: ['wss://r.example'], gate: 'anyone' });
  });

  it('reads a zap poll: clamps, threshold range, closed_at after creation, preferred recipients', () => {
    const p = zapPoll([
      ['value_minimum', '-5'],
      ['value_maximum', '-1'],
      ['consensus_threshold', '101'],
      ['closed_at', String(T0 - 1)],
      ['p', a.pk],
      ['p', b.pk, 'wss://r.example'],
      ['p', b.pk, 'wss://r.example'],
      ['p', 'nothex'],
      ['filter', 'both'],
    ]);
    expect(p).toMatchObject({ minSats: 0, maxSats: 0, consensusThreshold: null, endsAt: null, recipients: [b.pk], gate: 'both' });
    expect(zapPoll([['value_minimum', 'x10'], ['consensus_threshold', '60']])).toMatchObject({ minSats: 0, consensusThreshold: 60 });
  });
});

describe('regular tally', () => {
  it('ignores the pollmaker and late responses, counts the newest per author, single choice takes the first', () => {
    const p = regular([['endsAt', String(T0 + 100)]]);
    const data = {
      responses: [
        response(maker, p, ['o1']),
        response(a, p, ['o1'], T0 + 10),
        response(a, p, ['o2', 'o1'], T0 + 20),
        response(b, p, ['o1'], T0 + 101),
        response(c, p, ['o1'], T0 + 100),
        response(c, p, ['zz'], T0 + 50),
      ],
      receipts: [],
    };
    const t = tally(p, data, null, check);
    expect(t.options.get('o1')!.votes).toBe(1);
    expect(t.options.get('o2')!.votes).toBe(1);
    expect(t.totalVotes).toBe(2);
    expect(myOptions(p, data, a.pk, check)).toEqual(['o2']);
  });

  it('multiple choice counts each (author, option) pair once', () => {
    const p = regular([['polltype', 'multiplechoice']]);
    const t = tally(p, { responses: [response(a, p, ['o1', 'o2', 'o1'])], receipts: [] }, null, check);
    expect(t.totalVotes).toBe(2);
  });
});

describe('gates × viewer filters', () => {
  // The maker follows a; b follows the maker; the viewer (c) follows b; a follows the viewer.
  const data = emptyVoteData();
  data.contacts.set(maker.pk, new Set([a.pk]));
  data.contacts.set(b.pk, new Set([maker.pk]));
  data.contacts.set(c.pk, new Set([b.pk]));
  data.followers.add(a.pk);
  it.each<[string, ViewerFilter, string[] | null]>([
    ['anyone', 'all', null],
    ['follows', 'all', ['a']],
    ['followers', 'all', ['b']],
    ['both', 'all', ['a', 'b']],
    ['anyone', 'follows', ['b']],
    ['anyone', 'followers', ['a']],
    ['anyone', 'both', ['a', 'b']],
    ['both', 'follows', ['b']],
    ['follows', 'followers', ['a']],
    ['follows', 'follows', []],
  ])('gate %s, filter %s', (gate, filter, allowed) => {
    const p = regular();
    p.gate = gate as PollModel['gate'];
    const fn = allowedVoters(p, data, c.pk, filter);
    if (allowed === null) return expect(fn).toBeNull();
    const names = { a: a.pk, b: b.pk, c: c.pk };
    expect(Object.entries(names).filter(([, pk]) => fn!(pk)).map(([n]) => n)).toEqual(allowed);
  });

  it('a logged-out viewer has no filter', () => {
    expect(allowedVoters(regular(), data, null, 'follows')).toBeNull();
  });
});

describe('zap tally', () => {
  it('applies the window, pollmaker, recipient, min and max; totals count distinct voters', () => {
    const p = zapPoll([['value_minimum', '100'], ['value_maximum', '1000'], ['closed_at', String(T0 + 100)]]);
    const receipts = [
      receipt(p, a, '0', 600),
      receipt(p, a, '1', 400),
      receipt(p, b, '0', 50),
      receipt(p, b, '0', 5000),
      receipt(p, c, '0', 200, T0 + 101),
      receipt(p, c, '0', 200, T0 - 1),
      receipt(p, maker, '0', 500),
      receipt(p, c, '1', 300, T0 + 10, b.pk),
      receipt(p, c, '7', 300),
    ];
    const t = tally(p, { responses: [], receipts: [...receipts, receipts[0]!] }, null, check);
    expect([t.options.get('0')!.sats, t.options.get('1')!.sats]).toEqual([600, 400]);
    expect(t.totalSats).toBe(1000);
    expect(t.totalVotes).toBe(1);
    expect(myOptions(p, { responses: [], receipts }, a.pk, check)).toEqual(['0', '1']);
  });

  it.each([
    [60, 600, true],
    [60, 599, false],
  ])('consensus %i%% with %i of 1,000 sats → %s', (threshold, sats, reached) => {
    const p = zapPoll([['consensus_threshold', String(threshold)]]);
    const t = tally(p, { responses: [], receipts: [receipt(p, a, '0', sats), receipt(p, b, '1', 1000 - sats)] }, null, check);
    expect(t.options.get('0')!.consensus).toBe(reached);
  });

  it('a receipt failing the shared check never counts', () => {
    const p = zapPoll();
    const t = tally(p, { responses: [], receipts: [receipt(p, a, '0', 100)] }, null, () => ({ ok: false }));
    expect(t.totalSats).toBe(0);
  });
});

describe('labels and events', () => {
  it.each([
    [100, 100, '100 sats'],
    [10, 50, '10–50 sats'],
    [10, null, 'min 10 sats'],
    [0, 50, 'up to 50 sats'],
    [0, null, ''],
  ])('range %s–%s → %j', (minSats, maxSats, label) => expect(satsRangeLabel({ minSats, maxSats })).toBe(label));

  it('the vote event and the zap-poll detail', () => {
    const p = regular([['relay', 'wss://r.example']]);
    expect(voteTemplate(p, ['o1', 'o2'], 5)).toEqual({ kind: 1018, content: '', created_at: 5, tags: [['e', p.event.id, 'wss://r.example'], ['response', 'o1'], ['response', 'o2']] });
    expect(voteTemplate(regular(), ['o1'], 5).tags[0]).toEqual(['e', expect.any(String), '']);
    // A relay tag that fails the relay rules is not written as the hint.
    expect(voteTemplate(regular([['relay', 'wss://127.0.0.1'], ['relay', 'wss://ok.example']]), ['o1'], 5).tags[0]![2]).toBe('wss://ok.example');
    const z = zapPoll([['value_minimum', '21'], ['value_maximum', '21']]);
    expect(zapPollDetail(z, z.options[0]!, a.pk)).toEqual({ note: z.event, optionId: '0', optionLabel: 'Yes', recipient: a.pk, minSats: 21, maxSats: 21, exactSats: 21 });
  });

  it('result figures', () => {
    const p = regular();
    const t = tally(p, { responses: [response(a, p, ['o1']), response(b, p, ['o1']), response(c, p, ['o2'])], receipts: [] }, null, check);
    expect(resultFigure(p, t.options.get('o1')!, t)).toBe('2 votes · 67%');
    expect(resultFigure(p, t.options.get('o2')!, t)).toBe('1 vote · 33%');
  });
});
