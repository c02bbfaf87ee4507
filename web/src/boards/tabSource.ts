// Which source a tab pages: its spec, cache key, signature and window.
import { DEFAULT_QUERY_KINDS, historyWindow } from '../feed/constants';
import { boardSignature, followsSignature, friendSignature, meSignature, relaySignature } from '../feed/coverage';
import { makeSpec } from '../feed/filters';
import { customFeedCacheKey } from '../storage/caches';
import type { PageSpec } from '../feed/filters';
import { boardKinds } from './filterSettings';
import type { Board } from './record';
import { effectiveScope, hashtagModeOf, isHexKey } from './record';
import { parseTabKey } from './tabs';

export interface TabFeedSource {
  tab: string;
  cacheKey: unknown[];
  spec: PageSpec;
  sig: string;
  windowSeconds: number;
  boardId?: string;
  authorCount: number;
}

export interface TabSourceInput {
  tab: string;
  boards: readonly Board[];
  user: string | null;
  contacts: readonly string[];
  muted: ReadonlySet<string>;
  limit: number;
  multiplier: number;
}

const clean = (keys: readonly string[], muted: ReadonlySet<string>) => {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const k of keys) {
    if (!isHexKey(k)) continue;
    const key = k.toLowerCase();
    if (muted.has(key) || seen.has(key)) continue;
    seen.add(key);
    out.push(key);
  }
  return out;
};

export function tabSource(i: TabSourceInput): TabFeedSource | null {
  const ref = parseTabKey(i.tab);
  const kinds = [...DEFAULT_QUERY_KINDS];
  switch (ref.type) {
    case 'me': {
      if (!i.user) return null;
      return {
        tab: i.tab,
        cacheKey: ['coverage', 'me', i.user],
        spec: makeSpec({ scope: 'authors', authors: [i.user], kinds }),
        sig: meSignature(i.user, i.limit, i.multiplier),
        windowSeconds: 3_600,
        authorCount: 1,
      };
    }
    case 'all-follows': {
      const authors = clean(i.contacts, i.muted);
      if (i.user && !authors.includes(i.user)) authors.push(i.user);
      if (!authors.length) return null;
      return {
        tab: i.tab,
        cacheKey: ['follow-notes-cache', i.contacts.length > 0],
        spec: makeSpec({ scope: 'authors', authors, kinds }),
        sig: followsSignature(authors, kinds, i.limit, i.multiplier),
        windowSeconds: historyWindow('controller', authors.length, i.multiplier),
        authorCount: authors.length,
      };
    }
    case 'relay':
      return {
        tab: i.tab,
        cacheKey: ['coverage', 'relay', ref.url, i.limit],
        spec: makeSpec({ scope: 'relays', relays: [ref.url], kinds: [1, 30023] }),
        sig: relaySignature(ref.url, i.limit, i.multiplier),
        windowSeconds: 600,
        authorCount: 0,
      };
    case 'person': {
      if (!isHexKey(ref.pubkey)) return null;
      const key = ref.pubkey.toLowerCase();
      return {
        tab: i.tab,
        cacheKey: ['coverage', 'friend', key, i.limit],
        spec: makeSpec({ scope: 'authors', authors: [key], kinds }),
        sig: friendSignature(key, i.limit, i.multiplier),
        windowSeconds: 3_600,
        authorCount: 1,
      };
    }
    case 'board': {
      const board = i.boards.find((b) => b.id === ref.id);
      return board ? boardSource(i, board) : null;
    }
    default:
      return null;
  }
}

export function boardSource(i: TabSourceInput, board: Board): TabFeedSource | null {
  const scope = effectiveScope(board);
  const people = scope === 'some-follows' ? clean(board.pubkeys, i.muted) : scope === 'all-follows' ? clean(i.contacts, i.muted) : [];
  const dropped = scope === 'some-follows' ? board.pubkeys.filter((k) => !isHexKey(k)) : [];
  if (dropped.length) {
    console.warn(`[custom-feed] dropped ${dropped.length} invalid author key(s) from ${scope}`, dropped.slice(0, 5));
  }
  const hashtags =
    hashtagModeOf(board) === 'additive'
      ? board.hashtags.map((t) => t.replace(/^#/, '').toLowerCase()).filter(Boolean)
      : [];
  const kinds = boardKinds(board) ?? [...DEFAULT_QUERY_KINDS];
  const usable =
    scope === 'global' ||
    (scope === 'some-follows' && people.length > 0) ||
    (scope === 'all-follows' && people.length > 0) ||
    (scope === 'relays' && board.relays.length > 0);
  const hasSource = people.length > 0 || board.relays.length > 0 || hashtags.length > 0;
  if (!usable && !hasSource) return null;
  const spec =
    scope === 'relays'
      ? makeSpec({ scope: 'relays', relays: board.relays, kinds })
      : scope === 'global'
        ? makeSpec({ scope: 'global', kinds, hashtags })
        : makeSpec({ scope: 'authors', authors: people, kinds, hashtags });
  if (spec.scope === 'authors' && !people.length && !hashtags.length) return null;
  const muted = [...i.muted].sort();
  const cacheKey = customFeedCacheKey({
    boardId: board.id,
    scope,
    pubkeys: people,
    contactCount: i.contacts.length,
    relays: board.relays,
    kinds,
    mutedSignature: muted.join(','),
    hashtagSignature: hashtags.join(','),
  });
  const windowSeconds =
    scope === 'relays' || scope === 'global'
      ? Math.max(600, 600 * i.multiplier)
      : historyWindow('controller', people.length, i.multiplier);
  return {
    tab: `feed:${board.id}`,
    cacheKey,
    spec,
    sig: boardSignature({
      id: board.id,
      scope,
      people,
      // Only a board of everyone followed reads the follow list: another
      // board's source stays the same when the list arrives after start-up.
      contacts: scope === 'all-follows' ? i.contacts.length : 0,
      relays: board.relays,
      kinds,
      muted,
      hashtags,
      multiplier: i.multiplier,
    }),
    windowSeconds,
    boardId: board.id,
    authorCount: people.length,
  };
}
