// Notification items as tables: type and target per kind and tags, unread
// counts, the zap sender and amount, paging with a cursor per filter, the
// list merge, the tab views and their texts.
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  FIRST_CURSORS,
  PAGE_LIMIT,
  collapsedTitle,
  countNotifications,
  countReplies,
  dealItems,
  itemLabel,
  listRetryDelay,
  mergeItems,
  missingTargets,
  nextPage,
  nextRelayCursor,
  reactionsByTarget,
  subjectId,
  notificationBarStats,
  notificationTarget,
  notificationType,
  notificationsView,
  pageFilters,
  placeholderCount,
  readHiddenTypes,
  repliesView,
  repostQuote,
  showingLine,
  targetRetryDelay,
  toItem,
  zapLabel,
  type NotificationItem,
  type RelayAnswer,
} from '../../src/notifications/model';
import { reactionGlyph } from '../../src/cards';
import { makeInvoice } from '../rig/bolt11';

const K = (c: string) => c.repeat(64);
const ID = (c: string) => c.repeat(32);
const user = K('a');

let serial = 0;
/** An unsigned stand-in event: enough for the pure rules. */
function ev(kind: number, tags: string[][] = [], over: Partial<NostrEvent> = {}): NostrEvent {
  serial++;
  return { id: serial.toString(16).padStart(64, '0'), pubkey: K('b'), created_at: 1_000 + serial, kind, tags, content: '', sig: '', ...over };
}

describe('type per kind and tags', () => {
  it.each([
    ['kind 1 with an "e" tag', 1, [['e', ID('01')]], 'reply'],
    ['kind 1 without an "e" tag', 1, [['p', user]], 'mention'],
    ['kind 1 quoting with "q" only', 1, [['q', ID('01')]], 'mention'],
    ['kind 1111 without any "e"', 1111, [['P', user]], 'reply'],
    ['kind 6', 6, [['e', ID('01')]], 'repost'],
    ['kind 16', 16, [], 'repost'],
    ['kind 7', 7, [], 'reaction'],
    ['kind 9735', 9735, [], 'zap'],
    ['any other kind', 30023, [['e', ID('01')]], 'mention'],
  ])('%s → %s', (_n, kind, tags, type) => {
    expect(notificationType(ev(kind, tags))).toBe(type);
  });
});

describe('target per kind and tags', () => {
  const hint = 'wss://hint.example';
  it.each([
    ['zap: first "e", first "p"', 9735, [['p', K('c')], ['e', ID('01'), hint], ['e', ID('02')], ['p', K('d')]],
      { targetEventId: ID('01'), targetRelayHint: hint, targetAuthorPubkey: K('c'), targetCandidateAuthors: [K('d')] }],
    ['1111: first "e" with a key in its fifth entry', 1111, [['E', ID('09')], ['e', ID('01'), '', 'reply', K('e')], ['p', K('c')]],
      { targetEventId: ID('01'), targetAuthorPubkey: K('e'), targetCandidateAuthors: [K('c')] }],
    ['1111: fifth entry not a key → first "p"', 1111, [['e', ID('01'), hint, '', 'nope'], ['p', K('c')]],
      { targetEventId: ID('01'), targetRelayHint: hint, targetAuthorPubkey: K('c'), targetCandidateAuthors: [] }],
    ['1111: no "e" → "a"', 1111, [['a', `30023:${K('c')}:x`, hint], ['i', 'https://x.example'], ['p', K('c')]],
      { targetAddress: `30023:${K('c')}:x`, targetRelayHint: hint, targetAuthorPubkey: K('c'), targetCandidateAuthors: [] }],
    ['1111: only "i"', 1111, [['i', 'isbn:123']],
      { targetAddress: 'isbn:123', targetCandidateAuthors: [] }],
    ['1: "reply" marker wins over "root"', 1, [['e', ID('01'), '', 'root'], ['e', ID('02'), '', 'reply'], ['e', ID('03')]],
      { targetEventId: ID('02'), targetCandidateAuthors: [] }],
    ['1: "root" when no "reply"', 1, [['e', ID('03')], ['e', ID('01'), '', 'root'], ['p', K('c')], ['p', K('d')]],
      { targetEventId: ID('01'), targetAuthorPubkey: K('c'), targetCandidateAuthors: [K('d')] }],
    ['1: unmarked → last "e"', 1, [['e', ID('01')], ['e', ID('02')]], { targetEventId: ID('02'), targetCandidateAuthors: [] }],
    ['6: last "e"', 6, [['e', ID('01')], ['e', ID('02')]], { targetEventId: ID('02'), targetCandidateAuthors: [] }],
    ['7: last "e", invalid "p" keys skipped', 7, [['e', ID('01')], ['e', ID('02')], ['p', 'short'], ['p', K('c')]],
      { targetEventId: ID('02'), targetAuthorPubkey: K('c'), targetCandidateAuthors: [] }],
    ['7 without "e"', 7, [['p', K('c')]], { targetCandidateAuthors: [] }],
    ['1 without "e" (a mention)', 1, [['p', user]], { targetCandidateAuthors: [] }],
    ['other kinds have no target', 30023, [['e', ID('01')]], { targetCandidateAuthors: [] }],
  ])('%s', (_n, kind, tags, target) => {
    expect(notificationTarget(ev(kind, tags))).toEqual(target);
  });
});

describe('unread counts', () => {
  const muted = new Set([K('m')]);
  const requestBy = (pk: string) => JSON.stringify({ kind: 9734, id: ID('77'), pubkey: pk, sig: 'x', created_at: 1, tags: [], content: '' });
  const reply = ev(1, [['e', ID('01')]]);
  const cases: Array<[string, NostrEvent[], number, number]> = [
    ['a reply counts in both', [reply], 1, 1],
    ['the same event twice counts once', [reply, reply], 1, 1],
    ['a mention (kind 1 without "e") is not a reply', [ev(1, [['p', user]])], 1, 0],
    ['a comment (1111) is a reply', [ev(1111, [['P', user]])], 1, 1],
    ['own events count nowhere', [ev(1, [['e', ID('01')]], { pubkey: user })], 0, 0],
    ['muted authors count nowhere', [ev(1, [['e', ID('01')]], { pubkey: K('m') })], 0, 0],
    ['a zap whose request author is muted', [ev(9735, [['description', requestBy(K('m'))]])], 0, 0],
    ['a zap from someone else', [ev(9735, [['description', requestBy(K('c'))]])], 1, 0],
    ['a reaction is no reply', [ev(7, [['e', ID('01')]])], 1, 0],
  ];
  it.each(cases)('%s', (_n, events, notifications, replies) => {
    expect(countNotifications(events, user, muted)).toBe(notifications);
    expect(countReplies(events, user, muted)).toBe(replies);
  });
});

describe('reaction display', () => {
  it.each([
    ['+', [], { type: 'emoji', text: '❤️' }],
    ['', [], { type: 'emoji', text: '❤️' }],
    ['-', [], { type: 'emoji', text: '👎' }],
    ['🤙', [], { type: 'emoji', text: '🤙' }],
    [':party:', [['emoji', 'party', 'https://img.example/p.png']], { type: 'custom', shortcode: 'party', url: 'https://img.example/p.png' }],
    [':party:', [], { type: 'muted', text: ':party:' }],
    [':party:', [['emoji', 'party', 'javascript:alert(1)']], { type: 'muted', text: ':party:' }],
  ])('%j', (content, tags, glyph) => {
    expect(reactionGlyph({ content, tags })).toEqual(glyph);
  });
});

describe('zap sender and amount', () => {
  const service = generateSecretKey();
  const servicePk = getPublicKey(service);
  const zapper = generateSecretKey();
  const zapperPk = getPublicKey(zapper);
  const target = ID('0e');
  function receipt(signer: Uint8Array, sats = 21, comment = '  thanks!  '): NostrEvent {
    const request = finalizeEvent({ kind: 9734, created_at: 100, content: comment, tags: [['p', user], ['e', target], ['amount', String(sats * 1000)]] }, zapper);
    return finalizeEvent(
      { kind: 9735, created_at: 200, content: '', tags: [['p', user], ['e', target], ['bolt11', makeInvoice(sats * 1000).invoice], ['description', JSON.stringify(request)]] },
      signer,
    );
  }
  const ctx = (signer: string | null | undefined) => ({ anon: { pubkeys: [], eventIds: [] }, signerOf: () => signer });
  const forger = generateSecretKey();
  it.each([
    ['a receipt of the zap service', receipt(service, 2100), servicePk, { sender: zapperPk, sats: 2100, comment: 'thanks!', label: 'zapped 2,100 sats' }],
    ['a receipt signed by another key', receipt(forger, 5000), servicePk, { sender: getPublicKey(forger), sats: null, comment: undefined, label: 'zapped' }],
    ['a recipient without a zap service', receipt(service), null, { sender: servicePk, sats: null, comment: undefined, label: 'zapped' }],
    ['while the zap service is unknown', receipt(service), undefined, { sender: servicePk, sats: null, comment: undefined, label: 'zapped' }],
  ])('%s', (_n, r, signer, want) => {
    const item = toItem(r, ctx(signer));
    expect({ sender: item.senderPubkey, sats: item.zapSats, comment: item.zapComment, label: itemLabel(item, 'en-US') }).toEqual(want);
    expect(item.targetEventId).toBe(target);
  });
  it('labels', () => {
    expect([zapLabel(1, 'en-US'), zapLabel(0), zapLabel(null), zapLabel(1234567, 'en-US')]).toEqual(['zapped 1 sats', 'zapped', 'zapped', 'zapped 1,234,567 sats']);
  });
});

describe('anonymous items', () => {
  const anonKey = K('f');
  it.each([
    ['a reply to an anonymous note', ev(1, [['e', ID('aa'), '', 'reply']]), true],
    ['a reaction to a note of an anonymous identity', ev(7, [['e', ID('01')], ['p', anonKey]]), true],
    ['a reaction to the user', ev(7, [['e', ID('01')], ['p', user]]), false],
  ])('%s', (_n, e, anonymous) => {
    expect(toItem(e, { anon: { pubkeys: [anonKey], eventIds: [ID('aa')] }, signerOf: () => null }).anonymous).toBe(anonymous);
  });
});

describe('paging keeps a cursor per filter and relay', () => {
  const at = (t: number, kind = 7, pubkey = K('b')) => ev(kind, [['p', user]], { created_at: t, pubkey });
  const answer = (url: string, events: NostrEvent[], over: Partial<RelayAnswer> = {}): RelayAnswer => ({ url, events, answered: true, ended: true, limit: PAGE_LIMIT, ...over });
  it('a dense relay pages on from its own oldest event, whatever a sparse one sent', () => {
    const dense = Array.from({ length: PAGE_LIMIT }, (_, i) => at(1_000 - i));
    const sparse = [at(995), at(100)];
    const page = nextPage([[answer('wss://dense', dense), answer('wss://sparse', sparse)], [answer('wss://dense', [])]], FIRST_CURSORS, user);
    expect(page.cursors).toEqual([
      { relays: { 'wss://dense': { until: 901, more: true }, 'wss://sparse': { until: 100, more: false } } },
      { relays: { 'wss://dense': { more: false } } },
    ]);
    expect(page.hasMore).toBe(true);
    expect(page.events).toHaveLength(102);
    // The next page: the dense relay from the second it ended in (sent again, once in the list).
    const second = nextPage([[answer('wss://dense', [dense[99]!, at(850)])], []], page.cursors, user);
    expect(second.cursors[0]!.relays['wss://dense']).toEqual({ until: 850, more: false });
    expect(second.hasMore).toBe(false);
  });
  it.each([
    ['silence keeps the cursor and may have more', { answered: false, ended: false }, [], { until: 500, more: true }],
    ['a close without the end keeps the cursor', { ended: false }, [], { until: 500, more: true }],
    ['empty with the end: done', {}, [], { until: 500, more: false }],
    ['a full answer inside one second goes on below it', {}, Array.from({ length: PAGE_LIMIT }, () => at(500)), { until: 499, more: true }],
    ['events without the end may have more', { ended: false }, [at(450)], { until: 450, more: true }],
  ] as const)('%s', (_n, over, events, want) => {
    expect(nextRelayCursor({ until: 500, more: true }, answer('wss://r', [...events], over))).toEqual(want);
  });
  it('a relay that never answered keeps the list open; own events are dropped; one event from two relays once', () => {
    const same = at(5, 1111);
    const page = nextPage([[answer('wss://a', [same, at(6, 7, user)]), answer('wss://b', [same]), answer('wss://c', [], { answered: false, ended: false })], []], FIRST_CURSORS, user);
    expect(page.events).toEqual([same]);
    expect(page.hasMore).toBe(true);
    expect(page.cursors[0]!.relays['wss://c']).toEqual({ more: true });
  });
  it('first page filters have no until', () => {
    expect(pageFilters([user, K('f')], [undefined, undefined])).toEqual([
      { kinds: [1, 6, 7, 1111, 16, 9735], '#p': [user, K('f')], limit: 100 },
      { kinds: [1111], '#P': [user, K('f')], limit: 100 },
    ]);
  });
});

const item = (type: NotificationItem['type'], over: Partial<NotificationItem> = {}, e: Partial<NostrEvent> = {}): NotificationItem => ({
  event: ev(1, [], e),
  type,
  anonymous: false,
  targetCandidateAuthors: [],
  ...over,
});

describe('the list', () => {
  it('two zaps with the same id from two pages appear once; muted senders go; newest first', () => {
    const zap = item('zap', { senderPubkey: K('c') }, { created_at: 50 });
    const mutedZap = item('zap', { senderPubkey: K('m') }, { created_at: 60 });
    const mutedAuthor = item('reply', {}, { pubkey: K('m'), created_at: 70 });
    const newer = item('reaction', {}, { created_at: 80 });
    const list = mergeItems([[zap, mutedZap], [zap, mutedAuthor, newer]], { muted: new Set([K('m')]) });
    expect(list.map((i) => i.event.id)).toEqual([newer.event.id, zap.event.id]);
  });
  it('targets to prefetch: unknown, valid, once; replies only on the Replies tab', () => {
    const items = [
      item('reaction', { targetEventId: ID('01') }),
      item('reaction', { targetEventId: ID('01') }),
      item('reply', { targetEventId: ID('02') }),
      item('zap', { targetEventId: 'bad' }),
      item('repost', { targetEventId: ID('03') }),
    ];
    expect(missingTargets(items, (id) => id === ID('03'))).toEqual([ID('01'), ID('02')]);
    expect(missingTargets(items, () => false, true)).toEqual([ID('02')]);
  });
  it('the reaction summary: reactions by the note they react to; a card acts on its note or its target', () => {
    const r1 = item('reaction', { targetEventId: ID('01') });
    const r2 = item('reaction', { targetEventId: ID('01') });
    const zap = item('zap', { targetEventId: ID('01') });
    const reply = item('reply', { targetEventId: ID('02') });
    expect([...reactionsByTarget([r1, r2, zap, reply])]).toEqual([[ID('01'), [r1.event, r2.event]]]);
    expect([subjectId(reply), subjectId(zap), subjectId(item('mention')), subjectId(item('reaction'))]).toEqual([reply.event.id, ID('01'), expect.any(String), null]);
  });
  it('retry delays', () => {
    expect([0, 1, 2, 3, 4].map(listRetryDelay)).toEqual([2_000, 4_000, 8_000, 10_000, 10_000]);
    expect([0, 1, 2, 3].map(targetRetryDelay)).toEqual([2_000, 5_000, 15_000, 15_000]);
  });
});

describe('the Notifications tab', () => {
  const reply = item('reply');
  const reaction = item('reaction');
  const zap = item('zap');
  const mention = item('mention');
  const all = [reply, reaction, zap, mention];
  const none = { isDismissed: () => false, isBlank: () => false };
  it.each([
    ['nothing hidden', [], none, { shown: 4, blanks: 0, dismissed: 0, bar: { total: 4, visible: 4, dismissed: 0, filtered: 0, blanks: 0 } }],
    ['zaps hidden', ['zap'], none, { shown: 3, blanks: 0, dismissed: 0, bar: { total: 4, visible: 3, dismissed: 0, filtered: 1, blanks: 0 } }],
    ['a reply dismissed on a board stays', [], { ...none, isDismissed: (id: string) => id === reply.event.id }, { shown: 4, blanks: 0, dismissed: 0, bar: { total: 4, visible: 4, dismissed: 0, filtered: 0, blanks: 0 } }],
    ['a dismissed reaction goes', [], { ...none, isDismissed: (id: string) => id === reaction.event.id }, { shown: 3, blanks: 0, dismissed: 1, bar: { total: 4, visible: 3, dismissed: 1, filtered: 0, blanks: 0 } }],
    ['a reaction dismissed now stays as a placeholder', [], { ...none, isBlank: (id: string) => id === reaction.event.id }, { shown: 4, blanks: 1, dismissed: 1, bar: { total: 4, visible: 3, dismissed: 1, filtered: 0, blanks: 1 } }],
  ] as const)('%s', (_n, hidden, d, want) => {
    const v = notificationsView(all, hidden as never, d);
    expect({ shown: v.shown.length, blanks: v.blanks, dismissed: v.dismissed, bar: notificationBarStats(v) }).toEqual(want);
    expect(v.counts).toEqual({ reaction: 1, reply: 1, mention: 1, repost: 0, zap: 1 });
  });
  it('every type hidden shows nothing', () => {
    expect(notificationsView(all, ['reaction', 'reply', 'mention', 'repost', 'zap'], none).shown).toEqual([]);
  });
  it('the Replies tab: replies only, minus the ones dismissed there', () => {
    const other = item('reply');
    expect(repliesView([reply, reaction, other], new Set([other.event.id]))).toEqual({ shown: [reply], total: 2, dismissed: 1 });
  });
  it('hidden types read from storage keep the filter order and drop unknowns', () => {
    expect(readHiddenTypes(['zap', 'nope', 'reaction', 3])).toEqual(['reaction', 'zap']);
    expect(readHiddenTypes('zap')).toEqual([]);
  });
});

describe('texts', () => {
  it.each([
    [collapsedTitle(12, 0), 'Notifications (12)'],
    [collapsedTitle(12, 1), 'Notifications (12) · 1 type hidden'],
    [collapsedTitle(0, 3), 'Notifications (0) · 3 types hidden'],
    [showingLine(5, 5, 0), '5 showing'],
    [showingLine(3, 5, 0), '3 showing (5 loaded)'],
    [showingLine(3, 5, 2), '3 showing (5 loaded) · 2 dismissed'],
    [String(placeholderCount(1)), '2'],
    [String(placeholderCount(3)), '6'],
    [String(placeholderCount(9)), '6'],
    [String(repostQuote('{"id":"x"}')), 'null'],
    [String(repostQuote('  look at this ')), 'look at this'],
    [String(repostQuote('')), 'null'],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });
  it('columns are dealt round robin', () => {
    expect(dealItems([1, 2, 3, 4, 5, 6, 7, 8, 9], 4)).toEqual([[1, 5, 9], [2, 6], [3, 7], [4, 8]]);
  });
});
