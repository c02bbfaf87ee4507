// Content categories of notes, the category filter and searchable text.
import { embeddedEvent, firstTagValue, isRepostKind, type NostrEvent } from './events';
import { reactionTargetId } from './replies';

export const NOTE_CATEGORIES = [
  'shortNotes',
  'replies',
  'longForm',
  'reposts',
  'reactions',
  'videos',
  'images',
  'highlights',
  'recipes',
  'other',
  'voice',
  'podcast',
  'live',
  'bookmark',
  'nsite',
  'gratitude',
  'git',
  'emoji',
] as const;
export type NoteCategory = (typeof NOTE_CATEGORIES)[number];

export const BASE_CATEGORIES: ReadonlySet<NoteCategory> = new Set(['shortNotes', 'replies', 'other']);

/** Kinds whose category follows from the kind alone. */
export const KIND_CATEGORIES: Readonly<Record<number, NoteCategory>> = {
  6: 'reposts',
  16: 'reposts',
  7: 'reactions',
  9735: 'reactions',
  9802: 'highlights',
  1111: 'replies',
  1068: 'shortNotes',
  6969: 'shortNotes',
  1222: 'voice',
  54: 'podcast',
  30311: 'live',
  39701: 'bookmark',
  35128: 'nsite',
  36669: 'gratitude',
  30617: 'git',
  30618: 'git',
  1617: 'git',
  1618: 'git',
  1619: 'git',
  1621: 'git',
  1630: 'git',
  1631: 'git',
  1632: 'git',
  1633: 'git',
  30030: 'emoji',
};

const VIDEO_SERVICES = ['youtube.com', 'youtu.be', 'youtube-nocookie.com', 'vimeo.com', 'twitch.tv', 'rumble.com', 'dailymotion.com', 'streamable.com', 'odysee.com', 'zap.stream'];
const IMAGE_HOSTS = ['imgur.com', 'i.imgur.com', 'imgproxy.snort.social', 'image.nostr.build', 'i.nostr.build', 'pbs.twimg.com', 'primal.b-cdn.net'];
const MEDIA_HOSTS = ['nostr.build', 'void.cat', 'blossom.primal.net', 'cdn.satellite.earth', 'nostrcheck.me', 'files.sovbit.host', 'blossom.band'];
const RECIPE_SITES = ['allrecipes.com', 'foodnetwork.com', 'seriouseats.com', 'bbcgoodfood.com', 'epicurious.com', 'cooking.nytimes.com', 'bonappetit.com', 'food52.com', 'simplyrecipes.com', 'budgetbytes.com', 'zestfulkitchen.com'];

const VIDEO_ENDINGS = /\.(mp4|mp3|webm|mov|m4v|m3u8)$/i;
const IMAGE_ENDINGS = /\.(jpg|jpeg|png|webp|svg|bmp|ico|gif)$/i;
const AV_ENDINGS = /\.(mp4|webm|mov|m4v|m3u8|mp3|ogg)$/i;
const LINK = /https?:\/\/[^\s<>"']+/gi;

const onHost = (host: string, list: readonly string[]) =>
  list.some((h) => host === h || host.endsWith('.' + h));

function links(text: string): URL[] {
  const out: URL[] = [];
  for (const m of text.matchAll(LINK)) {
    try {
      out.push(new URL(m[0]));
    } catch {
      // not a URL
    }
  }
  return out;
}

const imetaMentions = (e: NostrEvent, word: string) =>
  e.tags.some((t) => t[0] === 'imeta' && t.slice(1).some((v) => typeof v === 'string' && v.includes(word)));

export function isVideoNote(e: NostrEvent): boolean {
  if (e.kind === 34235 || e.kind === 34236 || imetaMentions(e, 'video')) return true;
  return links(e.content).some((u) => onHost(u.hostname.toLowerCase(), VIDEO_SERVICES) || VIDEO_ENDINGS.test(u.pathname));
}

export function isImageNote(e: NostrEvent): boolean {
  if (imetaMentions(e, 'image')) return true;
  return links(e.content).some((u) => {
    const host = u.hostname.toLowerCase();
    if (IMAGE_ENDINGS.test(u.pathname) || onHost(host, IMAGE_HOSTS)) return true;
    return onHost(host, MEDIA_HOSTS) && !AV_ENDINGS.test(u.pathname);
  });
}

function isRecipe(e: NostrEvent): boolean {
  for (const t of e.tags) {
    if (t[0] === 't' && t[1]?.toLowerCase() === 'recipe') return true;
    if (t[0] === 'r' && typeof t[1] === 'string') {
      try {
        if (onHost(new URL(t[1]).hostname.toLowerCase(), RECIPE_SITES)) return true;
      } catch {
        // not a URL
      }
    }
  }
  return false;
}

export type EventMap = ReadonlyMap<string, NostrEvent>;

const VIDEO_KINDS = new Set([21, 22]);
const VIDEO_REPOST_KINDS = new Set(['34235', '34236', '21', '22']);
const categoryCache = new WeakMap<NostrEvent, ReadonlySet<NoteCategory>>();
// A reaction to a repost of a repost …: targets are followed this far.
const MAX_TARGET_DEPTH = 3;

const wraps = (kind: number) => kind === 7 || kind === 9735 || isRepostKind(kind);

function categoriesAt(e: NostrEvent, m: EventMap | undefined, depth: number): ReadonlySet<NoteCategory> {
  const known = categoryCache.get(e);
  if (known) return known;

  let targetId: string | null = null;
  if (e.kind === 7) targetId = reactionTargetId(e);
  else if (e.kind === 9735 || isRepostKind(e.kind) || e.kind === 1) targetId = firstTagValue(e, 'e') ?? null;
  let target = targetId !== null ? m?.get(targetId) : undefined;
  const found = target !== undefined;
  if (!target && isRepostKind(e.kind)) target = embeddedEvent(e) ?? undefined;
  const wrapped = wraps(e.kind) && target !== undefined ? target : undefined;

  const cats = new Set<NoteCategory>();
  if (
    VIDEO_KINDS.has(e.kind) ||
    isVideoNote(e) ||
    (e.kind === 16 && VIDEO_REPOST_KINDS.has(firstTagValue(e, 'k') ?? '')) ||
    (wrapped && (VIDEO_KINDS.has(wrapped.kind) || isVideoNote(wrapped)))
  ) {
    cats.add('videos');
  }
  if (e.kind === 20 || isImageNote(e) || (wrapped && isImageNote(wrapped))) cats.add('images');

  if (e.kind === 30023) cats.add(isRecipe(e) ? 'recipes' : 'longForm');
  else if (e.kind === 1) cats.add(e.tags.some((t) => t[0] === 'e') ? 'replies' : 'shortNotes');
  else if (e.kind === 1063) {
    const type = firstTagValue(e, 'm') ?? '';
    if (type.startsWith('video/')) cats.add('videos');
    else if (type.startsWith('image/')) cats.add('images');
  } else {
    const byKind = KIND_CATEGORIES[e.kind];
    if (byKind) cats.add(byKind);
  }

  if (wrapped && depth < MAX_TARGET_DEPTH) {
    for (const c of categoriesAt(wrapped, m, depth + 1)) {
      if (!BASE_CATEGORIES.has(c) && c !== 'reactions' && c !== 'reposts') cats.add(c);
    }
  }
  if (cats.size === 0) cats.add('other');

  let settled = true;
  if (e.kind === 1) settled = e.tags.every((t) => t[0] !== 'e' || (m?.has(t[1] ?? '') ?? false));
  if (targetId !== null && !found) settled = false;
  if (settled && depth === 0) categoryCache.set(e, cats);
  return cats;
}

/** The categories of a note; `m` finds the events that reactions, zaps and reposts point to. */
export function noteCategories(event: NostrEvent, m?: EventMap): ReadonlySet<NoteCategory> {
  return categoriesAt(event, m, 0);
}

export type FilterMode = 'strict' | 'any';

/** Whether a note with `categories` shows while the filter keys in `hidden` are off. */
export function categoryVisible(
  categories: ReadonlySet<string>,
  hidden: ReadonlySet<string>,
  keyOf: Readonly<Record<string, string | undefined>>,
  mode: FilterMode,
): boolean {
  if (hidden.size === 0) return true;
  const isHidden = (c: string) => {
    const key = keyOf[c];
    return key !== undefined && hidden.has(key);
  };
  const cats = [...categories];
  if (mode === 'strict') return !cats.some(isHidden);
  const special = cats.filter((c) => !BASE_CATEGORIES.has(c as NoteCategory));
  if (special.length > 0) return special.some((c) => !isHidden(c));
  return cats.some((c) => !isHidden(c));
}

/** An explicit mode wins; else few hidden → "strict", few shown → "any", else the default. */
export function categoryFilterMode(
  explicit: FilterMode | null | undefined,
  hiddenCount: number,
  totalCount: number,
  fallback: FilterMode = 'any',
): FilterMode {
  if (explicit) return explicit;
  if (hiddenCount < 5) return 'strict';
  if (totalCount - hiddenCount < 5) return 'any';
  return fallback;
}

export type CategoryStats = Record<NoteCategory, number> & { total: number };

export function categoryStats(events: readonly NostrEvent[], m?: EventMap): CategoryStats | undefined {
  if (events.length === 0) return undefined;
  const stats = { total: events.length } as CategoryStats;
  for (const c of NOTE_CATEGORIES) stats[c] = 0;
  for (const e of events) for (const c of noteCategories(e, m)) stats[c] += 1;
  return stats;
}

const REPOST_DEPTH = 3;

/** The title, summary and content of a note (of the reposted note for reposts), joined by line breaks. */
export function searchableText(event: NostrEvent, lookup?: (id: string) => NostrEvent | undefined): string {
  let current = event;
  for (let i = 0; i < REPOST_DEPTH && isRepostKind(current.kind); i++) {
    const firstE = firstTagValue(current, 'e');
    const next = embeddedEvent(current) ?? (firstE !== undefined ? lookup?.(firstE) : undefined);
    if (!next) return '';
    current = next;
  }
  if (isRepostKind(current.kind)) return '';
  return [firstTagValue(current, 'title'), firstTagValue(current, 'summary'), current.content]
    .filter((s): s is string => typeof s === 'string' && s !== '')
    .join('\n');
}

/** Window of a feed read by the number of authors it covers. */
export function feedWindowSeconds(authors: number): number {
  if (authors <= 500) return 3600;
  if (authors <= 1000) return 1800;
  return 600;
}
