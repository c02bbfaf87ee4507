// Categories, the category filter and searchable text.
import type { NostrEvent } from 'nostr-tools';
import { embeddedEvent, firstTagValue, isRepostKind } from './events';
import { heldMemo, memoOf } from './noteMemo';
import { reactionTargetId } from './replies';

declare module './noteMemo' {
  interface NoteMemo {
    categories?: ReadonlySet<NoteCategory>;
  }
}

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

// Path endings (after a dot, any case) of video and image files, and of audio or video.
const VIDEO_EXTS = ['mp4', 'mp3', 'webm', 'mov', 'm4v', 'm3u8'];
const IMAGE_EXTS = ['jpg', 'jpeg', 'png', 'webp', 'svg', 'bmp', 'ico', 'gif'];
const AV_EXTS = ['mp4', 'webm', 'mov', 'm4v', 'm3u8', 'mp3', 'ogg'];

const onHost = (host: string, list: readonly string[]) =>
  list.some((h) => host === h || host.endsWith('.' + h));

// A plain address: ASCII host name (its last label not numeric), an optional
// port, then the path. Anything else goes through the URL parser.
const PLAIN_LINK = /^https?:\/\/([a-z0-9-]+(?:\.[a-z0-9-]+)*\.[a-z-][a-z0-9-]*|[a-z][a-z0-9-]*)(?::(\d{1,5}))?([/?#]|$)/i;

interface LinkParts {
  hostname: string;
  pathname: string;
}

/** Host name (lower case) and path of a link, as the URL parser gives them. */
export function linkParts(raw: string): LinkParts | null {
  const m = PLAIN_LINK.exec(raw);
  if (m && (m[2] === undefined || Number(m[2]) <= 65_535)) {
    const rest = raw.slice(m[0].length - m[3]!.length);
    const end = rest.search(/[?#]/);
    const path = end < 0 ? rest : rest.slice(0, end);
    // Dot segments, backslashes and escapes are left to the parser.
    if (!/\/\.|\\|%/.test(path)) return { hostname: m[1]!.toLowerCase(), pathname: path === '' ? '/' : path };
  }
  try {
    const u = new URL(raw);
    return { hostname: u.hostname.toLowerCase(), pathname: u.pathname };
  } catch {
    return null;
  }
}

function imetaMentions(e: NostrEvent, word: string): boolean {
  for (const t of e.tags) {
    if (t[0] !== 'imeta') continue;
    for (let i = 1; i < t.length; i++) if (typeof t[i] === 'string' && t[i]!.includes(word)) return true;
  }
  return false;
}

// The host lists by name: a host belongs to a list when it or one of its
// parent domains is named there.
const ON_VIDEO = 1;
const ON_IMAGE = 2;
const ON_MEDIA = 4;
const HOST_LISTS = new Map<string, number>();
for (const [list, flag] of [[VIDEO_SERVICES, ON_VIDEO], [IMAGE_HOSTS, ON_IMAGE], [MEDIA_HOSTS, ON_MEDIA]] as const)
  for (const h of list) HOST_LISTS.set(h, (HOST_LISTS.get(h) ?? 0) | flag);

function hostFlags(host: string): number {
  let flags = HOST_LISTS.get(host) ?? 0;
  for (let i = host.indexOf('.'); i >= 0; i = host.indexOf('.', i + 1)) flags |= HOST_LISTS.get(host.slice(i + 1)) ?? 0;
  return flags;
}

const VIDEO = 1;
const IMAGE = 2;

// Reading links for media: a plain address (as above) is read in place,
// without cutting the text into parts; anything else goes through `linkParts`.

const lower = (c: number) => (c >= 65 && c <= 90 ? c + 32 : c);
const isLetter = (c: number) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90);
const isDigit = (c: number) => c >= 48 && c <= 57;
const isHostChar = (c: number) => isLetter(c) || isDigit(c) || c === 45 || c === 46;

/** Whether `text` holds `word` (lower-case ASCII) at `at`, in any case. */
function wordAt(text: string, at: number, word: string): boolean {
  if (at < 0 || at + word.length > text.length) return false;
  for (let i = 0; i < word.length; i++) if (lower(text.charCodeAt(at + i)) !== word.charCodeAt(i)) return false;
  return true;
}

/** The characters that end a link in a text: white space (as `\s` reads it), <, >, " and '. */
function endsLink(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 128) return c === 60 || c === 62 || c === 34 || c === 39;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

// The host lists as [host, flag] pairs, for comparing in place.
const HOST_PAIRS: ReadonlyArray<readonly [string, number]> = [...HOST_LISTS];

/** `hostFlags` of the host name at [from, to) of `text` (ASCII letters, digits, '-' and '.'). */
function hostFlagsAt(text: string, from: number, to: number): number {
  let flags = 0;
  const n = to - from;
  for (const [h, flag] of HOST_PAIRS) {
    const at = to - h.length;
    if (h.length > n || (h.length < n && text.charCodeAt(at - 1) !== 46)) continue;
    if (wordAt(text, at, h)) flags |= flag;
  }
  return flags;
}

/** Whether the path at [from, to) of `text` ends in "." and one of `exts`, in any case. */
function endsWithExt(text: string, from: number, to: number, exts: readonly string[]): boolean {
  for (const x of exts) if (to - x.length - 1 >= from && text.charCodeAt(to - x.length - 1) === 46 && wordAt(text, to - x.length, x)) return true;
  return false;
}

/** The media bits of a link on a host with list flags `on` and the path at [from, to) of `text`. */
function pathMedia(on: number, text: string, from: number, to: number): number {
  const video = (on & ON_VIDEO) !== 0 || endsWithExt(text, from, to, VIDEO_EXTS);
  const image =
    endsWithExt(text, from, to, IMAGE_EXTS) || (on & ON_IMAGE) !== 0 || ((on & ON_MEDIA) !== 0 && !endsWithExt(text, from, to, AV_EXTS));
  return (video ? VIDEO : 0) | (image ? IMAGE : 0);
}

/** The media bits of one link of the form `PLAIN_LINK` reads, or -1 when it is not of that form. */
function plainLinkMedia(text: string, hostFrom: number, end: number): number {
  // The host: the longest run of host characters, then checked label by label.
  let hostTo = hostFrom;
  while (hostTo < end && isHostChar(text.charCodeAt(hostTo))) hostTo++;
  if (hostTo === hostFrom) return -1;
  let labelFrom = hostFrom;
  let dotted = false;
  for (let i = hostFrom; i <= hostTo; i++) {
    if (i < hostTo && text.charCodeAt(i) !== 46) continue;
    if (i === labelFrom) return -1;
    if (i < hostTo) {
      dotted = true;
      labelFrom = i + 1;
    }
  }
  // Dotted: the last label does not start with a digit; else a letter starts it.
  const first = text.charCodeAt(labelFrom);
  if (dotted ? isDigit(first) : !isLetter(first)) return -1;
  // An optional port of one to five digits, at most 65535.
  let pathFrom = hostTo;
  if (pathFrom < end && text.charCodeAt(pathFrom) === 58) {
    let port = 0;
    let i = pathFrom + 1;
    while (i < end && isDigit(text.charCodeAt(i))) port = port * 10 + text.charCodeAt(i++) - 48;
    const digits = i - pathFrom - 1;
    if (digits < 1 || digits > 5 || port > 65_535) return -1;
    pathFrom = i;
  }
  // Then the end of the link, or a path, query or fragment.
  if (pathFrom < end) {
    const c = text.charCodeAt(pathFrom);
    if (c !== 47 && c !== 63 && c !== 35) return -1;
  }
  let pathTo = pathFrom;
  for (; pathTo < end; pathTo++) {
    const c = text.charCodeAt(pathTo);
    if (c === 63 || c === 35) break;
    // Dot segments, backslashes and escapes are left to the parser.
    if (c === 92 || c === 37 || (c === 46 && pathTo > pathFrom && text.charCodeAt(pathTo - 1) === 47)) return -1;
  }
  return pathMedia(hostFlagsAt(text, hostFrom, hostTo), text, pathFrom, pathTo);
}

/**
 * The media bits of the links in a text. A link is "http" or "https" (any
 * case), "://", then at least one character up to one that ends a link.
 */
function linksMedia(text: string): number {
  let bits = 0;
  let from = 0;
  while (bits !== (VIDEO | IMAGE)) {
    const at = text.indexOf('://', from);
    if (at < 0) break;
    const start = wordAt(text, at - 4, 'http') ? at - 4 : wordAt(text, at - 5, 'https') ? at - 5 : -1;
    let end = at + 3;
    if (start >= 0) while (end < text.length && !endsLink(text.charCodeAt(end))) end++;
    if (end === at + 3) {
      from = at + 1;
      continue;
    }
    from = end;
    const plain = plainLinkMedia(text, at + 3, end);
    if (plain >= 0) {
      bits |= plain;
      continue;
    }
    const u = linkParts(text.slice(start, end));
    if (u) bits |= pathMedia(hostFlags(u.hostname), u.pathname, 0, u.pathname.length);
  }
  return bits;
}

/** Whether a note shows video (bit 1) and images (bit 2), reading its links once. */
function mediaOf(e: NostrEvent): number {
  const video = e.kind === 34235 || e.kind === 34236 || imetaMentions(e, 'video');
  const image = imetaMentions(e, 'image');
  const bits = (video ? VIDEO : 0) | (image ? IMAGE : 0);
  return bits === (VIDEO | IMAGE) ? bits : bits | linksMedia(e.content);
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
// A reaction to a repost of a repost …: targets are followed this far.
const MAX_TARGET_DEPTH = 3;

const wraps = (kind: number) => kind === 7 || kind === 9735 || isRepostKind(kind);

// Category sets are shared per combination (a note's set is never changed).
const CATEGORY_BIT = new Map<NoteCategory, number>(NOTE_CATEGORIES.map((c, i) => [c, 1 << i]));
const categorySets = new Map<number, ReadonlySet<NoteCategory>>();
const bit = (c: NoteCategory) => CATEGORY_BIT.get(c)!;
const WRAPPED_SKIP = bit('shortNotes') | bit('replies') | bit('other') | bit('reactions') | bit('reposts');

function categorySet(mask: number): ReadonlySet<NoteCategory> {
  let set = categorySets.get(mask);
  if (!set) {
    set = new Set(NOTE_CATEGORIES.filter((c) => (mask & bit(c)) !== 0));
    categorySets.set(mask, set);
  }
  return set;
}

function hasETag(e: NostrEvent): boolean {
  for (const t of e.tags) if (t[0] === 'e') return true;
  return false;
}

// Set in a mask when the answer depends on notes not known yet.
const UNSETTLED = 1 << 30;

/** The note's categories as bits, with UNSETTLED when it may change as more notes become known. */
function categoryMask(e: NostrEvent, m: EventMap | undefined, depth: number): number {
  // The caller has looked for a kept answer of the top note.
  const known = depth > 0 ? heldMemo(e)?.categories : undefined;
  if (known) {
    let mask = 0;
    for (const c of known) mask |= bit(c);
    return mask;
  }

  let targetId: string | null = null;
  if (e.kind === 7) targetId = reactionTargetId(e);
  else if (e.kind === 9735 || isRepostKind(e.kind) || e.kind === 1) targetId = firstTagValue(e, 'e') ?? null;
  let target = targetId !== null ? m?.get(targetId) : undefined;
  const found = target !== undefined;
  if (!target && isRepostKind(e.kind)) target = embeddedEvent(e) ?? undefined;
  const wrapped = wraps(e.kind) && target !== undefined ? target : undefined;

  let mask = 0;
  const media = mediaOf(e);
  const wrappedMedia = wrapped ? mediaOf(wrapped) : 0;
  if (
    VIDEO_KINDS.has(e.kind) ||
    (media & VIDEO) !== 0 ||
    (e.kind === 16 && VIDEO_REPOST_KINDS.has(firstTagValue(e, 'k') ?? '')) ||
    (wrapped && (VIDEO_KINDS.has(wrapped.kind) || (wrappedMedia & VIDEO) !== 0))
  ) {
    mask |= bit('videos');
  }
  if (e.kind === 20 || (media & IMAGE) !== 0 || (wrappedMedia & IMAGE) !== 0) mask |= bit('images');

  if (e.kind === 30023) mask |= bit(isRecipe(e) ? 'recipes' : 'longForm');
  else if (e.kind === 1) mask |= bit(hasETag(e) ? 'replies' : 'shortNotes');
  else if (e.kind === 1063) {
    const type = firstTagValue(e, 'm') ?? '';
    if (type.startsWith('video/')) mask |= bit('videos');
    else if (type.startsWith('image/')) mask |= bit('images');
  } else {
    const byKind = KIND_CATEGORIES[e.kind];
    if (byKind) mask |= bit(byKind);
  }

  if (wrapped && depth < MAX_TARGET_DEPTH) mask |= categoryMask(wrapped, m, depth + 1) & ~WRAPPED_SKIP & ~UNSETTLED;
  if (mask === 0) mask = bit('other');

  let settled = true;
  if (e.kind === 1) {
    for (const t of e.tags) {
      if (t[0] === 'e' && !(m?.has(t[1] ?? '') ?? false)) {
        settled = false;
        break;
      }
    }
  }
  if (targetId !== null && !found) settled = false;
  return settled ? mask : mask | UNSETTLED;
}

function categoriesAt(e: NostrEvent, m: EventMap | undefined): ReadonlySet<NoteCategory> {
  const known = heldMemo(e)?.categories;
  if (known) return known;
  const mask = categoryMask(e, m, 0);
  const cats = categorySet(mask & ~UNSETTLED);
  if ((mask & UNSETTLED) === 0) memoOf(e).categories = cats;
  return cats;
}

/** The categories of a note; `m` finds the events that reactions, zaps and reposts point to. */
export function noteCategories(event: NostrEvent, m?: EventMap): ReadonlySet<NoteCategory> {
  return categoriesAt(event, m);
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
  if (mode === 'strict') {
    for (const c of categories) if (isHidden(c)) return false;
    return true;
  }
  // "any": a special category decides when there is one, else any category.
  let special = false;
  for (const c of categories) {
    if (BASE_CATEGORIES.has(c as NoteCategory)) continue;
    special = true;
    if (!isHidden(c)) return true;
  }
  if (special) return false;
  for (const c of categories) if (!isHidden(c)) return true;
  return false;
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
