// The lookups an embedded note uses until the thread lookups are mounted:
// the pool for the id, then the hint relays; the address by its filter.
import type { NostrEvent } from 'nostr-tools';
import type { RelayPool } from '../../relay';
import type { NoteLookup } from './handlers';
import { NOTE_POOL_MS } from './noteRef';
import { verifyFresh } from './embedded';

function within(signal: AbortSignal, ms: number): AbortSignal {
  return AbortSignal.any([signal, AbortSignal.timeout(ms)]);
}

function newest(events: NostrEvent[], accept: (e: NostrEvent) => boolean): NostrEvent | null {
  let best: NostrEvent | null = null;
  for (const e of events) if (accept(e) && verifyFresh(e) && (!best || e.created_at > best.created_at)) best = e;
  return best;
}

export function poolLookup(pool: RelayPool): NoteLookup {
  return {
    async byId(id, hints, author, signal) {
      const accept = (e: NostrEvent) => e.id === id;
      const first = await pool.query([{ ids: [id], limit: 1 }], { signal: within(signal, NOTE_POOL_MS) }).catch(() => []);
      const found = newest(first, accept);
      if (found || hints.length === 0) return found;
      const filter = author ? { ids: [id], authors: [author], limit: 1 } : { ids: [id], limit: 1 };
      const more = await pool.group(hints).query([filter], { signal: within(signal, NOTE_POOL_MS) }).catch(() => []);
      return newest(more, accept);
    },
    async byAddress(ref, hints, signal) {
      const filter = { kinds: [ref.kind], authors: [ref.pubkey], '#d': [ref.identifier], limit: 1 };
      const accept = (e: NostrEvent) =>
        e.kind === ref.kind && e.pubkey === ref.pubkey && (e.tags.find((t) => t[0] === 'd')?.[1] ?? '') === ref.identifier;
      const first = await pool.query([filter], { signal: within(signal, NOTE_POOL_MS) }).catch(() => []);
      const found = newest(first, accept);
      if (found || hints.length === 0) return found;
      const more = await pool.group(hints).query([filter], { signal: within(signal, NOTE_POOL_MS) }).catch(() => []);
      return newest(more, accept);
    },
  };
}
