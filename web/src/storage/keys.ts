// Names of everything the page keeps in its key-value store, and the lists
// that group them: what belongs to an account, what a backup carries, what is
// kept per device class, which keys carry deletion records.

/** Every named key of the store. */
export const STORAGE_KEYS = {
  CUSTOM_FEEDS: 'nostr-custom-feeds',
  COLLAPSED_NOTES: 'collapsed-notes',
  DISMISSED_NOTES: 'dismissed-notes',
  DISMISSED_THREAD_ROOTS: 'dismissed-thread-roots',
  FRIENDS: 'nostr-friends',
  BROWSE_RELAYS: 'nostr-browse-relays',
  RSS_FEEDS: 'nostr-rss-feeds',
  SAVED_MINIMIZED_NOTES: 'saved-minimized-notes',
  APP_CONFIG: 'sorvaline:app-config',
  COLLAPSE_REACTIONS: 'sorvaline:collapse-reactions',
  CONSOLIDATE_SOUND: 'sorvaline:consolidate-sound',
  SOUND_ACCELERATE: 'sorvaline:sound-accelerate',
  NWC: 'sorvaline:nwc',
  SHOW_OWN_NOTES: 'sorvaline:show-own-notes',
  ACTIVE_TAB: 'sorvaline:active-tab',
  TAB_FILTERS: 'sorvaline:tab-filters',
  PUBLIC_BOOKMARKS: 'sorvaline:public-bookmarks',
  PUBLIC_BOOKMARK_SETS: 'sorvaline:public-bookmark-sets',
  CATEGORIES_ENABLED: 'sorvaline:categories-enabled',
  DELETED_BOOKMARK_SETS: 'sorvaline:deleted-bookmark-sets',
  NOTIFICATIONS_LAST_SEEN: 'sorvaline:notifications-last-seen',
  REPLIES_LAST_SEEN: 'sorvaline:replies-last-seen',
  NOTIFICATIONS_HIDDEN_TYPES: 'sorvaline:notifications-hidden-types',
  BLOCKED_RELAYS: 'sorvaline:blocked-relays',
  BOOKMARK_IDS: 'nostr-bookmark-ids',
  PINNED_NOTE_IDS: 'nostr-pinned-note-ids',
  PROFILE_NAME_HISTORY: 'sorvaline:profile-name-history',
  IMAGE_PROXY_TEMPLATE: 'sorvaline:image-proxy-template',
  TITLE_PROXY_TEMPLATE: 'sorvaline:title-proxy-template',
  REMOTE_CHECKPOINTS: 'sorvaline:remote-checkpoints',
  TAB_BAR_COLLAPSED: 'sorvaline:tab-bar-collapsed',
  STICKY_TAB_BAR: 'sorvaline:sticky-tab-bar',
  FILTER_PANEL_COLLAPSED: 'filter-panel-collapsed',
  HIDE_MIN_CHARS: 'sorvaline:hide-min-chars',
  HIDE_ONLY_EMOJI: 'sorvaline:hide-only-emoji',
  ALLOW_PV: 'sorvaline:allow-pv',
  ALLOW_GM: 'sorvaline:allow-gm',
  ALLOW_GN: 'sorvaline:allow-gn',
  ALLOW_EYES: 'sorvaline:allow-eyes',
  ALLOW_100: 'sorvaline:allow-100',
  HIDE_ONLY_MEDIA: 'sorvaline:hide-only-media',
  HIDE_ONLY_LINKS: 'sorvaline:hide-only-links',
  HIDE_HTML: 'sorvaline:hide-html',
  HIDE_MARKDOWN: 'sorvaline:hide-markdown',
  HIDE_EXACT_TEXT: 'sorvaline:hide-exact-text',
  RENDER_MARKDOWN: 'sorvaline:render-markdown',
  SHOW_FEED_STATS: 'sorvaline:show-feed-stats',
  RSS_PROXY_FALLBACK: 'sorvaline:rss-proxy-fallback',
  BLOCK_SCREENSHOTS: 'sorvaline:block-screenshots',
  THREAD_DIALOG_GEOMETRY: 'sorvaline:thread-dialog-geometry',
  COMPOSE_DIALOG_GEOMETRY: 'sorvaline:compose-dialog-geometry',
  COMPOSE_DRAFT: 'sorvaline:compose-draft',
  DEFAULT_COLUMN_COUNT: 'sorvaline:default-column-count',
  FEED_LIMIT_MULTIPLIER: 'sorvaline:feed-limit-multiplier',
  AUTOFETCH: 'sorvaline:autofetch',
  AUTOFETCH_SMALL: 'sorvaline:autofetch-small',
  AUTO_CONSOLIDATE: 'sorvaline:auto-consolidate',
  AUTO_SCROLL_TOP: 'sorvaline:auto-scroll-top',
  LOAD_ALL_MEDIA: 'sorvaline:load-all-media',
  LOAD_ALL_MEDIA_SMALL: 'sorvaline:load-all-media-small',
  ENHANCEMENTS_MODE: 'sorvaline:enhancements-mode',
  ANON_MODE: 'sorvaline:anon-mode',
  ANON_WARN: 'sorvaline:anon-warn',
  ANON_RETAIN: 'sorvaline:anon-retain',
  SHOW_ALL_EMBEDS: 'sorvaline:show-all-embeds',
  FILTERS_OPEN: 'sorvaline:filters-open',
  PROFILE_CARD_COLLAPSED: 'profile-card-collapsed',
  BANNER_HEIGHT_PCT: 'sorvaline:banner-height-pct',
  BANNER_FIT_MODE: 'sorvaline:banner-fit-mode',
  ONBOARDING_SKIPPED: 'sorvaline:onboarding-skipped',
  ONBOARDING_FOLLOW_TARGET: 'sorvaline:onboarding-follow-target',
  BLOSSOM_SERVERS: 'sorvaline:blossom-servers',
  BLOSSOM_SERVERS_UPDATED_AT: 'sorvaline:blossom-servers-updated-at',
  BLOSSOM_BLOB_REJECTS: 'sorvaline:blossom-blob-rejects',
  IMAGE_SIZE_LIMIT: 'sorvaline:image-size-limit',
  AVATAR_SIZE_LIMIT: 'sorvaline:avatar-size-limit',
  AUTOFETCH_INTERVAL_SECS: 'sorvaline:autofetch-interval-secs',
  FILE_LOGGING: 'sorvaline:file-logging',
  LAST_BACKUP_TS: 'sorvaline:last-backup-ts',
  LAST_CHUNK_COUNT: 'sorvaline:last-chunk-count',
  BACKUP_CHECKED: 'sorvaline:backup-checked',
  BACKUP_SLOT_CURSOR: 'sorvaline:backup-slot-cursor',
  LAST_BACKUP_DATA: 'sorvaline:last-backup-data',
  LAST_BACKUP_HASHES: 'sorvaline:last-backup-hashes',
  LAST_BACKUP_COUNTS: 'sorvaline:last-backup-counts',
  RESTORE_HISTORY: 'sorvaline:restore-history',
  LAST_EXPLICIT_RESTORE: 'sorvaline:last-explicit-restore',
  DEVICE_ID: 'sorvaline:device-id',
} as const;

export type StorageKeyName = keyof typeof STORAGE_KEYS;
export type StorageKey = (typeof STORAGE_KEYS)[StorageKeyName];

const K = STORAGE_KEYS;

export const DEVICE_CLASSES = ['web', 'desktop', 'mobile', 'tablet'] as const;
export type DeviceClass = (typeof DEVICE_CLASSES)[number];

/** Keys kept apart per device class ("<class>:<key>"). */
export const DEVICE_KEYS: readonly string[] = [
  K.THREAD_DIALOG_GEOMETRY,
  K.COMPOSE_DIALOG_GEOMETRY,
  K.DEFAULT_COLUMN_COUNT,
  K.FEED_LIMIT_MULTIPLIER,
  K.AUTOFETCH,
  K.AUTOFETCH_SMALL,
  K.AUTO_CONSOLIDATE,
  K.AUTO_SCROLL_TOP,
  K.LOAD_ALL_MEDIA,
  K.LOAD_ALL_MEDIA_SMALL,
  K.FILE_LOGGING,
  K.FILTERS_OPEN,
  K.PROFILE_CARD_COLLAPSED,
];

/** The user's settings and lists. */
export const USER_KEYS: readonly string[] = [
  K.APP_CONFIG,
  K.COLLAPSE_REACTIONS,
  K.SHOW_ALL_EMBEDS,
  K.ENHANCEMENTS_MODE,
  K.ANON_MODE,
  K.ANON_WARN,
  K.ANON_RETAIN,
  K.CONSOLIDATE_SOUND,
  K.SOUND_ACCELERATE,
  K.CUSTOM_FEEDS,
  K.COLLAPSED_NOTES,
  K.DISMISSED_NOTES,
  K.DISMISSED_THREAD_ROOTS,
  K.FRIENDS,
  K.BROWSE_RELAYS,
  K.RSS_FEEDS,
  K.SAVED_MINIMIZED_NOTES,
  K.SHOW_OWN_NOTES,
  K.ACTIVE_TAB,
  K.TAB_FILTERS,
  K.PUBLIC_BOOKMARKS,
  K.PUBLIC_BOOKMARK_SETS,
  K.CATEGORIES_ENABLED,
  K.DELETED_BOOKMARK_SETS,
  K.NOTIFICATIONS_LAST_SEEN,
  K.REPLIES_LAST_SEEN,
  K.NOTIFICATIONS_HIDDEN_TYPES,
  K.BLOCKED_RELAYS,
  K.BOOKMARK_IDS,
  K.PINNED_NOTE_IDS,
  K.PROFILE_NAME_HISTORY,
  K.TAB_BAR_COLLAPSED,
  K.STICKY_TAB_BAR,
  K.FILTER_PANEL_COLLAPSED,
  K.HIDE_MIN_CHARS,
  K.HIDE_ONLY_EMOJI,
  K.ALLOW_PV,
  K.ALLOW_GM,
  K.ALLOW_GN,
  K.ALLOW_EYES,
  K.ALLOW_100,
  K.HIDE_ONLY_MEDIA,
  K.HIDE_ONLY_LINKS,
  K.HIDE_HTML,
  K.HIDE_MARKDOWN,
  K.HIDE_EXACT_TEXT,
  K.RENDER_MARKDOWN,
  K.SHOW_FEED_STATS,
  K.RSS_PROXY_FALLBACK,
  K.BLOCK_SCREENSHOTS,
  K.ONBOARDING_SKIPPED,
  K.ONBOARDING_FOLLOW_TARGET,
  K.BANNER_HEIGHT_PCT,
  K.BANNER_FIT_MODE,
  K.BLOSSOM_SERVERS,
  K.IMAGE_SIZE_LIMIT,
  K.AVATAR_SIZE_LIMIT,
  K.AUTOFETCH_INTERVAL_SECS,
  K.IMAGE_PROXY_TEMPLATE,
  K.TITLE_PROXY_TEMPLATE,
];

/** Every device key followed by its four per-class keys. */
const DEVICE_CLASS_KEYS: readonly string[] = DEVICE_KEYS.flatMap((key) => [
  key,
  ...DEVICE_CLASSES.map((cls) => `${cls}:${key}`),
]);

/** The keys a backup carries. */
export const BACKUP_KEYS: readonly string[] = [...USER_KEYS, ...DEVICE_CLASS_KEYS];

/** Id of the last backup manifest saved or merged on this device. */
export const LAST_SYNCED_MANIFEST_ID_KEY = 'sorvaline:last-synced-manifest-id';

/** The keys that belong to one account and are swapped when the account changes. */
export const ACCOUNT_KEYS: readonly string[] = [
  ...USER_KEYS,
  K.REMOTE_CHECKPOINTS,
  K.COMPOSE_DRAFT,
  K.LAST_BACKUP_TS,
  K.LAST_CHUNK_COUNT,
  K.BACKUP_SLOT_CURSOR,
  K.BLOSSOM_BLOB_REJECTS,
  K.BLOSSOM_SERVERS_UPDATED_AT,
  K.LAST_BACKUP_DATA,
  K.LAST_BACKUP_HASHES,
  K.LAST_BACKUP_COUNTS,
  K.RESTORE_HISTORY,
  K.LAST_EXPLICIT_RESTORE,
  LAST_SYNCED_MANIFEST_ID_KEY,
  K.DEVICE_ID,
  ...DEVICE_CLASS_KEYS,
];

/** A change to one of these (also behind "<class>:") tells the storage listeners. */
export const WATCHED_KEYS: readonly string[] = [
  K.CUSTOM_FEEDS,
  K.COLLAPSED_NOTES,
  K.DISMISSED_NOTES,
  K.DISMISSED_THREAD_ROOTS,
  K.FRIENDS,
  K.BROWSE_RELAYS,
  K.RSS_FEEDS,
  K.SAVED_MINIMIZED_NOTES,
  K.BOOKMARK_IDS,
  K.PINNED_NOTE_IDS,
  K.TAB_FILTERS,
  K.ONBOARDING_SKIPPED,
  K.BANNER_HEIGHT_PCT,
  K.BANNER_FIT_MODE,
  K.RENDER_MARKDOWN,
  K.FILE_LOGGING,
];

/** Keys whose value is a JSON array of id texts. */
export const ID_LIST_KEYS: readonly string[] = [
  K.COLLAPSED_NOTES,
  K.DISMISSED_NOTES,
  K.DISMISSED_THREAD_ROOTS,
  K.SAVED_MINIMIZED_NOTES,
  K.BOOKMARK_IDS,
  K.PINNED_NOTE_IDS,
  K.FRIENDS,
  K.BROWSE_RELAYS,
  K.RSS_FEEDS,
  K.BLOCKED_RELAYS,
];

/** Keys whose removed items leave a deletion record. */
export const TOMBSTONED_KEYS: readonly string[] = [...ID_LIST_KEYS, K.CUSTOM_FEEDS, K.TAB_FILTERS];

/** Whether a key is watched, also behind one of the device classes. */
export function isWatchedKey(key: string): boolean {
  if (WATCHED_KEYS.includes(key)) return true;
  const colon = key.indexOf(':');
  if (colon < 0) return false;
  const cls = key.slice(0, colon);
  return (DEVICE_CLASSES as readonly string[]).includes(cls) && WATCHED_KEYS.includes(key.slice(colon + 1));
}

export interface RelayMetadataEntry {
  url: string;
  read: boolean;
  write: boolean;
}

export interface AppConfig {
  theme: 'dark' | 'light' | 'system';
  relayMetadata: { relays: RelayMetadataEntry[]; updatedAt: number };
  publishClientTag?: boolean;
}

export const APP_CONFIG_DEFAULT: AppConfig = {
  theme: 'light',
  relayMetadata: { relays: [], updatedAt: 0 },
  publishClientTag: false,
};

/**
 * The value readers use when a key is absent (as the parsed JSON value; plain
 * text keys as their text). Keys without an entry have no default. The profile
 * card's collapsed state depends on the screen (collapsed on a small one).
 */
export const STORAGE_DEFAULTS: Readonly<Partial<Record<StorageKeyName, unknown>>> = {
  CUSTOM_FEEDS: [],
  COLLAPSED_NOTES: [],
  SAVED_MINIMIZED_NOTES: [],
  BOOKMARK_IDS: [],
  PINNED_NOTE_IDS: [],
  DISMISSED_NOTES: [],
  DISMISSED_THREAD_ROOTS: [],
  BROWSE_RELAYS: [],
  RSS_FEEDS: [],
  TAB_FILTERS: {},
  APP_CONFIG: APP_CONFIG_DEFAULT,
  NWC: '',
  NOTIFICATIONS_LAST_SEEN: 0,
  REPLIES_LAST_SEEN: 0,
  NOTIFICATIONS_HIDDEN_TYPES: [],
  IMAGE_PROXY_TEMPLATE: '',
  TITLE_PROXY_TEMPLATE: '',
  COLLAPSE_REACTIONS: true,
  RENDER_MARKDOWN: true,
  SHOW_FEED_STATS: true,
  STICKY_TAB_BAR: true,
  ANON_WARN: true,
  ANON_RETAIN: true,
  SOUND_ACCELERATE: false,
  TAB_BAR_COLLAPSED: false,
  CATEGORIES_ENABLED: false,
  PUBLIC_BOOKMARKS: false,
  ONBOARDING_SKIPPED: false,
  CONSOLIDATE_SOUND: 'solitaire',
  ENHANCEMENTS_MODE: 'full',
  ANON_MODE: 'reuse',
  SHOW_ALL_EMBEDS: '0',
  BANNER_HEIGHT_PCT: 0,
  BANNER_FIT_MODE: 'crop',
  ONBOARDING_FOLLOW_TARGET: 10,
  IMAGE_SIZE_LIMIT: 'large',
  AVATAR_SIZE_LIMIT: 'none',
  AUTOFETCH_INTERVAL_SECS: 120,
  DEFAULT_COLUMN_COUNT: 3,
  FEED_LIMIT_MULTIPLIER: 1,
  AUTOFETCH: false,
  AUTOFETCH_SMALL: false,
  LOAD_ALL_MEDIA: false,
  LOAD_ALL_MEDIA_SMALL: false,
  AUTO_CONSOLIDATE: false,
  AUTO_SCROLL_TOP: false,
  FILTERS_OPEN: false,
  PROFILE_NAME_HISTORY: {},
};

/** Keys whose value is plain text rather than JSON. */
export const PLAIN_TEXT_KEYS: readonly string[] = [
  K.NWC,
  K.IMAGE_PROXY_TEMPLATE,
  K.TITLE_PROXY_TEMPLATE,
  K.SHOW_ALL_EMBEDS,
];

// Further keys of this module in the store.
export const ACTIVE_USER_KEY = 'sorvaline:active-user-pubkey';
export const TOMBSTONES_KEY = 'sorvaline:tombstones';
export const TOMBSTONES_REPAIR_KEY = 'sorvaline:tombstones-repair-2026-08b';
export const MIGRATED_MARKER_KEY = '__idb_migrated_from_ls__';
export const EXPUNGE_PREFIX = 'sorvaline:expunge-at:';
export const BACKUP_CHECKED_PREFIX = 'sorvaline:backup-checked:';
export const PARKED_PREFIX = 'user:';

/** The parked copy of one account key. */
export function parkedKey(pubkey: string, key: string): string {
  return `${PARKED_PREFIX}${pubkey}:${key}`;
}

// Keys other features keep in this store.
export const PROFILE_CACHE_PREFIX = 'profile-cache:';
export const CUSTOM_FEED_CACHE_PREFIX = 'custom-feed-cache:';
export const CUSTOM_FEED_METADATA_PREFIX = 'custom-feed-metadata:';
export const FEED_COVERAGE_PREFIX = 'feed-coverage:';
export const RELAY_HEALTH_PREFIX = 'relay-health:';

/** Keys the mirror never holds (large values read from the database when needed). */
export function isNeverMirrored(key: string): boolean {
  return key.startsWith(CUSTOM_FEED_CACHE_PREFIX) || key === K.LAST_BACKUP_DATA;
}

/** Cache-like keys the mirror may drop when full. */
export function isEvictable(key: string): boolean {
  return (
    key.startsWith(PROFILE_CACHE_PREFIX) ||
    key.startsWith(CUSTOM_FEED_METADATA_PREFIX) ||
    key.startsWith(RELAY_HEALTH_PREFIX)
  );
}

/** The page's keys in localStorage (none of them is ever copied into the store). */
export const LOCAL_STORAGE_KEYS = {
  LOGIN: 'sorvaline:login',
  LOGIN_PENDING_MIGRATION: 'sorvaline:login-pending-migration',
  SIGNER_ONLY_MIGRATED: 'sorvaline:signer-only-migrated',
  AMBER_PERMS_FINGERPRINT: 'sorvaline:amber-perms-fingerprint',
  AMBER_CLIENT_NSEC: 'sorvaline:amber-client-nsec',
  IMAGE_PROXY_TEMPLATE: 'sorvaline:image-proxy-template',
  TITLE_PROXY_TEMPLATE: 'sorvaline:title-proxy-template',
  FEED_MODEL_VERSION: 'sorvaline:feed-model-version',
  EMOJI_FAVORITES: 'sorvaline:emoji-favorites',
  DESKTOP_DIAG: 'sorvaline:desktop-diag',
  DESKTOP_UPDATE_DISMISSED: 'sorvaline:desktop-update-dismissed',
  MENTION_NAME_HISTORY: 'sorvaline:mention-name-history',
  FRIENDS: 'nostr-friends',
} as const;

/** localStorage "sorvaline:backup-checked-ls:<public key>". */
export const BACKUP_CHECKED_LS_PREFIX = 'sorvaline:backup-checked-ls:';

/** Whether a localStorage key is one of the page's own localStorage keys. */
export function isLocalStorageOnlyKey(key: string): boolean {
  return (
    (Object.values(LOCAL_STORAGE_KEYS) as string[]).includes(key) || key.startsWith(BACKUP_CHECKED_LS_PREFIX)
  );
}

/** The page's keys in sessionStorage. */
export const SESSION_STORAGE_KEYS = {
  ACTIVE_TAB: 'sorvaline:active-tab',
  SCROLL_POSITIONS: 'sorvaline:scroll-positions',
  NEW_USER: 'sorvaline:new-user',
  ONBOARDING_INTRO: 'sorvaline:onboarding-intro',
  OPEN_THREAD: 'sorvaline:open-thread',
  SESSION_COLLAPSED: 'sorvaline:session-collapsed',
  SOFT_DISMISSED: 'sorvaline:soft-dismissed',
  SKIP_BACKUP_CHECK: 'sorvaline:skip-backup-check',
  ISOLATION_SWITCHED: 'sorvaline:isolation-switched',
  BUNDLE_RECOVERY: 'sorvaline:bundle-recovery',
} as const;
