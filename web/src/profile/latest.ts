// Reading the newest version of a replaceable event the user owns, with the
// answer marked confirmed only by the confirmed-read rule of the relay layer:
// an unconfirmed read never becomes the base of a publish.
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { probeNewest, type NewestSource } from '../relay';

export type LatestProbe = { status: 'found'; event: NostrEvent } | { status: 'confirmed-empty' } | { status: 'unconfirmed' };

export type ProbeSource = NewestSource;

export function probeLatest(source: ProbeSource, filter: NostrFilter, timeoutMs = 8_000): Promise<LatestProbe> {
  return probeNewest(
    source,
    filter,
    (e) => (!filter.kinds || filter.kinds.includes(e.kind)) && (!filter.authors || filter.authors.includes(e.pubkey)),
    timeoutMs,
  );
}
