// Emoji sets (NIP-30 kind 30030) and the emoji list (kind 10030): reading
// events into packs, addresses, shortcodes and the events written back.
import type { NostrEvent } from '@nostrify/types';

export interface EmojiItem {
  shortcode: string;
  url: string;
}

export interface EmojiPack {
  name: string;
  dTag: string;
  emojis: readonly EmojiItem[];
  pubkey: string;
  /** The time of the set event this pack was read from (absent for the built-in pack). */
  createdAt?: number;
}

export const SET_KIND = 30030;
export const LIST_KIND = 10030;
export const SHORTCODE_MAX = 32;
export const BROWSE_MAX = 30;
export const DEFAULT_SET_NAME = 'My Emojis';

function tagValue(event: Pick<NostrEvent, 'tags'>, name: string): string | undefined {
  return event.tags.find((t) => t[0] === name)?.[1];
}

/** The pack an event describes; `fallbackName` when it has neither title nor d value. */
export function packFromEvent(event: Pick<NostrEvent, 'tags' | 'pubkey'> & { created_at?: number }, fallbackName: string): EmojiPack {
  const dTag = tagValue(event, 'd') ?? '';
  const title = tagValue(event, 'title');
  const emojis = event.tags
    .filter((t) => t[0] === 'emoji' && typeof t[1] === 'string' && t[1] !== '' && typeof t[2] === 'string' && t[2] !== '')
    .map((t) => ({ shortcode: t[1] as string, url: t[2] as string }));
  const pack: EmojiPack = { name: title || dTag || fallbackName, dTag, emojis, pubkey: event.pubkey };
  if (typeof event.created_at === 'number') pack.createdAt = event.created_at;
  return pack;
}

export function setAddress(pack: Pick<EmojiPack, 'pubkey' | 'dTag'>): string {
  return `${SET_KIND}:${pack.pubkey}:${pack.dTag}`;
}

export interface SetAddress {
  kind: number;
  pubkey: string;
  d: string;
}

/** "kind:pubkey:d" split at the first two colons; null when it does not read. */
export function parseSetAddress(address: string): SetAddress | null {
  const first = address.indexOf(':');
  if (first < 0) return null;
  const second = address.indexOf(':', first + 1);
  if (second < 0) return null;
  const kindText = address.slice(0, first);
  const pubkey = address.slice(first + 1, second);
  const d = address.slice(second + 1);
  if (!/^\d+$/.test(kindText) || pubkey === '' || d === '') return null;
  return { kind: Number(kindText), pubkey, d };
}

/** The subscribed set addresses of an emoji list. */
export function subscribedAddresses(list: Pick<NostrEvent, 'tags'> | null | undefined): string[] {
  return (list?.tags ?? []).filter((t) => t[0] === 'a' && typeof t[1] === 'string' && t[1].startsWith('30030:')).map((t) => t[1] as string);
}

/** Newest event per (pubkey, d value). */
export function newestPerAddress<T extends Pick<NostrEvent, 'tags' | 'pubkey' | 'created_at'>>(events: readonly T[]): T[] {
  const best = new Map<string, T>();
  for (const e of events) {
    const key = `${e.pubkey}:${tagValue(e, 'd') ?? ''}`;
    const cur = best.get(key);
    if (!cur || e.created_at > cur.created_at) best.set(key, e);
  }
  return [...best.values()];
}

/** The user's sets: own and subscribed, newest per address, without empty ones, by name, the built-in pack first. */
export function collectSets(events: readonly NostrEvent[], builtIn: EmojiPack): EmojiPack[] {
  const packs = newestPerAddress(events)
    .map((e) => packFromEvent(e, 'Custom'))
    .filter((p) => p.emojis.length > 0)
    .sort((a, b) => a.name.localeCompare(b.name));
  return [builtIn, ...packs];
}

/** The public browse list: newest per address, without empty ones, the largest first, at most 30. */
export function browseSets(events: readonly NostrEvent[]): EmojiPack[] {
  return newestPerAddress(events)
    .map((e) => packFromEvent(e, 'Untitled'))
    .filter((p) => p.emojis.length > 0)
    .sort((a, b) => b.emojis.length - a.emojis.length)
    .slice(0, BROWSE_MAX);
}

/** A shortcode as the user typed it: letters, digits, "_" and "-" kept, anything else "_", at most 32 characters. */
export function cleanShortcode(text: string): string {
  return Array.from(text.trim().replace(/[^\p{L}\p{N}_-]/gu, '_'))
    .slice(0, SHORTCODE_MAX)
    .join('');
}

/**
 * `base`, or `base` with "_1", "_2", … until it is not taken; the base is cut
 * so that base and suffix together stay within the 32 characters.
 */
export function uniqueShortcode(base: string, taken: ReadonlySet<string>): string {
  if (!taken.has(base)) return base;
  const chars = Array.from(base);
  for (let i = 1; ; i++) {
    const suffix = `_${i}`;
    const next = `${chars.slice(0, Math.max(0, SHORTCODE_MAX - suffix.length)).join('')}${suffix}`;
    if (!taken.has(next)) return next;
  }
}

/** The shortcode of an uploaded file: its name without extension, cleaned, or "emoji_<ms>". */
export function uploadShortcode(fileName: string, taken: ReadonlySet<string>, now: number): string {
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  const base = cleanShortcode(stem) || `emoji_${now}`;
  return uniqueShortcode(base, taken);
}

/** Code points of a standard emoji in lower-case hexadecimal joined by "-", without "-fe0f". */
export function emojiCodeName(char: string): string {
  const hex = Array.from(char)
    .map((c) => (c.codePointAt(0) as number).toString(16))
    .join('-');
  return hex.replaceAll('-fe0f', '');
}

export function standardEmojiItem(char: string, imageBase: string): EmojiItem {
  const name = emojiCodeName(char);
  return { shortcode: `emoji_${name}`, url: `${imageBase}${name}.png` };
}

/** A new set's d value. */
export function newSetD(now: number = Date.now()): string {
  return `emoji-${now}`;
}

export interface Template {
  kind: number;
  content: string;
  tags: string[][];
}

export function setEventTemplate(dTag: string, name: string, emojis: readonly EmojiItem[]): Template {
  return {
    kind: SET_KIND,
    content: '',
    tags: [['d', dTag], ['title', name], ...emojis.map((e) => ['emoji', e.shortcode, e.url])],
  };
}

/** The "deleted" version of a set: only its d tag. */
export function emptiedSetTemplate(dTag: string): Template {
  return { kind: SET_KIND, content: '', tags: [['d', dTag]] };
}

/** The emoji list with one more subscription (base: the confirmed newest list, or none). */
export function listWithAddress(base: Pick<NostrEvent, 'tags' | 'content'> | null, address: string): Template {
  const tags = (base?.tags ?? []).map((t) => [...t]);
  if (!tags.some((t) => t[0] === 'a' && t[1] === address)) tags.push(['a', address]);
  return { kind: LIST_KIND, content: base?.content ?? '', tags };
}

export function listWithoutAddress(base: Pick<NostrEvent, 'tags' | 'content'> | null, address: string): Template {
  return {
    kind: LIST_KIND,
    content: base?.content ?? '',
    tags: (base?.tags ?? []).filter((t) => !(t[0] === 'a' && t[1] === address)).map((t) => [...t]),
  };
}

/** Whether an image URL may be used in a set entry typed by the user. */
export function isHttpsUrl(url: string): boolean {
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

export const HTTPS_ONLY = 'Emoji image URLs must start with https://';

/** An image URL shown large in the editor (animated pictures). */
export function isGifUrl(url: string): boolean {
  const lower = url.toLowerCase();
  return lower.endsWith('.gif') || lower.includes('.gif?');
}
