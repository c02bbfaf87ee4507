// Event building: notes, comments, articles, quotes, media, emoji, mentions and polls.
import { finalizeEvent, generateSecretKey, getPublicKey, nip19, type NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import { buildComposeEvent, buildRepost, replaceMentionTokens, type ComposeInput } from '../../src/compose/build';
import { emptyPollDraft, type PollDraft } from '../../src/compose/types';
import { DEFAULT_RELAYS } from '../../src/relay';

const userSk = generateSecretKey();
const user = getPublicKey(userSk);
const otherSk = generateSecretKey();
const other = getPublicKey(otherSk);
const third = getPublicKey(generateSecretKey());
const NOW = 1_750_000_000_000;

const note = (sk: Uint8Array, kind: number, tags: string[][] = [], content = 'parent'): NostrEvent =>
  finalizeEvent({ kind, tags, content, created_at: 1_700_000_000 }, sk);

const hints = { writeRelayOf: (pk: string) => (pk === other ? 'wss://other.example' : undefined), userWriteRelays: ['wss://mine.example'] };
const base = (over: Partial<ComposeInput>): ComposeInput => ({ content: 'hello', userPubkey: user, hints, now: NOW, ...over });
const built = (over: Partial<ComposeInput>) => {
  const r = buildComposeEvent(base(over));
  if (!r.ok) throw new Error(`not built: ${r.error}`);
  return r.template;
};
const poll = (over: Partial<PollDraft>): PollDraft => ({ ...emptyPollDraft(user), options: ['Yes', 'No'], ...over });

describe('note, comment and article templates', () => {
  it('refuses blank text without media, and builds media-only notes', () => {
    expect(buildComposeEvent(base({ content: '   ' }))).toEqual({ ok: false, error: 'Please enter some content' });
    const t = built({ content: ' ', media: [{ url: 'https://b.example/abc.png', fallbacks: [] }] });
    expect(t.content).toBe('https://b.example/abc.png');
  });

  it('a reply to a kind-1 note of the user is a comment with root and parent scope on that note', () => {
    const parent = note(userSk, 1);
    const t = built({ replyTo: parent });
    expect(t.kind).toBe(1111);
    const hint = DEFAULT_RELAYS[0];
    expect(t.tags.slice(0, 6)).toEqual([
      ['E', parent.id, hint, user],
      ['K', '1'],
      ['P', user, hint],
      ['e', parent.id, hint, user],
      ['k', '1'],
      ['p', user, hint],
    ]);
  });

  it('a reply to a comment copies its root scope and adds e/k/p for the comment', () => {
    const root = note(userSk, 1);
    const comment = note(otherSk, 1111, [['E', root.id, '', user], ['K', '1'], ['P', user], ['e', root.id, '', user], ['k', '1'], ['p', user]]);
    const t = built({ replyTo: comment });
    expect(t.tags.slice(0, 6)).toEqual([
      ['E', root.id, '', user],
      ['K', '1'],
      ['P', user],
      ['e', comment.id, 'wss://other.example', other],
      ['k', '1111'],
      ['p', other, 'wss://other.example'],
    ]);
  });

  it('an article gets d, title and published_at; hashtags lower-cased once; URLs are not hashtags', () => {
    const t = built({ content: 'Long #Nostr text #nostr https://x.example/#frag', isLongForm: true, title: ' My title ' });
    expect(t.kind).toBe(30023);
    expect(t.tags).toEqual([
      ['t', 'nostr'],
      ['d', String(NOW)],
      ['title', 'My title'],
      ['published_at', String(Math.floor(NOW / 1000))],
    ]);
  });

  it('a quote appends the nevent and tags q and p with the author hint', () => {
    const quoted = note(otherSk, 1);
    const t = built({ content: 'look', quoted });
    expect(t.kind).toBe(1);
    const code = nip19.neventEncode({ id: quoted.id, author: other, relays: ['wss://other.example'] });
    expect(t.content).toBe(`look\n\nnostr:${code}`);
    expect(t.tags).toEqual([['q', quoted.id, 'wss://other.example', other], ['p', other]]);
  });

  it('media become URL lines and imeta tags; only valid custom emoji pass', () => {
    const t = built({
      content: 'pics :ok:',
      media: [
        { url: 'https://b.example/a.png', sha256: 'a'.repeat(64), mime: 'image/png', fallbacks: ['https://c.example/' + 'a'.repeat(64) + '.png'] },
        { url: 'https://b.example/b', fallbacks: [] },
      ],
      emojiTags: [
        ['emoji', 'ok', 'https://e.example/ok.png'],
        ['emoji', 'bad code', 'https://e.example/x.png'],
        ['emoji', 'plain', 'http://e.example/x.png'],
        ['emoji', 'x'.repeat(65), 'https://e.example/x.png'],
      ],
    });
    expect(t.content).toBe('pics :ok:\n\nhttps://b.example/a.png\nhttps://b.example/b');
    expect(t.tags).toEqual([
      ['emoji', 'ok', 'https://e.example/ok.png'],
      ['imeta', 'url https://b.example/a.png', `x ${'a'.repeat(64)}`, 'm image/png', `fallback https://c.example/${'a'.repeat(64)}.png`],
      ['imeta', 'url https://b.example/b'],
    ]);
  });

  it('mentioned people get a p tag once, not when already tagged by the reply', () => {
    const parent = note(otherSk, 1);
    const code = nip19.npubEncode(other);
    const t = built({
      content: 'hi @Bob and @Cy',
      replyTo: parent,
      links: [
        { token: '@Bob', code, pubkey: other },
        { token: '@Cy', code: nip19.npubEncode(third), pubkey: third },
      ],
    });
    expect(t.content).toBe(`hi nostr:${code} and nostr:${nip19.npubEncode(third)}`);
    expect(t.tags.filter((x) => x[0] === 'p')).toEqual([['p', other, 'wss://other.example'], ['p', third]]);
  });
});

describe('mention replacement', () => {
  const link = { token: '@Ann', code: 'npub1ann', pubkey: 'a'.repeat(64) };
  it.each([
    ['@Ann, hi', 'nostr:npub1ann, hi', true],
    ['hey @Ann', 'hey nostr:npub1ann', true],
    ['(@Ann)', '(nostr:npub1ann)', true],
    ['"@Ann"', '"nostr:npub1ann"', true],
    ['@Anna', '@Anna', false],
    ['@Ann2 x', '@Ann2 x', false],
    ['mail@Ann x', 'mail@Ann x', false],
    ['@@Ann x', '@@Ann x', false],
    ['@Ann.\n@Ann!', 'nostr:npub1ann.\nnostr:npub1ann!', true],
  ])('%j → %j', (text, out, mentioned) => {
    const r = replaceMentionTokens(text, [link]);
    expect(r.text).toBe(out);
    expect(r.mentioned).toEqual(mentioned ? [link.pubkey] : []);
  });

  it('a longer token wins over its prefix', () => {
    const r = replaceMentionTokens('@Ann Lee hi', [link, { token: '@Ann Lee', code: 'npub1lee', pubkey: 'b'.repeat(64) }]);
    expect(r.text).toBe('nostr:npub1lee hi');
  });
});

describe('poll templates', () => {
  it('regular: options from 1, polltype, relays without repeats, endsAt with expiration, nothing else', () => {
    const t = built({
      content: 'Best?',
      poll: poll({ choice: 'multiple', options: ['A', ' ', 'B'] }),
      pollEndsAt: 1_800_000_000,
      hints: { ...hints, userWriteRelays: ['wss://nos.lol', 'wss://a.example', 'wss://b.example', 'wss://c.example', 'wss://d.example', 'wss://e.example'] },
    });
    expect(t.kind).toBe(1068);
    expect(t.tags).toEqual([
      ['option', '1', 'A'],
      ['option', '2', 'B'],
      ['polltype', 'multiplechoice'],
      ...['wss://nos.lol', 'wss://a.example', 'wss://b.example', 'wss://c.example', 'wss://d.example'].map((r) => ['relay', r]),
      ...DEFAULT_RELAYS.filter((r) => r !== 'wss://nos.lol').map((r) => ['relay', r]),
      ['endsAt', '1800000000'],
      ['expiration', '1800000000'],
    ]);
  });

  it.each([
    ['fewer than two options', { options: ['only', ''] }, 'q'],
    ['blank question', {}, ' '],
  ])('nothing is built with %s', (_n, over, content) => {
    const r = buildComposeEvent(base({ content, poll: poll(over) }));
    expect(r.ok).toBe(false);
  });

  it('zap: options from 0, min, max raised to min, consensus, gate, recipient, mentions, hashtags, closed_at, alt', () => {
    const t = built({
      content: 'Pick #one @Bob',
      links: [{ token: '@Bob', code: 'npub1bob', pubkey: other }],
      poll: poll({ mode: 'zap', minSats: '100', maxSats: '50', consensus: '60', gate: 'follows' }),
      pollEndsAt: Math.floor(NOW / 1000) + 3600,
    });
    expect(t.kind).toBe(6969);
    expect(t.tags).toEqual([
      ['poll_option', '0', 'Yes'],
      ['poll_option', '1', 'No'],
      ['value_minimum', '100'],
      ['value_maximum', '100'],
      ['consensus_threshold', '60'],
      ['filter', 'follows'],
      ['p', user, 'wss://mine.example'],
      ['p', other],
      ['t', 'one'],
      ['closed_at', String(Math.floor(NOW / 1000) + 3600)],
      ['alt', 'Zap poll: Pick #one nostr:npub1bob'],
    ]);
  });

  it('zap: a past end, zero minimum and out-of-range consensus are left out; no write relay → default relay', () => {
    const t = built({
      poll: poll({ mode: 'zap', minSats: '0', consensus: '101', recipients: [other] }),
      pollEndsAt: Math.floor(NOW / 1000) - 10,
      hints: { ...hints, userWriteRelays: [] },
    });
    expect(t.tags.map((x) => x[0])).toEqual(['poll_option', 'poll_option', 'p', 'alt']);
    expect(t.tags[2]).toEqual(['p', other, DEFAULT_RELAYS[0]]);
  });

  it('a zap poll whose only recipient was removed builds nothing', () => {
    expect(buildComposeEvent(base({ content: 'q', poll: poll({ mode: 'zap', recipients: [] }) })).ok).toBe(false);
  });

  it('a poll with a reply or a quote is built as the comment or quote', () => {
    expect(built({ poll: poll({}), replyTo: note(otherSk, 1) }).kind).toBe(1111);
  });
});

describe('reposts', () => {
  it.each([
    [1, 6, [['e', 'ID', 'wss://other.example'], ['p', other]]],
    [30023, 16, [['e', 'ID', 'wss://other.example'], ['p', other], ['k', '30023']]],
  ])('kind %i → kind %i', (kind, out, tags) => {
    const ev = note(otherSk, kind);
    const t = buildRepost(ev, hints);
    expect(t.kind).toBe(out);
    expect(t.tags).toEqual(tags.map((x) => x.map((v) => (v === 'ID' ? ev.id : v))));
    expect(t.content).toBe(JSON.stringify(ev));
  });

  it('relay falls back to the user write relay, then the first default relay', () => {
    const ev = note(userSk, 1);
    expect(buildRepost(ev, hints).tags[0]![2]).toBe('wss://mine.example');
    expect(buildRepost(ev, { writeRelayOf: () => 'https://not-a-relay', userWriteRelays: [] }).tags[0]![2]).toBe(DEFAULT_RELAYS[0]);
  });
});
