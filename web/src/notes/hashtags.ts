// Hashtags of texts and events, and how an event relates to one hashtag.
import { embeddedEvent, isRepostKind, type NostrEvent } from './events';

const URLISH = /\b(?:https?|wss?):\/\/\S+|nostr:[a-z0-9]+/giu;
// Letters in any script (with their combining marks), digits and underscores;
// at least one letter.
const HASHTAG = /#([\p{L}\p{M}\p{Nd}_]+)/gu;
const LETTER = /\p{L}/u;

function tagsOfText(text: string): string[] {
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

const tagValues = (e: NostrEvent): string[] =>
  e.tags.filter((t) => t[0] === 't' && typeof t[1] === 'string').map((t) => t[1]!.toLowerCase());

function ownHashtags(e: NostrEvent): Set<string> {
  return new Set([...tagValues(e), ...tagsOfText(e.content)]);
}

const cache = new WeakMap<NostrEvent, ReadonlySet<string>>();

/** The event's hashtags ("t" tags and hashtags in its content); a repost's are its embedded event's. */
export function eventHashtags(event: NostrEvent): ReadonlySet<string> {
  const known = cache.get(event);
  if (known) return known;
  let set: Set<string>;
  if (isRepostKind(event.kind)) {
    const inner = embeddedEvent(event);
    set = inner ? ownHashtags(inner) : new Set();
  } else {
    set = ownHashtags(event);
  }
  cache.set(event, set);
  return set;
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
