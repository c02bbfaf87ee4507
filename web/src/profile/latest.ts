// Reading the newest version of a replaceable event the user owns, with the
// answer marked confirmed only when the relays asked all finished their
// stored events: an unconfirmed read never becomes the base of a publish.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { newestEvent } from '../relay';

export type LatestProbe = { status: 'found'; event: NostrEvent } | { status: 'confirmed-empty' } | { status: 'unconfirmed' };

export interface ProbeSource {
  req(filters: NostrFilter[], options: { signal?: AbortSignal }): AsyncIterable<readonly unknown[]>;
}

export async function probeLatest(source: ProbeSource, filter: NostrFilter, timeoutMs = 8_000): Promise<LatestProbe> {
  const found: NostrEvent[] = [];
  let ended = false;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  const fits = (e: NostrEvent) =>
    (!filter.kinds || filter.kinds.includes(e.kind)) && (!filter.authors || filter.authors.includes(e.pubkey));
  try {
    for await (const msg of source.req([filter], { signal: controller.signal })) {
      if (msg[0] === 'EVENT' && fits(msg[2] as NostrEvent)) found.push(msg[2] as NostrEvent);
      if (msg[0] === 'EOSE') {
        ended = true;
        break;
      }
      if (msg[0] === 'CLOSED') break;
    }
  } catch {
    // time limit or relay errors: judged by what arrived
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
  const newest = newestEvent(found);
  if (newest) return { status: 'found', event: newest };
  return ended ? { status: 'confirmed-empty' } : { status: 'unconfirmed' };
}
