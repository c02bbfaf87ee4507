// Hashtags: those written in a text, those a note carries, and how a note
// relates to one hashtag.
import type { NostrEvent } from 'nostr-tools';
import { embeddedEvent, isRepostKind } from './events';
import { memoOf } from './noteMemo';

declare module './noteMemo' {
  interface NoteMemo {
    hashtags?: ReadonlySet<string>;
  }
}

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
