// Note classification and thread helpers, and the feed-note conversion: pure
// functions over NIP-01 events (no storage, no network). This file is the
// root of its own script; the page's feed fetch (feedClient.ts) stays in the entry.
import type { NostrEvent } from 'nostr-tools';
import { verifyEvent } from 'nostr-tools/pure';

export type { NostrEvent };

// ---------------------------------------------------------------------------
// Event vocabulary

const HEX64 = /^[0-9a-f]{64}$/;
const RELAY_URL = /^wss?:\/\/\S+$/i;

/** 64 lower-case hexadecimal digits. */
export function isHexId(value: unknown): value is string {
  return typeof value === 'string' && HEX64.test(value);
}

/** "ws://" or "wss://" (either case) followed by non-blank characters. */
export function isRelayUrl(value: unknown): value is string {
  return typeof value === 'string' && RELAY_URL.test(value);
}

export function isReplaceableKind(kind: number): boolean {
  return kind === 0 || kind === 3 || (kind >= 10000 && kind < 20000);
}

export function isAddressableKind(kind: number): boolean {
  return kind >= 30000 && kind < 40000;
}

export function isRepostKind(kind: number): boolean {
  return kind === 6 || kind === 16;
}

/** The value of the first tag named `name`, or undefined. */
export function firstTagValue(event: NostrEvent, name: string): string | undefined {
  for (const tag of event.tags) if (tag[0] === name && typeof tag[1] === 'string') return tag[1];
  return undefined;
}

/** The first "e" tag whose id is hex. */
export function firstHexETag(event: NostrEvent): string | null {
  for (const tag of event.tags) if (tag[0] === 'e' && isHexId(tag[1])) return tag[1];
  return null;
}

/** Address key: "kind:author:d" for addressable, "kind:author" for replaceable kinds. */
export function addressKey(event: NostrEvent): string | null {
  if (isAddressableKind(event.kind)) return `${event.kind}:${event.pubkey}:${firstTagValue(event, 'd') ?? ''}`;
  if (isReplaceableKind(event.kind)) return `${event.kind}:${event.pubkey}`;
  return null;
}

/** A text that reads as one event object (shape only, no signature check). */
export function parseEventText(text: string): NostrEvent | null {
  if (!text.startsWith('{')) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return isEventShape(value) ? value : null;
}

export function isEventShape(value: unknown): value is NostrEvent {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.id === 'string' &&
    typeof v.pubkey === 'string' &&
    typeof v.sig === 'string' &&
    typeof v.content === 'string' &&
    typeof v.kind === 'number' &&
    typeof v.created_at === 'number' &&
    Array.isArray(v.tags) &&
    v.tags.every((t) => Array.isArray(t))
  );
}

// Parsed and verified once per repost object: the content of a repost comes
// from whoever wrote the repost, so its event counts only with a valid signature.
const embedded = new WeakMap<NostrEvent, NostrEvent | null>();

/** The event embedded in a repost's content, only when it reads and its signature verifies. */
export function embeddedEvent(repost: NostrEvent): NostrEvent | null {
  const known = embedded.get(repost);
  if (known !== undefined) return known;
  const inner = parseEventText(repost.content);
  let result: NostrEvent | null = null;
  if (inner) {
    try {
      result = verifyEvent(inner) ? inner : null;
    } catch {
      result = null;
    }
  }
  embedded.set(repost, result);
  return result;
}

/**
 * The stand-in for a reposted event built from the repost's tags (used when
 * replying to or commenting on a repost), or null when the tags do not suffice.
 */
export function repostStub(repost: NostrEvent): NostrEvent | null {
  const id = firstHexETag(repost);
  const a = firstTagValue(repost, 'a');
  if (id === null && !a) return null;
  let pubkey: string | null = null;
  for (const tag of repost.tags) {
    if (tag[0] === 'p' && isHexId(tag[1])) {
      pubkey = tag[1];
      break;
    }
  }
  if (pubkey === null) return null;
  const k = firstTagValue(repost, 'k');
  let kind: number | null = null;
  if (k !== undefined && /^\d+$/.test(k)) kind = Number(k);
  else if (repost.kind === 6) kind = 1;
  if (kind === null) return null;
  const tags: string[][] = [];
  if (a) {
    const parts = a.split(':');
    tags.push(['d', parts.slice(2).join(':')]);
  }
  return { id: id ?? '', pubkey, kind, tags, content: '', sig: '', created_at: 0 };
}

/** Accepts every event (the feed's default filter). */
export const acceptAnyEvent = (_event: NostrEvent): boolean => true;

/**
 * Follows a repost's JSON content inward (at most `depth` events), each event
 * accepted by `accept`, to the first event that is not a repost.
 */
export function unwrapRepost(
  json: string,
  accept: (event: NostrEvent) => boolean,
  depth = 3,
): NostrEvent | null {
  let text = json;
  for (let i = 0; i < depth; i++) {
    const event = parseEventText(text);
    if (!event || !accept(event)) return null;
    if (!isRepostKind(event.kind)) return event;
    text = event.content;
  }
  return null;
}

// ---------------------------------------------------------------------------
// Replies, quotes, comments and thread references

export interface ReplyClass {
  isReply: boolean;
  isQuote: boolean;
  isOriginal: boolean;
  parentEventId: string | null;
  rootEventId: string | null;
  quotedEventId: string | null;
}

export interface ThreadRefs {
  root: string | null;
  reply: string | null;
  hints: string[];
}

/** Answers a relay hint for a public key (any text; only relay URLs are used). */
export type HintLookup = (pubkey: string) => string | undefined | null;

type Tag = string[];

const eTags = (e: NostrEvent): Tag[] => e.tags.filter((t) => t[0] === 'e' && typeof t[1] === 'string');
const marker = (t: Tag): string => t[3] ?? '';
const isUnmarked = (t: Tag): boolean => marker(t) === '';
const hexOrNull = (v: string | undefined): string | null => (isHexId(v) ? v : null);
const relayOrEmpty = (v: unknown): string => (isRelayUrl(v) ? v : '');

interface Markers {
  all: Tag[];
  root: Tag | undefined;
  reply: Tag | undefined;
  nonMention: Tag[];
}

function markers(e: NostrEvent): Markers {
  const all = eTags(e);
  return {
    all,
    root: all.find((t) => marker(t) === 'root'),
    reply: all.find((t) => marker(t) === 'reply'),
    nonMention: all.filter((t) => marker(t) !== 'mention'),
  };
}

// What is worked out once per note object: one record per note, so a note
// seen for the first time costs one map entry, not one per answer.
interface NoteMemo {
  reply?: ReplyClass;
  hashtags?: ReadonlySet<string>;
  categories?: ReadonlySet<NoteCategory>;
}
// Kept on the note object itself under a symbol, not enumerable (a copy made
// by spreading does not take it along): a weak map of thousands of entries
// costs much more to fill and to collect. A note that cannot take the
// property (frozen) uses the map.
const MEMO = Symbol('note memo');
type WithMemo = NostrEvent & { [MEMO]?: NoteMemo };
const frozenMemos = new WeakMap<NostrEvent, NoteMemo>();

function heldMemo(e: NostrEvent): NoteMemo | undefined {
  const m = (e as WithMemo)[MEMO];
  if (m || Object.isExtensible(e)) return m;
  return frozenMemos.get(e);
}

function memoOf(e: NostrEvent): NoteMemo {
  let m = heldMemo(e);
  if (m) return m;
  m = {};
  if (Object.isExtensible(e)) Object.defineProperty(e, MEMO, { value: m });
  else frozenMemos.set(e, m);
  return m;
}

/** `classifyReply`, worked out once per note object. */
export function replyClassOf(event: NostrEvent): ReplyClass {
  const m = memoOf(event);
  return (m.reply ??= classifyReply(event));
}

export function classifyReply(event: NostrEvent): ReplyClass {
  if (event.kind === 1111) {
    const parent = firstHexETag(event);
    const upper = event.tags.find((t) => t[0] === 'E' && isHexId(t[1]));
    return {
      isReply: true,
      isQuote: false,
      isOriginal: false,
      parentEventId: parent,
      rootEventId: upper?.[1] ?? parent,
      quotedEventId: null,
    };
  }
  const m = markers(event);
  const q = event.tags.find((t) => t[0] === 'q');
  const hasQ = q !== undefined;
  const markedThread = m.all.some((t) => marker(t) === 'reply' || marker(t) === 'root');
  const unmarked = m.all.some(isUnmarked);
  const isReply = markedThread || (unmarked && !hasQ);
  const isOriginal = !markedThread && !unmarked && !hasQ;

  let parent: string | null;
  if (m.reply) parent = hexOrNull(m.reply[1]);
  else if (m.root) parent = hexOrNull(m.root[1]);
  else if (m.nonMention.length > 0) parent = hexOrNull(m.nonMention[m.nonMention.length - 1]![1]);
  else parent = null;
  const root = (m.root && hexOrNull(m.root[1])) ?? hexOrNull(m.nonMention[0]?.[1]);

  return {
    isReply,
    isQuote: hasQ,
    isOriginal,
    parentEventId: isReply ? parent : null,
    rootEventId: isReply ? root : null,
    quotedEventId: hexOrNull(q?.[1]),
  };
}

/** The id a repost (kind 6 or 16) points to. */
export function repostTargetId(event: NostrEvent): string | null {
  return isRepostKind(event.kind) ? firstHexETag(event) : null;
}

/** The id of a repost's inner event: the verified embedded event's, else the first hex "e" tag's. */
export function repostInnerId(repost: NostrEvent): string | null {
  const inner = embeddedEvent(repost);
  if (inner && isHexId(inner.id)) return inner.id;
  return firstHexETag(repost);
}

export function threadRefs(event: NostrEvent): ThreadRefs {
  const hintsOf = (names: string[]): string[] => {
    const out: string[] = [];
    for (const t of event.tags) {
      const h = t[2];
      if (names.includes(t[0] ?? '') && typeof h === 'string' && h.startsWith('wss://') && !out.includes(h)) {
        out.push(h);
      }
    }
    return out;
  };
  if (event.kind === 1111) {
    const reply = firstHexETag(event);
    const upper = event.tags.find((t) => t[0] === 'E' && isHexId(t[1]));
    return { root: upper?.[1] ?? reply, reply, hints: hintsOf(['E', 'e']) };
  }
  const hints = hintsOf(['e']);
  const m = markers(event);
  if (m.root || m.reply) {
    const root = hexOrNull(m.root?.[1]);
    const reply = m.reply ? hexOrNull(m.reply[1]) : root;
    return { root, reply, hints };
  }
  if (m.nonMention.length === 0) return { root: null, reply: null, hints };
  return {
    root: hexOrNull(m.nonMention[0]![1]),
    reply: hexOrNull(m.nonMention[m.nonMention.length - 1]![1]),
    hints,
  };
}

/** The id a reaction reacts to (no hex test), or null without "e" tags. */
export function reactionTargetId(reaction: NostrEvent): string | null {
  const m = markers(reaction);
  const tag = m.reply ?? m.root ?? m.all[m.all.length - 1];
  return tag?.[1] ?? null;
}

export function replyTargetId(event: NostrEvent): string | null {
  const m = markers(event);
  if (m.reply && isHexId(m.reply[1])) return m.reply[1];
  if (m.root) return hexOrNull(m.root[1]);
  return hexOrNull(m.nonMention[m.nonMention.length - 1]?.[1]);
}

/** Reply target, else the first "a" value, else the first "i" value. */
export function referenceKey(event: NostrEvent): string | null {
  return replyTargetId(event) ?? firstTagValue(event, 'a') ?? firstTagValue(event, 'i') ?? null;
}

/** The tags of a kind-1 reply to `target`, with `hint` as the relay the reply is sent to. */
export function buildReplyTags(target: NostrEvent, hint?: string | null): string[][] {
  let x = target;
  if (isRepostKind(x.kind)) {
    const stub = repostStub(x);
    if (stub && isHexId(stub.id)) x = stub;
  }
  const h = relayOrEmpty(hint);
  const m = markers(x);
  const rootTag = m.root ?? m.nonMention.find((t) => isHexId(t[1]));
  const rootId = rootTag && isHexId(rootTag[1]) ? rootTag[1] : x.id;
  const tags: string[][] = [];
  if (rootId !== x.id && rootTag) {
    const tag = ['e', rootId, relayOrEmpty(rootTag[2]), 'root'];
    if (isHexId(rootTag[4])) tag.push(rootTag[4]);
    tags.push(tag);
  }
  tags.push(['e', x.id, h, rootId === x.id ? 'root' : 'reply', x.pubkey]);
  const seen = new Set<string>();
  const addP = (key: unknown, relay: string) => {
    if (!isHexId(key) || seen.has(key)) return;
    seen.add(key);
    tags.push(relay ? ['p', key, relay] : ['p', key]);
  };
  addP(x.pubkey, h);
  for (const t of x.tags) if (t[0] === 'p') addP(t[1], relayOrEmpty(t[2]));
  return tags;
}

const ROOT_SCOPE = new Set(['E', 'A', 'I', 'K', 'P']);

function withHint(tag: string[], hint: string): string[] {
  return hint ? [...tag, hint] : tag;
}

/** Root-scope (upper-case) or parent-scope (lower-case) tags for an event or an external URL. */
function scopeTags(target: NostrEvent | string, upper: boolean, lookup: HintLookup): string[][] {
  const n = (letter: string) => (upper ? letter.toUpperCase() : letter.toLowerCase());
  if (typeof target === 'string') {
    const url = target.split('#')[0] ?? target;
    const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(url)?.[1]?.toLowerCase() ?? '';
    const k = scheme === 'http' || scheme === 'https' ? 'web' : scheme;
    return [[n('I'), url], [n('K'), k]];
  }
  const hint = relayOrEmpty(lookup(target.pubkey));
  const tags: string[][] = [];
  if (isAddressableKind(target.kind) || isReplaceableKind(target.kind)) {
    const d = isAddressableKind(target.kind) ? (firstTagValue(target, 'd') ?? '') : '';
    tags.push(withHint([n('A'), `${target.kind}:${target.pubkey}:${d}`], hint));
  } else {
    tags.push([n('E'), target.id, hint, target.pubkey]);
  }
  tags.push([n('K'), String(target.kind)]);
  tags.push(withHint([n('P'), target.pubkey], hint));
  return tags;
}

/**
 * The tags of a kind-1111 comment on `target` (an event, or an external URL),
 * with `lookup` answering a relay hint for an author.
 */
export function buildCommentTags(target: NostrEvent | string, lookup: HintLookup = () => undefined): string[][] {
  let x = target;
  let hints = lookup;
  if (typeof x !== 'string' && isRepostKind(x.kind)) {
    const stub = repostStub(x);
    if (stub) {
      const hint = relayOrEmpty(x.tags.find((t) => t[0] === 'e')?.[2]);
      x = stub;
      hints = () => hint;
    }
  }
  if (typeof x !== 'string' && x.kind === 1111) {
    const rootScope = x.tags.filter((t) => ROOT_SCOPE.has(t[0] ?? ''));
    if (rootScope.length > 0) {
      const hint = relayOrEmpty(hints(x.pubkey));
      return [
        ...rootScope.map((t) => [...t]),
        ['e', x.id, hint, x.pubkey],
        ['k', '1111'],
        withHint(['p', x.pubkey], hint),
      ];
    }
  }
  return [...scopeTags(x, true, hints), ...scopeTags(x, false, hints)];
}

// ---------------------------------------------------------------------------
// Thread trees

export interface ThreadNode {
  event: NostrEvent;
  children: ThreadNode[];
  /** Kind-7 reactions to this event. */
  reactions: NostrEvent[];
}

export interface FlatThreadEntry {
  node: ThreadNode;
  depth: number;
  isTarget: boolean;
}

/** The first event of each id, order kept. */
export function dedupeById<T extends { id: string }>(events: readonly T[]): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const e of events) {
    if (seen.has(e.id)) continue;
    seen.add(e.id);
    out.push(e);
  }
  return out;
}

function pushTo<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

/**
 * The thread node of `rootId` over `events`, with `extra` (a note just
 * written, say) placed under its parent too; null when the root is missing.
 */
export function buildThreadTree(
  events: readonly NostrEvent[],
  rootId: string,
  extra?: NostrEvent | null,
): ThreadNode | null {
  const byId = new Map<string, NostrEvent>();
  for (const e of events) if (!byId.has(e.id)) byId.set(e.id, e);
  const root = byId.get(rootId);
  if (!root) return null;

  const byAddress = new Map<string, string>();
  const repostInner = new Map<string, string>();
  for (const e of byId.values()) {
    const key = addressKey(e);
    if (key !== null && !byAddress.has(key)) byAddress.set(key, e.id);
    if (isRepostKind(e.kind)) {
      const inner = repostInnerId(e);
      if (inner !== null && inner !== e.id) repostInner.set(e.id, inner);
    }
  }

  const parentOf = (e: NostrEvent): string | null => {
    let parent = referenceKey(e);
    if (parent === null) return null;
    if (parent.includes(':')) {
      parent = byAddress.get(parent) ?? byAddress.get(parent.replace(/:$/, '')) ?? parent;
    }
    const inner = repostInner.get(parent);
    if (inner !== undefined && (inner === rootId || byId.has(inner))) parent = inner;
    return parent;
  };

  const children = new Map<string, NostrEvent[]>();
  const reactions = new Map<string, NostrEvent[]>();
  for (const e of byId.values()) {
    if (e.id === rootId) continue;
    if (e.kind === 7) {
      const target = reactionTargetId(e);
      if (target !== null) pushTo(reactions, target, e);
      continue;
    }
    if (isRepostKind(e.kind) || e.kind === 9735) continue;
    const parent = parentOf(e);
    if (parent !== null) pushTo(children, parent, e);
  }
  if (extra && extra.kind !== 7 && extra.id !== rootId) {
    const parent = parentOf(extra);
    if (parent !== null) {
      const list = children.get(parent) ?? [];
      if (!list.some((c) => c.id === extra.id)) pushTo(children, parent, extra);
    }
  }

  const placed = new Set<string>([rootId]);
  const makeNode = (event: NostrEvent): ThreadNode => ({
    event,
    children: [],
    reactions: reactions.get(event.id) ?? [],
  });
  const top = makeNode(root);
  const stack: ThreadNode[] = [top];
  while (stack.length > 0) {
    const node = stack.pop()!;
    const kids = [...(children.get(node.event.id) ?? [])].sort((a, b) => a.created_at - b.created_at);
    for (const kid of kids) {
      if (placed.has(kid.id)) continue;
      placed.add(kid.id);
      node.children.push(makeNode(kid));
    }
    for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]!);
  }
  return top;
}

/** The nodes in pre-order with their depth; a collapsed node's children are left out. */
export function flattenThreadTree(
  node: ThreadNode,
  targetId: string | null | undefined,
  collapsed: ReadonlySet<string> = new Set(),
): FlatThreadEntry[] {
  const out: FlatThreadEntry[] = [];
  const stack: Array<{ node: ThreadNode; depth: number }> = [{ node, depth: 0 }];
  while (stack.length > 0) {
    const { node: n, depth } = stack.pop()!;
    out.push({ node: n, depth, isTarget: n.event.id === targetId });
    if (collapsed.has(n.event.id)) continue;
    for (let i = n.children.length - 1; i >= 0; i--) stack.push({ node: n.children[i]!, depth: depth + 1 });
  }
  return out;
}

// ---------------------------------------------------------------------------
// Hashtags

const URLISH = /\b(?:https?|wss?):\/\/\S+|nostr:[a-z0-9]+/giu;
// Letters in any script (with their combining marks), digits and underscores;
// at least one letter.
const HASHTAG = /#([\p{L}\p{M}\p{Nd}_]+)/gu;
const LETTER = /\p{L}/u;

function tagsOfText(text: string): string[] {
  // Most notes carry no hashtag at all.
  if (!text.includes('#')) return [];
  const blanked = text.replace(URLISH, ' ');
  const out: string[] = [];
  for (const m of blanked.matchAll(HASHTAG)) {
    const body = m[1]!;
    if (!LETTER.test(body)) continue;
    const tag = body.toLowerCase();
    if (!out.includes(tag)) out.push(tag);
  }
  return out;
}

/** The hashtags written in `text`, as ["t", tag] tags, lower-cased, once each, in order. */
export function hashtagTags(text: string): string[][] {
  return tagsOfText(text).map((t) => ['t', t]);
}

function tagValues(e: NostrEvent): string[] {
  const out: string[] = [];
  for (const t of e.tags) if (t[0] === 't' && typeof t[1] === 'string') out.push(t[1].toLowerCase());
  return out;
}

function ownHashtags(e: NostrEvent): Set<string> {
  const set = new Set(tagValues(e));
  for (const t of tagsOfText(e.content)) set.add(t);
  return set;
}

const NO_HASHTAGS: ReadonlySet<string> = new Set();

/** The event's hashtags ("t" tags and hashtags in its content); a repost's are its embedded event's. */
export function eventHashtags(event: NostrEvent): ReadonlySet<string> {
  // Most notes have none: that answer is quick to find again and is not kept.
  if (!isRepostKind(event.kind) && !event.content.includes('#') && !event.tags.some((t) => t[0] === 't')) return NO_HASHTAGS;
  const memo = memoOf(event);
  if (memo.hashtags) return memo.hashtags;
  let set: Set<string>;
  if (isRepostKind(event.kind)) {
    const inner = embeddedEvent(event);
    set = inner ? ownHashtags(inner) : new Set();
  } else {
    set = ownHashtags(event);
  }
  memo.hashtags = set.size === 0 ? NO_HASHTAGS : set;
  return memo.hashtags;
}

export function hasHashtag(event: NostrEvent, tags: ReadonlySet<string>): boolean {
  for (const t of eventHashtags(event)) if (tags.has(t)) return true;
  return false;
}

export type HashtagRelation = 'match' | 'spam' | 'tagged-only' | 'unrelated';

/**
 * "match" when the text carries the hashtag; else, when only a "t" tag does,
 * "spam" for an event carrying several "t" tags and "tagged-only" for one.
 */
export function hashtagRelation(event: NostrEvent, hashtag: string): HashtagRelation {
  const t = hashtag.replace(/^#/, '').toLowerCase();
  const inner = isRepostKind(event.kind) ? embeddedEvent(event) : null;
  const text = isRepostKind(event.kind) ? (inner?.content ?? '') : event.content;
  if (tagsOfText(text).includes(t)) return 'match';
  const own = tagValues(event);
  let count = own.length;
  let tagged = own.includes(t);
  if (inner) {
    const innerTags = tagValues(inner);
    if (innerTags.includes(t)) {
      tagged = true;
      count = Math.max(count, eventHashtags(event).size);
    }
  }
  if (!tagged) return 'unrelated';
  return count > 1 ? 'spam' : 'tagged-only';
}

/** How many events carry each tag (once per event). */
export function hashtagCounts(events: readonly NostrEvent[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const e of events) for (const t of eventHashtags(e)) counts.set(t, (counts.get(t) ?? 0) + 1);
  return counts;
}

// ---------------------------------------------------------------------------
// Categories, the category filter and searchable text

export const NOTE_CATEGORIES = [
  'shortNotes',
  'replies',
  'longForm',
  'reposts',
  'reactions',
  'videos',
  'images',
  'highlights',
  'recipes',
  'other',
  'voice',
  'podcast',
  'live',
  'bookmark',
  'nsite',
  'gratitude',
  'git',
  'emoji',
] as const;
export type NoteCategory = (typeof NOTE_CATEGORIES)[number];

export const BASE_CATEGORIES: ReadonlySet<NoteCategory> = new Set(['shortNotes', 'replies', 'other']);

/** Kinds whose category follows from the kind alone. */
export const KIND_CATEGORIES: Readonly<Record<number, NoteCategory>> = {
  6: 'reposts',
  16: 'reposts',
  7: 'reactions',
  9735: 'reactions',
  9802: 'highlights',
  1111: 'replies',
  1068: 'shortNotes',
  6969: 'shortNotes',
  1222: 'voice',
  54: 'podcast',
  30311: 'live',
  39701: 'bookmark',
  35128: 'nsite',
  36669: 'gratitude',
  30617: 'git',
  30618: 'git',
  1617: 'git',
  1618: 'git',
  1619: 'git',
  1621: 'git',
  1630: 'git',
  1631: 'git',
  1632: 'git',
  1633: 'git',
  30030: 'emoji',
};

const VIDEO_SERVICES = ['youtube.com', 'youtu.be', 'youtube-nocookie.com', 'vimeo.com', 'twitch.tv', 'rumble.com', 'dailymotion.com', 'streamable.com', 'odysee.com', 'zap.stream'];
const IMAGE_HOSTS = ['imgur.com', 'i.imgur.com', 'imgproxy.snort.social', 'image.nostr.build', 'i.nostr.build', 'pbs.twimg.com', 'primal.b-cdn.net'];
const MEDIA_HOSTS = ['nostr.build', 'void.cat', 'blossom.primal.net', 'cdn.satellite.earth', 'nostrcheck.me', 'files.sovbit.host', 'blossom.band'];
const RECIPE_SITES = ['allrecipes.com', 'foodnetwork.com', 'seriouseats.com', 'bbcgoodfood.com', 'epicurious.com', 'cooking.nytimes.com', 'bonappetit.com', 'food52.com', 'simplyrecipes.com', 'budgetbytes.com', 'zestfulkitchen.com'];

const VIDEO_ENDINGS = /\.(mp4|mp3|webm|mov|m4v|m3u8)$/i;
const IMAGE_ENDINGS = /\.(jpg|jpeg|png|webp|svg|bmp|ico|gif)$/i;
const AV_ENDINGS = /\.(mp4|webm|mov|m4v|m3u8|mp3|ogg)$/i;
const LINK = /https?:\/\/[^\s<>"']+/gi;

const onHost = (host: string, list: readonly string[]) =>
  list.some((h) => host === h || host.endsWith('.' + h));

const LINK_HINT = /https?:\/\//i;
// A plain address: ASCII host name (its last label not numeric), an optional
// port, then the path. Anything else goes through the URL parser.
const PLAIN_LINK = /^https?:\/\/([a-z0-9-]+(?:\.[a-z0-9-]+)*\.[a-z-][a-z0-9-]*|[a-z][a-z0-9-]*)(?::(\d{1,5}))?([/?#]|$)/i;

interface LinkParts {
  hostname: string;
  pathname: string;
}

/** Host name (lower case) and path of a link, as the URL parser gives them. */
export function linkParts(raw: string): LinkParts | null {
  const m = PLAIN_LINK.exec(raw);
  if (m && (m[2] === undefined || Number(m[2]) <= 65_535)) {
    const rest = raw.slice(m[0].length - m[3]!.length);
    const end = rest.search(/[?#]/);
    const path = end < 0 ? rest : rest.slice(0, end);
    // Dot segments, backslashes and escapes are left to the parser.
    if (!/\/\.|\\|%/.test(path)) return { hostname: m[1]!.toLowerCase(), pathname: path === '' ? '/' : path };
  }
  try {
    const u = new URL(raw);
    return { hostname: u.hostname.toLowerCase(), pathname: u.pathname };
  } catch {
    return null;
  }
}

const NO_LINKS: readonly LinkParts[] = [];

/** The links of an event's content. */
function links(e: NostrEvent): readonly LinkParts[] {
  if (!LINK_HINT.test(e.content)) return NO_LINKS;
  const found: LinkParts[] = [];
  for (const m of e.content.matchAll(LINK)) {
    const parts = linkParts(m[0]);
    if (parts) found.push(parts);
  }
  return found;
}

function imetaMentions(e: NostrEvent, word: string): boolean {
  for (const t of e.tags) {
    if (t[0] !== 'imeta') continue;
    for (let i = 1; i < t.length; i++) if (typeof t[i] === 'string' && t[i]!.includes(word)) return true;
  }
  return false;
}

// The host lists by name: a host belongs to a list when it or one of its
// parent domains is named there.
const ON_VIDEO = 1;
const ON_IMAGE = 2;
const ON_MEDIA = 4;
const HOST_LISTS = new Map<string, number>();
for (const [list, flag] of [[VIDEO_SERVICES, ON_VIDEO], [IMAGE_HOSTS, ON_IMAGE], [MEDIA_HOSTS, ON_MEDIA]] as const)
  for (const h of list) HOST_LISTS.set(h, (HOST_LISTS.get(h) ?? 0) | flag);

function hostFlags(host: string): number {
  let flags = HOST_LISTS.get(host) ?? 0;
  for (let i = host.indexOf('.'); i >= 0; i = host.indexOf('.', i + 1)) flags |= HOST_LISTS.get(host.slice(i + 1)) ?? 0;
  return flags;
}

const videoLink = (u: LinkParts, on: number) => (on & ON_VIDEO) !== 0 || VIDEO_ENDINGS.test(u.pathname);
const imageLink = (u: LinkParts, on: number) =>
  IMAGE_ENDINGS.test(u.pathname) || (on & ON_IMAGE) !== 0 || ((on & ON_MEDIA) !== 0 && !AV_ENDINGS.test(u.pathname));

const VIDEO = 1;
const IMAGE = 2;

/** Whether a note shows video (bit 1) and images (bit 2), reading its links once. */
function mediaOf(e: NostrEvent): number {
  let video = e.kind === 34235 || e.kind === 34236 || imetaMentions(e, 'video');
  let image = imetaMentions(e, 'image');
  if (!(video && image)) {
    for (const u of links(e)) {
      const on = hostFlags(u.hostname);
      video ||= videoLink(u, on);
      image ||= imageLink(u, on);
    }
  }
  return (video ? VIDEO : 0) | (image ? IMAGE : 0);
}

function isRecipe(e: NostrEvent): boolean {
  for (const t of e.tags) {
    if (t[0] === 't' && t[1]?.toLowerCase() === 'recipe') return true;
    if (t[0] === 'r' && typeof t[1] === 'string') {
      try {
        if (onHost(new URL(t[1]).hostname.toLowerCase(), RECIPE_SITES)) return true;
      } catch {
        // not a URL
      }
    }
  }
  return false;
}

export type EventMap = ReadonlyMap<string, NostrEvent>;

const VIDEO_KINDS = new Set([21, 22]);
const VIDEO_REPOST_KINDS = new Set(['34235', '34236', '21', '22']);
// A reaction to a repost of a repost …: targets are followed this far.
const MAX_TARGET_DEPTH = 3;

const wraps = (kind: number) => kind === 7 || kind === 9735 || isRepostKind(kind);

// Category sets are shared per combination (a note's set is never changed).
const CATEGORY_BIT = new Map<NoteCategory, number>(NOTE_CATEGORIES.map((c, i) => [c, 1 << i]));
const categorySets = new Map<number, ReadonlySet<NoteCategory>>();
const bit = (c: NoteCategory) => CATEGORY_BIT.get(c)!;
const WRAPPED_SKIP = bit('shortNotes') | bit('replies') | bit('other') | bit('reactions') | bit('reposts');

function categorySet(mask: number): ReadonlySet<NoteCategory> {
  let set = categorySets.get(mask);
  if (!set) {
    set = new Set(NOTE_CATEGORIES.filter((c) => (mask & bit(c)) !== 0));
    categorySets.set(mask, set);
  }
  return set;
}

function hasETag(e: NostrEvent): boolean {
  for (const t of e.tags) if (t[0] === 'e') return true;
  return false;
}

// Set in a mask when the answer depends on notes not known yet.
const UNSETTLED = 1 << 30;

/** The note's categories as bits, with UNSETTLED when it may change as more notes become known. */
function categoryMask(e: NostrEvent, m: EventMap | undefined, depth: number): number {
  // The caller has looked for a kept answer of the top note.
  const known = depth > 0 ? heldMemo(e)?.categories : undefined;
  if (known) {
    let mask = 0;
    for (const c of known) mask |= bit(c);
    return mask;
  }

  let targetId: string | null = null;
  if (e.kind === 7) targetId = reactionTargetId(e);
  else if (e.kind === 9735 || isRepostKind(e.kind) || e.kind === 1) targetId = firstTagValue(e, 'e') ?? null;
  let target = targetId !== null ? m?.get(targetId) : undefined;
  const found = target !== undefined;
  if (!target && isRepostKind(e.kind)) target = embeddedEvent(e) ?? undefined;
  const wrapped = wraps(e.kind) && target !== undefined ? target : undefined;

  let mask = 0;
  const media = mediaOf(e);
  const wrappedMedia = wrapped ? mediaOf(wrapped) : 0;
  if (
    VIDEO_KINDS.has(e.kind) ||
    (media & VIDEO) !== 0 ||
    (e.kind === 16 && VIDEO_REPOST_KINDS.has(firstTagValue(e, 'k') ?? '')) ||
    (wrapped && (VIDEO_KINDS.has(wrapped.kind) || (wrappedMedia & VIDEO) !== 0))
  ) {
    mask |= bit('videos');
  }
  if (e.kind === 20 || (media & IMAGE) !== 0 || (wrappedMedia & IMAGE) !== 0) mask |= bit('images');

  if (e.kind === 30023) mask |= bit(isRecipe(e) ? 'recipes' : 'longForm');
  else if (e.kind === 1) mask |= bit(hasETag(e) ? 'replies' : 'shortNotes');
  else if (e.kind === 1063) {
    const type = firstTagValue(e, 'm') ?? '';
    if (type.startsWith('video/')) mask |= bit('videos');
    else if (type.startsWith('image/')) mask |= bit('images');
  } else {
    const byKind = KIND_CATEGORIES[e.kind];
    if (byKind) mask |= bit(byKind);
  }

  if (wrapped && depth < MAX_TARGET_DEPTH) mask |= categoryMask(wrapped, m, depth + 1) & ~WRAPPED_SKIP & ~UNSETTLED;
  if (mask === 0) mask = bit('other');

  let settled = true;
  if (e.kind === 1) {
    for (const t of e.tags) {
      if (t[0] === 'e' && !(m?.has(t[1] ?? '') ?? false)) {
        settled = false;
        break;
      }
    }
  }
  if (targetId !== null && !found) settled = false;
  return settled ? mask : mask | UNSETTLED;
}

function categoriesAt(e: NostrEvent, m: EventMap | undefined): ReadonlySet<NoteCategory> {
  const memo = memoOf(e);
  if (memo.categories) return memo.categories;
  const mask = categoryMask(e, m, 0);
  const cats = categorySet(mask & ~UNSETTLED);
  if ((mask & UNSETTLED) === 0) memo.categories = cats;
  return cats;
}

/** The categories of a note; `m` finds the events that reactions, zaps and reposts point to. */
export function noteCategories(event: NostrEvent, m?: EventMap): ReadonlySet<NoteCategory> {
  return categoriesAt(event, m);
}

export type FilterMode = 'strict' | 'any';

/** Whether a note with `categories` shows while the filter keys in `hidden` are off. */
export function categoryVisible(
  categories: ReadonlySet<string>,
  hidden: ReadonlySet<string>,
  keyOf: Readonly<Record<string, string | undefined>>,
  mode: FilterMode,
): boolean {
  if (hidden.size === 0) return true;
  const isHidden = (c: string) => {
    const key = keyOf[c];
    return key !== undefined && hidden.has(key);
  };
  if (mode === 'strict') {
    for (const c of categories) if (isHidden(c)) return false;
    return true;
  }
  // "any": a special category decides when there is one, else any category.
  let special = false;
  for (const c of categories) {
    if (BASE_CATEGORIES.has(c as NoteCategory)) continue;
    special = true;
    if (!isHidden(c)) return true;
  }
  if (special) return false;
  for (const c of categories) if (!isHidden(c)) return true;
  return false;
}

/** An explicit mode wins; else few hidden → "strict", few shown → "any", else the default. */
export function categoryFilterMode(
  explicit: FilterMode | null | undefined,
  hiddenCount: number,
  totalCount: number,
  fallback: FilterMode = 'any',
): FilterMode {
  if (explicit) return explicit;
  if (hiddenCount < 5) return 'strict';
  if (totalCount - hiddenCount < 5) return 'any';
  return fallback;
}

export type CategoryStats = Record<NoteCategory, number> & { total: number };

export function categoryStats(events: readonly NostrEvent[], m?: EventMap): CategoryStats | undefined {
  if (events.length === 0) return undefined;
  const stats = { total: events.length } as CategoryStats;
  for (const c of NOTE_CATEGORIES) stats[c] = 0;
  for (const e of events) for (const c of noteCategories(e, m)) stats[c] += 1;
  return stats;
}

const REPOST_DEPTH = 3;

/** The title, summary and content of a note (of the reposted note for reposts), joined by line breaks. */
export function searchableText(event: NostrEvent, lookup?: (id: string) => NostrEvent | undefined): string {
  let current = event;
  for (let i = 0; i < REPOST_DEPTH && isRepostKind(current.kind); i++) {
    const firstE = firstTagValue(current, 'e');
    const next = embeddedEvent(current) ?? (firstE !== undefined ? lookup?.(firstE) : undefined);
    if (!next) return '';
    current = next;
  }
  if (isRepostKind(current.kind)) return '';
  return [firstTagValue(current, 'title'), firstTagValue(current, 'summary'), current.content]
    .filter((s): s is string => typeof s === 'string' && s !== '')
    .join('\n');
}

/** Window of a feed read by the number of authors it covers. */
export function feedWindowSeconds(authors: number): number {
  if (authors <= 500) return 3600;
  if (authors <= 1000) return 1800;
  return 600;
}

// ---------------------------------------------------------------------------
// Feed notes

/** The public key that marks feed notes. */
export const RSS_PUBKEY = '0000000000000000000000000000000000000000000000000000727373666565';

/** One item of the feed proxy's answer. */
export interface RssItem {
  title: string;
  description: string;
  link: string;
  pubDate: string;
}

/** The feed proxy's answer for one feed. */
export interface RssFeed {
  title: string;
  icon: string;
  items: RssItem[];
}

/** 32-bit FNV-1a over UTF-16 code units, as 8 hexadecimal digits. */
function fnv1a(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

/** The id of the note made from an item of `feedUrl` (stable across reads). */
export function feedNoteId(feedUrl: string, item: Pick<RssItem, 'link' | 'title'>): string {
  const key = `${feedUrl}::${item.link || item.title}`;
  return `rss-${fnv1a(key)}${fnv1a(`${key.length}\u0000${key}`)}`;
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => ESCAPES[c]!);

/** A link usable in a note: http(s), no white space, parseable. */
function usableLink(link: string): string {
  if (!/^https?:\/\//i.test(link) || /\s/.test(link)) return '';
  try {
    new URL(link);
    return link;
  } catch {
    return '';
  }
}

// When the page first saw an undated (or future-dated) item, kept for the page's life.
const firstSeen = new Map<string, number>();
const FUTURE_SLACK_SECONDS = 600;

function itemTime(id: string, pubDate: string, now: number): number {
  // Once an item has taken its first-seen time it keeps it, so it never jumps in the list.
  const known = firstSeen.get(id);
  if (known !== undefined) return known;
  const ms = pubDate ? Date.parse(pubDate) : NaN;
  if (Number.isFinite(ms)) {
    const seconds = Math.floor(ms / 1000);
    if (seconds <= now + FUTURE_SLACK_SECONDS) return seconds;
  }
  firstSeen.set(id, now);
  return now;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** Turns feed items into kind-1 feed notes. */
export function rssItemsToEvents(
  items: readonly RssItem[],
  feedTitle: string,
  feedIcon: string,
  feedUrl: string,
): NostrEvent[] {
  const now = Math.floor(Date.now() / 1000);
  return items.map((raw) => {
    const item = { title: text(raw.title), description: text(raw.description), link: text(raw.link), pubDate: text(raw.pubDate) };
    const id = feedNoteId(feedUrl, item);
    const link = usableLink(item.link);
    const tags: string[][] = [];
    if (link) tags.push(['r', link]);
    tags.push(['feed_name', feedTitle], ['feed_icon', feedIcon]);
    let content = `**${escapeHtml(item.title)}**\n\n${escapeHtml(item.description)}`;
    if (link) content += `\n\n${link}`;
    return { id, pubkey: RSS_PUBKEY, created_at: itemTime(id, item.pubDate, now), kind: 1, tags, content, sig: '' };
  });
}

/** A feed note: the marker key, an "rss-" id and no signature, all three. */
export function isFeedNote(event: Pick<NostrEvent, 'id' | 'pubkey' | 'sig'>): boolean {
  return event.pubkey === RSS_PUBKEY && event.id.startsWith('rss-') && event.sig === '';
}
