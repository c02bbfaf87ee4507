// A note code decoded for the lookup: relay hints only when the relay rules accept them.
import { nip19 } from 'nostr-tools';
import { isValidRelayUrl } from '../../relay';

export type NoteRef =
  | { type: 'id'; id: string; kind?: number; author?: string; relays: string[] }
  | { type: 'address'; kind: number; pubkey: string; identifier: string; relays: string[] };

function hints(relays: readonly string[] | undefined): string[] {
  return [...new Set((relays ?? []).filter((r) => isValidRelayUrl(r)))];
}

/** note → id; nevent → id, kind, relays, author; naddr → address; anything else → null. */
export function decodeNoteRef(code: string): NoteRef | null {
  try {
    const d = nip19.decode(code);
    if (d.type === 'note') return { type: 'id', id: d.data, relays: [] };
    if (d.type === 'nevent') {
      return { type: 'id', id: d.data.id, kind: d.data.kind, author: d.data.author, relays: hints(d.data.relays) };
    }
    if (d.type === 'naddr') {
      return { type: 'address', kind: d.data.kind, pubkey: d.data.pubkey, identifier: d.data.identifier, relays: hints(d.data.relays) };
    }
  } catch {
    // not a note code
  }
  return null;
}

/** The short debug line of a note that was not found. */
export function debugLine(ref: NoteRef): string {
  const parts: string[] = [];
  if (ref.type === 'id') parts.push(`${ref.id.slice(0, 8)}…`);
  if (ref.kind !== undefined) parts.push(`kind:${ref.kind}`);
  if (ref.type === 'address') parts.push(`d:${ref.identifier.slice(0, 20)}${ref.identifier.length > 20 ? '…' : ''}`);
  const author = ref.type === 'id' ? ref.author : ref.pubkey;
  if (author) parts.push(`author:${author.slice(0, 8)}…`);
  if (ref.relays.length) parts.push(`relays: ${ref.relays.map((r) => r.replace(/^wss?:\/\//, '').replace(/\/+$/, '')).join(', ')}`);
  return parts.join(' · ');
}

/** The retry delay of the note query: min(2,000 × 2^n, 15,000) ms. */
export function noteRetryDelay(attempt: number): number {
  return Math.min(2_000 * 2 ** attempt, 15_000);
}

export const NOTE_ATTEMPT_MS = 12_000;
export const NOTE_POOL_MS = 6_000;

/** Races a task against the attempt's time limit ("lookup timed out"). */
export async function withAttemptLimit<T>(task: (signal: AbortSignal) => Promise<T>, ms = NOTE_ATTEMPT_MS): Promise<T> {
  const ctrl = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      ctrl.abort();
      reject(new Error('lookup timed out'));
    }, ms);
  });
  try {
    return await Promise.race([task(ctrl.signal), limit]);
  } finally {
    clearTimeout(timer);
  }
}
