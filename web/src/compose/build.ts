// Building the event a compose action publishes: notes, comments, articles,
// quotes and polls, with hashtags, mentions, custom emoji and media tags.
import { nip19 } from 'nostr-tools';
import { DEFAULT_RELAYS } from '../relay';
import { buildCommentTags, hashtagTags } from '../notes';
import { publishableEmoji } from '../cards';
import type { EventTemplate, MentionLink, NostrEvent, PollDraft, UploadedMedia } from './types';

export const EMPTY_CONTENT = 'Please enter some content';

/** The relay lookups the builder needs; answers may be anything and are checked here. */
export interface RelayHints {
  /** The first known write relay of a person. */
  writeRelayOf(pubkey: string): string | undefined;
  /** The user's write relays, in order. */
  userWriteRelays: readonly string[];
}

export interface ComposeInput {
  content: string;
  title?: string;
  isLongForm?: boolean;
  media?: readonly UploadedMedia[];
  emojiTags?: readonly string[][];
  links?: readonly MentionLink[];
  replyTo?: NostrEvent | null;
  quoted?: NostrEvent | null;
  poll?: PollDraft | null;
  /** The poll's end in Unix seconds (from the local date and time), when given. */
  pollEndsAt?: number | null;
  userPubkey: string;
  hints: RelayHints;
  /** Milliseconds. */
  now: number;
}

export type BuildResult = { ok: true; template: EventTemplate } | { ok: false; error: string | null };

const wsUrl = (v: unknown): string => (typeof v === 'string' && /^wss?:\/\/\S+$/i.test(v) ? v : '');

/** A person's relay hint: their first known write relay, else the first default relay. */
export function authorHint(hints: RelayHints, pubkey: string): string {
  return wsUrl(hints.writeRelayOf(pubkey)) || (DEFAULT_RELAYS[0] ?? '');
}

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * Replaces every mention token still in the text by "nostr:" and its code, where the token
 * stands at the start or after a character that is neither a word character nor "@", and is
 * followed by white space, the end or a closing punctuation mark.
 */
export function replaceMentionTokens(
  text: string,
  links: readonly MentionLink[],
): { text: string; mentioned: string[] } {
  let out = text;
  const mentioned: string[] = [];
  // Longer tokens first, so "@Ann Lee" is not eaten by "@Ann".
  const ordered = [...links].sort((a, b) => b.token.length - a.token.length);
  for (const link of ordered) {
    const re = new RegExp(`(^|[^\\w@])${escapeRe(link.token)}(?=\\s|$|[.,!?;:)\\]}"'])`, 'g');
    let hit = false;
    out = out.replace(re, (_m, lead: string) => {
      hit = true;
      return `${lead}nostr:${link.code}`;
    });
    if (hit && !mentioned.includes(link.pubkey)) mentioned.push(link.pubkey);
  }
  return { text: out, mentioned };
}

/** The picker's custom-emoji tags that may be published. */
export function validEmojiTags(tags: readonly string[][]): string[][] {
  return tags
    .filter((t) => t[0] === 'emoji' && publishableEmoji(t[1] ?? '', t[2] ?? ''))
    .map((t) => ['emoji', t[1]!, t[2]!]);
}

/** One "imeta" tag per uploaded file. */
export function imetaTags(media: readonly UploadedMedia[]): string[][] {
  return media.map((m) => {
    const tag = ['imeta', `url ${m.url}`];
    if (m.sha256) tag.push(`x ${m.sha256}`);
    if (m.mime) tag.push(`m ${m.mime}`);
    for (const f of m.fallbacks) tag.push(`fallback ${f}`);
    return tag;
  });
}

const intOf = (s: string): number => {
  const t = s.trim();
  return /^\d+$/.test(t) ? Number.parseInt(t, 10) : 0;
};

/** The relays a regular poll names: the first 5 write relays of the user, then the defaults. */
function pollRelays(hints: RelayHints): string[] {
  const out: string[] = [];
  for (const r of [...hints.userWriteRelays.filter((r) => wsUrl(r)).slice(0, 5), ...DEFAULT_RELAYS]) {
    if (!out.includes(r)) out.push(r);
  }
  return out;
}

function buildPoll(input: ComposeInput, poll: PollDraft, text: string, mentioned: string[]): BuildResult {
  const options = poll.options.map((o) => o.trim()).filter((o) => o.length > 0);
  if (!text || options.length < 2) return { ok: false, error: null };
  const endsAt = input.pollEndsAt && input.pollEndsAt > 0 ? Math.floor(input.pollEndsAt) : null;
  if (poll.mode === 'regular') {
    const tags: string[][] = options.map((label, i) => ['option', String(i + 1), label]);
    tags.push(['polltype', poll.choice === 'multiple' ? 'multiplechoice' : 'singlechoice']);
    for (const r of pollRelays(input.hints)) tags.push(['relay', r]);
    if (endsAt) tags.push(['endsAt', String(endsAt)], ['expiration', String(endsAt)]);
    return { ok: true, template: { kind: 1068, content: text, tags } };
  }
  // The editor starts with the user as the recipient; a list emptied by the user builds nothing.
  const recipients = [...new Set(poll.recipients)];
  if (recipients.length === 0) return { ok: false, error: null };
  const tags: string[][] = options.map((label, i) => ['poll_option', String(i), label]);
  const min = intOf(poll.minSats);
  const max = intOf(poll.maxSats);
  if (min > 0) tags.push(['value_minimum', String(min)]);
  if (max > 0) tags.push(['value_maximum', String(Math.max(max, min))]);
  const consensus = intOf(poll.consensus);
  if (consensus >= 1 && consensus <= 100) tags.push(['consensus_threshold', String(consensus)]);
  if (poll.gate !== 'anyone') tags.push(['filter', poll.gate]);
  const relay = wsUrl(input.hints.userWriteRelays[0]) || (DEFAULT_RELAYS[0] ?? '');
  for (const r of recipients) tags.push(relay ? ['p', r, relay] : ['p', r]);
  for (const k of mentioned) if (!recipients.includes(k)) tags.push(['p', k]);
  tags.push(...hashtagTags(text));
  if (endsAt && endsAt * 1000 > input.now) tags.push(['closed_at', String(endsAt)]);
  tags.push(['alt', `Zap poll: ${[...text].slice(0, 120).join('')}`]);
  return { ok: true, template: { kind: 6969, content: text, tags } };
}

/** Builds the event of a compose action, or says why nothing was built. */
export function buildComposeEvent(input: ComposeInput): BuildResult {
  const media = input.media ?? [];
  const raw = input.content.trim();
  if (!raw && media.length === 0) return { ok: false, error: EMPTY_CONTENT };
  const { text, mentioned } = replaceMentionTokens(raw, input.links ?? []);

  if (input.poll && !input.replyTo && !input.quoted) return buildPoll(input, input.poll, text, mentioned);

  let content = text;
  if (media.length) content = `${content}\n\n${media.map((m) => m.url).join('\n')}`.replace(/^\n\n/, '');
  const tags: string[][] = [];

  if (input.quoted) {
    const q = input.quoted;
    const relay = authorHint(input.hints, q.pubkey);
    const code = nip19.neventEncode({ id: q.id, author: q.pubkey, relays: relay ? [relay] : [] });
    content = `${content}\n\nnostr:${code}`;
    tags.push(['q', q.id, relay, q.pubkey], ['p', q.pubkey]);
  }
  let kind = 1;
  if (input.replyTo) {
    tags.push(...buildCommentTags(input.replyTo, (pk) => authorHint(input.hints, pk)));
    kind = 1111;
  }
  tags.push(...hashtagTags(content));
  const tagged = new Set(tags.filter((t) => t[0] === 'p').map((t) => t[1]));
  for (const k of mentioned) {
    if (tagged.has(k)) continue;
    tagged.add(k);
    tags.push(['p', k]);
  }
  if (input.isLongForm && !input.replyTo && !input.quoted) {
    kind = 30023;
    tags.push(['d', String(input.now)]);
    const title = input.title?.trim();
    if (title) tags.push(['title', title]);
    tags.push(['published_at', String(Math.floor(input.now / 1000))]);
  }
  tags.push(...validEmojiTags(input.emojiTags ?? []));
  tags.push(...imetaTags(media));
  return { ok: true, template: { kind, content, tags } };
}

/** The repost of an event: kind 6 for a kind-1 note, else kind 16 with its kind. */
export function buildRepost(event: NostrEvent, hints: RelayHints): EventTemplate {
  const relay =
    wsUrl(hints.writeRelayOf(event.pubkey)) || wsUrl(hints.userWriteRelays[0]) || (DEFAULT_RELAYS[0] ?? '');
  const tags = [
    ['e', event.id, relay],
    ['p', event.pubkey],
  ];
  if (event.kind !== 1) tags.push(['k', String(event.kind)]);
  return { kind: event.kind === 1 ? 6 : 16, content: JSON.stringify(event), tags };
}
