// Replies, quotes, comments and thread references: how a note points into a
// thread, and the tags of a reply or a comment.
import type { NostrEvent } from 'nostr-tools';
import {
  embeddedEvent,
  firstHexETag,
  firstTagValue,
  isAddressableKind,
  isHexId,
  isRelayUrl,
  isReplaceableKind,
  isRepostKind,
  repostStub,
} from './events';
import { memoOf } from './noteMemo';

declare module './noteMemo' {
  interface NoteMemo {
    reply?: ReplyClass;
  }
}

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
  // One pass over the tags: the first "q", the first root and reply markers,
  // and the first and last "e" tags that are not mentions.
  let q: Tag | undefined;
  let root: Tag | undefined;
  let reply: Tag | undefined;
  let firstOpen: Tag | undefined;
  let lastOpen: Tag | undefined;
  let unmarked = false;
  for (const t of event.tags) {
    if (t[0] === 'q') {
      q ??= t;
      continue;
    }
    if (t[0] !== 'e' || typeof t[1] !== 'string') continue;
    const mk = marker(t);
    if (mk === 'root') root ??= t;
    else if (mk === 'reply') reply ??= t;
    else if (mk === '') unmarked = true;
    if (mk !== 'mention') {
      firstOpen ??= t;
      lastOpen = t;
    }
  }
  const hasQ = q !== undefined;
  const markedThread = root !== undefined || reply !== undefined;
  const isReply = markedThread || (unmarked && !hasQ);
  const isOriginal = !markedThread && !unmarked && !hasQ;

  let parent: string | null;
  if (reply) parent = hexOrNull(reply[1]);
  else if (root) parent = hexOrNull(root[1]);
  else if (lastOpen) parent = hexOrNull(lastOpen[1]);
  else parent = null;
  const rootId = (root && hexOrNull(root[1])) ?? hexOrNull(firstOpen?.[1]);

  return {
    isReply,
    isQuote: hasQ,
    isOriginal,
    parentEventId: isReply ? parent : null,
    rootEventId: isReply ? rootId : null,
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
  // The first "reply" marker, else the first "root" marker, else the last "e" tag.
  let root: Tag | undefined;
  let last: Tag | undefined;
  for (const t of reaction.tags) {
    if (t[0] !== 'e' || typeof t[1] !== 'string') continue;
    const mk = marker(t);
    if (mk === 'reply') return t[1];
    if (mk === 'root') root ??= t;
    last = t;
  }
  return (root ?? last)?.[1] ?? null;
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
