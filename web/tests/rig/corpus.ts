// The seeded corpus of signed notes: deterministic keys and times, kept in a
// cache file so only the first run pays for the signatures.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sha256 } from '@noble/hashes/sha2.js';
import { finalizeEvent, getPublicKey } from 'nostr-tools';
import type { NostrEvent } from 'nostr-tools';

export interface Corpus {
  authors: string[];
  events: NostrEvent[];
  /** Newest note time; the corpus spans [end − span, end]. */
  end: number;
}

export const CORPUS_END = 1_750_000_000;

function keyOf(i: number): Uint8Array {
  return sha256(new TextEncoder().encode(`sorvalines-corpus-key-${i}`));
}

/**
 * `events` notes by `authorCount` authors, `step` seconds apart on average,
 * newest at CORPUS_END. Notes come in clusters of 3 to 8 sharing one second,
 * as busy feeds have them, so that a page cut inside a second shows.
 */
export function seededCorpus(authorCount: number, eventCount: number, step = 7): Corpus {
  const file = join(tmpdir(), `sorvalines-corpus-clustered-${authorCount}-${eventCount}-${step}.json`);
  if (existsSync(file)) {
    try {
      return JSON.parse(readFileSync(file, 'utf8')) as Corpus;
    } catch {
      // written half: make it again
    }
  }
  const keys = Array.from({ length: authorCount }, (_, i) => keyOf(i));
  const authors = keys.map((k) => getPublicKey(k));
  const events: NostrEvent[] = [];
  let created_at = CORPUS_END;
  for (let i = 0, cluster = 0; i < eventCount; cluster++) {
    const size = 3 + ((cluster * 7 + 2) % 6);
    for (let k = 0; k < size && i < eventCount; k++, i++) {
      events.push(finalizeEvent({ kind: 1, created_at, tags: [], content: `note ${i}` }, keys[(i * 7) % authorCount]!));
    }
    created_at -= Math.max(1, Math.round(size * step));
  }
  const corpus = { authors, events, end: CORPUS_END + 1 };
  writeFileSync(file, JSON.stringify(corpus));
  return corpus;
}
