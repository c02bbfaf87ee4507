import { describe, expect, it } from 'vitest';
import { finalizeEvent, generateSecretKey, verifyEvent, type NostrEvent } from 'nostr-tools';
import type { RelayGroup, RelayPool } from '../../relay';
import { poolLookup } from './defaultLookup';
import { unwrapEmbeddedEvent } from './embedded';

const sk = generateSecretKey();
const sign = (content: string, created_at = 1_700_000_000, tags: string[][] = []) =>
  finalizeEvent({ kind: 1, content, created_at, tags }, sk);

/** A pool that answers every query with the same objects (as an in-memory cache would). */
function poolAnswering(first: NostrEvent[], hinted: NostrEvent[] = []): RelayPool {
  const group = (events: NostrEvent[]): RelayGroup => ({
    query: async () => events,
    readStored: async () => ({ events, ends: {} }),
    req: () => (async function* () {})(),
    event: async () => {},
  });
  return { ...group(first), relay: () => group(hinted), group: () => group(hinted), close: async () => {} };
}

const mutations: Array<[string, (e: NostrEvent) => void]> = [
  ['content rewritten', (e) => (e.content = 'forged')],
  ['a tag added', (e) => e.tags.push(['p', 'f'.repeat(64)])],
  ['created_at moved', (e) => (e.created_at += 1)],
  ['signature of another event', (e) => (e.sig = sign('other').sig)],
];

describe('embedded-note lookup verifies what it is handed, every time', () => {
  it.each(mutations)('an object verified once and then changed (%s) is refused', async (_name, mutate) => {
    const e = sign('original');
    expect(verifyEvent(e)).toBe(true); // the library now remembers "valid" on this object
    mutate(e);
    const lookup = poolLookup(poolAnswering([e]));
    expect(await lookup.byId(e.id, [], undefined, new AbortController().signal)).toBeNull();
  });

  it('a forged first answer falls through to the hint relays, and the newest valid copy wins there', async () => {
    const good = sign('kept');
    const forged = { ...good };
    expect(verifyEvent(forged)).toBe(true);
    forged.content = 'forged';
    const lookup = poolLookup(poolAnswering([forged], [good]));
    expect(await lookup.byId(good.id, ["wss://hint.example"], undefined, new AbortController().signal)).toEqual(good);
  });

  it('an addressable answer is checked the same way', async () => {
    const e = finalizeEvent({ kind: 30023, content: 'article', created_at: 1_700_000_000, tags: [['d', 'x']] }, sk);
    const ref = { kind: 30023, pubkey: e.pubkey, identifier: 'x' };
    expect(await poolLookup(poolAnswering([e])).byAddress(ref, [], new AbortController().signal)).toEqual(e);
    verifyEvent(e);
    e.content = 'forged';
    expect(await poolLookup(poolAnswering([e])).byAddress(ref, [], new AbortController().signal)).toBeNull();
  });

  it('an embedded event parsed from content is verified on its own fields', () => {
    const inner = sign('inner');
    expect(unwrapEmbeddedEvent(JSON.stringify(inner))?.id).toBe(inner.id);
    expect(unwrapEmbeddedEvent(JSON.stringify({ ...inner, content: 'forged' }))).toBeNull();
  });
});
