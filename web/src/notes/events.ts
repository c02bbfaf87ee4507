// The event vocabulary: ids, relay URLs, kinds, tags, event shapes and reposts.
import type { NostrEvent } from 'nostr-tools';
import { verifyEvent } from 'nostr-tools/pure';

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
