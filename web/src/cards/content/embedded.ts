// Events embedded as JSON in a note's content (reposts carry their target
// this way): shown only when the signature verifies.
import { verifyEvent, type NostrEvent } from 'nostr-tools';

export const EMBED_LEVELS = 3;

function isEventObject(v: unknown): v is NostrEvent {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return false;
  const e = v as Record<string, unknown>;
  return (
    typeof e.id === 'string' &&
    typeof e.pubkey === 'string' &&
    typeof e.sig === 'string' &&
    typeof e.content === 'string' &&
    typeof e.kind === 'number' &&
    typeof e.created_at === 'number' &&
    Array.isArray(e.tags) &&
    e.tags.every((t) => Array.isArray(t))
  );
}

/**
 * Checks the id and signature on a fresh object holding only the event's
 * fields: the library remembers its verdict on the object it is given (a
 * spread copy carries that memory along), so an object changed after an
 * earlier check would otherwise keep passing.
 */
export function verifyFresh(e: NostrEvent): boolean {
  try {
    const { id, pubkey, created_at, kind, tags, content, sig } = e;
    return verifyEvent({ id, pubkey, created_at, kind, tags, content, sig });
  } catch {
    return false;
  }
}

/** The event embedded in the content (through at most 3 levels of reposts), or null. */
export function unwrapEmbeddedEvent(content: string): NostrEvent | null {
  let text = content;
  for (let level = 0; level < EMBED_LEVELS; level++) {
    if (!text.startsWith('{')) return null;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return null;
    }
    if (!isEventObject(parsed) || !verifyFresh(parsed)) return null;
    if (parsed.kind !== 6 && parsed.kind !== 16) return parsed;
    text = parsed.content;
  }
  return null;
}
