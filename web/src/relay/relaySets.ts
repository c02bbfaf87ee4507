// The built-in relay sets. Host names are configuration; the sizes and roles are fixed.

/** The default relays: part of most reads, the router's indexers, publish fallbacks; always allowed to authenticate. */
export const DEFAULT_RELAYS: readonly string[] = [
  'wss://relay.damus.io',
  'wss://nos.lol',
  'wss://relay.primal.net',
  'wss://relay.nostr.band',
  'wss://nostr.wine',
];

/** An indexer relay for profiles and relay lists; added to reads without authors. */
export const INDEXER_RELAYS: readonly string[] = ['wss://purplepag.es'];

/** Relays that support NIP-50 search; the first is also a default relay. */
export const SEARCH_RELAYS: readonly string[] = ['wss://relay.nostr.band', 'wss://search.nos.today'];

/** Last-resort relays for finding one event by id. */
export const LOOKUP_RELAYS: readonly string[] = [
  ...INDEXER_RELAYS,
  ...DEFAULT_RELAYS,
  'wss://relay.snort.social',
  'wss://nostr.mom',
];

/** Profile and relay-list lookup relays (kind 0 and kind 10002 fallbacks); the second is also a default relay. */
export const PROFILE_RELAYS: readonly string[] = ['wss://user.kindpag.es', 'wss://relay.primal.net'];

/** Asked for NIP-50 profile search while a name is typed. */
export const PROFILE_SEARCH_RELAY = 'wss://relay.nostr.band';

/** Fallbacks for zap requests and poll votes. */
export const FALLBACK_RELAYS: readonly string[] = ['wss://relay.damus.io', 'wss://nos.lol'];

/** Relays offered in a remote-signer connection offer. */
export const CONNECT_RELAYS: readonly string[] = ['wss://relay.damus.io', 'wss://nos.lol', 'wss://relay.primal.net'];

/** The default relay of a remote signer. */
export const BUNKER_RELAY = 'wss://relay.nsec.app';

/** The pool for anonymous posts: the default relays, then further public relays. */
export const ANON_RELAYS: readonly string[] = [
  ...DEFAULT_RELAYS,
  'wss://relay.snort.social',
  'wss://nostr.mom',
  'wss://offchain.pub',
  'wss://nostr.oxtr.dev',
  'wss://relay.nostr.bg',
  'wss://nostr.fmt.wiz.biz',
  'wss://relay.mostr.pub',
  'wss://nostr-pub.wellorder.net',
  'wss://nostr.bitcoiner.social',
  'wss://relay.noswhere.com',
  'wss://nostr.land',
];

/** The product's web domain, written into the optional "client" tag. */
export const CLIENT_TAG_VALUE = 'sorvalines.app';
