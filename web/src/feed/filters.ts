// Page specs (what one source asks relays for) and the filters they become.
import type { NostrFilter } from '@nostrify/types';
import { AUTHOR_BATCH_SIZE, FEED_RANGE_LIMIT } from './constants';

export type SpecScope = 'authors' | 'relays' | 'global';

export interface PageSpec {
  scope: SpecScope;
  authors?: readonly string[];
  relays?: readonly string[];
  /** Kinds, or undefined for all. */
  kinds?: readonly number[];
  hashtags?: readonly string[];
  hashtagsOnly?: boolean;
  limit?: number;
}

export function makeSpec(spec: PageSpec): PageSpec {
  const hashtags = spec.hashtags ?? [];
  const hashtagsOnly = hashtags.length > 0 && !(spec.authors?.length ?? 0) && !(spec.relays?.length ?? 0);
  return { ...spec, hashtags, hashtagsOnly, limit: spec.limit ?? FEED_RANGE_LIMIT };
}

/** The filters of one spec over [since, until] with a limit; empty means an empty, complete result. */
export function buildFilters(spec: PageSpec, since: number, until: number, limit: number): NostrFilter[] {
  const base = (extra: NostrFilter): NostrFilter => {
    const f: NostrFilter = {};
    if (spec.kinds && spec.kinds.length) f.kinds = [...spec.kinds];
    Object.assign(f, extra);
    f.since = since;
    f.until = until;
    f.limit = limit;
    return f;
  };
  const out: NostrFilter[] = [];
  const tags = spec.hashtags ?? [];
  if (spec.scope === 'authors') {
    const authors = spec.authors ?? [];
    for (let i = 0; i < authors.length; i += AUTHOR_BATCH_SIZE) {
      out.push(base({ authors: authors.slice(i, i + AUTHOR_BATCH_SIZE) }));
    }
  } else if (!spec.hashtagsOnly) {
    out.push(base({}));
  }
  if (tags.length) out.push(base({ '#t': [...tags] }));
  return out;
}
