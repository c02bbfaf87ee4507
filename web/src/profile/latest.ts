// Reading the newest version of a replaceable event the user owns, with the
// answer marked confirmed only when the relays asked all finished their
// stored events: an unconfirmed read never becomes the base of a publish.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { probeNewest } from '../relay';

export type LatestProbe = { status: 'found'; event: NostrEvent } | { status: 'confirmed-empty' } | { status: 'unconfirmed' };

export interface ProbeSource {
  req(filters: NostrFilter[], options: { signal?: AbortSignal }): AsyncIterable<readonly unknown[]>;
}

export function probeLatest(source: ProbeSource, filter: NostrFilter, timeoutMs = 8_000): Promise<LatestProbe> {
  return probeNewest(
    source,
    filter,
    (e) => (!filter.kinds || filter.kinds.includes(e.kind)) && (!filter.authors || filter.authors.includes(e.pubkey)),
    timeoutMs,
  );
}
