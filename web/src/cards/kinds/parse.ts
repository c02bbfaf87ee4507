// Readers of the tags of the special kinds. Pure: the bodies draw what these return.
import type { NostrEvent } from 'nostr-tools';
import { isLinkableUrl } from '../content/links';


/** The second entry of the first tag with that name. */
export function tagValue(event: Pick<NostrEvent, 'tags'>, name: string): string | undefined {
  const t = event.tags.find((x) => x[0] === name);
  return typeof t?.[1] === 'string' ? t[1] : undefined;
}

export function tagValues(event: Pick<NostrEvent, 'tags'>, name: string): string[] {
  return event.tags.filter((t) => t[0] === name && typeof t[1] === 'string').map((t) => t[1] as string);
}

/** An http(s) address from a tag, or undefined: nothing else becomes a link. */
export function safeHref(value: string | undefined): string | undefined {
  return value !== undefined && isLinkableUrl(value) ? value.trim() : undefined;
}

// ---- Git ----

export interface RepoRef {
  pubkey: string;
  identifier: string;
}

/** The repository a Git event belongs to: itself (30617) or its first "a" tag "30617:<author>:<id>". */
export function repoRef(event: NostrEvent): RepoRef | null {
  if (event.kind === 30617) return { pubkey: event.pubkey, identifier: tagValue(event, 'd') ?? '' };
  const a = tagValues(event, 'a').find((v) => v.startsWith('30617:'));
  if (!a) return null;
  const first = a.indexOf(':');
  const second = a.indexOf(':', first + 1);
  if (second < 0) return null;
  return { pubkey: a.slice(first + 1, second), identifier: a.slice(second + 1) };
}

/** An identifier that reads as a name: 3 to 100 characters and not 40 to 64 hex digits. */
export function usableIdentifier(id: string | undefined): string | undefined {
  if (id === undefined) return undefined;
  if (/^[0-9a-fA-F]{40,64}$/.test(id)) return undefined;
  return id.length >= 3 && id.length <= 100 ? id : undefined;
}

/** The repository name a Git event carries: its "name" tag, else its reference's usable identifier. */
export function gitRepoName(event: NostrEvent): string | undefined {
  const name = tagValue(event, 'name')?.trim();
  if (name) return name;
  return usableIdentifier(repoRef(event)?.identifier);
}

/** The last segment of a clone or web address used as a name ("x.git" → "x"). */
export function nameFromUrl(url: string | undefined): string | undefined {
  if (!url) return undefined;
  const parts = url.trim().replace(/\/+$/, '').split(/[/:#]/);
  let last = parts[parts.length - 1] ?? '';
  if (last.endsWith('.git')) last = last.slice(0, -4);
  if (last.length < 3 || last.includes('.')) return undefined;
  return last;
}

/** The name of a repository announcement (kind 30617). */
export function repositoryName(event: NostrEvent): string {
  const name = tagValue(event, 'name')?.trim();
  if (name) return name;
  return (
    nameFromUrl(tagValue(event, 'clone')) ??
    nameFromUrl(tagValue(event, 'web')) ??
    usableIdentifier(tagValue(event, 'd')) ??
    'Untitled repository'
  );
}

/** The root of a Git event: "E" for 1619, the "root" "e" (else the first "e") for statuses. */
export function gitRootId(event: NostrEvent): string | undefined {
  if (event.kind === 1619) return tagValue(event, 'E');
  if (event.kind >= 1630 && event.kind <= 1633) {
    const root = event.tags.find((t) => t[0] === 'e' && t[3] === 'root');
    return root?.[1] ?? tagValue(event, 'e');
  }
  return undefined;
}

/** The subject: the "subject" tag, else for a patch the "Subject:" line of its content. */
export function gitSubject(event: NostrEvent): string | undefined {
  const tag = tagValue(event, 'subject');
  if (tag) return tag;
  if (event.kind !== 1617) return undefined;
  const line = event.content.split('\n').find((l) => l.startsWith('Subject:'));
  if (line === undefined) return undefined;
  const text = line.slice('Subject:'.length).trim();
  return text.startsWith('[PATCH') ? text.replace(/^\[PATCH[^\]]*\]\s*/, '') : text;
}

/** A patch's description: after the "Subject:" header block up to the first "---" line. */
export function patchDescription(content: string): string {
  const lines = content.split('\n');
  const subject = lines.findIndex((l) => l.startsWith('Subject:'));
  if (subject < 0) return '';
  let i = subject + 1;
  while (i < lines.length && (lines[i] as string).trim() !== '') i++;
  const out: string[] = [];
  for (i += 1; i < lines.length; i++) {
    const l = lines[i] as string;
    if (l.startsWith('---')) break;
    out.push(l);
  }
  return out.join('\n').trim();
}

export interface RefEntry {
  name: string;
  hash?: string;
}

export interface RepoState {
  head?: string;
  headHash?: string;
  branches: RefEntry[];
  tags: RefEntry[];
}

/** A repository state (kind 30618): its HEAD branch and its branch and tag refs. */
export function repoState(event: NostrEvent): RepoState {
  const branches: RefEntry[] = [];
  const tags: RefEntry[] = [];
  for (const t of event.tags) {
    const name = t[0];
    if (typeof name !== 'string') continue;
    const hash = typeof t[1] === 'string' && t[1] !== '' ? t[1] : undefined;
    if (name.startsWith('refs/heads/')) branches.push({ name: name.slice(11), hash });
    else if (name.startsWith('refs/tags/')) tags.push({ name: name.slice(10), hash });
  }
  const headTag = tagValue(event, 'HEAD');
  const head = headTag ? headTag.replace(/^ref: /, '').replace(/^refs\/heads\//, '') : undefined;
  const headHash = head !== undefined ? branches.find((b) => b.name === head)?.hash?.slice(0, 8) : undefined;
  return { head, headHash, branches, tags };
}

/** "<name> (<hash8>), …" for up to 12 entries, then " +<n> more". */
export function refList(list: readonly RefEntry[]): string {
  const shown = list.slice(0, 12).map((r) => (r.hash ? `${r.name} (${r.hash.slice(0, 8)})` : r.name));
  const more = list.length > 12 ? ` +${list.length - 12} more` : '';
  return shown.join(', ') + more;
}

export function refToggleLabel(state: RepoState): string {
  const b = state.branches.length;
  let label = `Show ${b} ${b === 1 ? 'branch' : 'branches'}`;
  const t = state.tags.length;
  if (t > 0) label += ` & ${t} ${t === 1 ? 'tag' : 'tags'}`;
  return label;
}

// ---- listing (30402) ----

export interface Listing {
  title: string;
  summary?: string;
  location?: string;
  status?: string;
  visibility?: string;
  stock?: number;
  price?: string;
  images: string[];
  specs: Array<[string, string]>;
}

export function readListing(event: NostrEvent): Listing {
  const price = event.tags.find((t) => t[0] === 'price');
  let priceText: string | undefined;
  if (price && price[1]) {
    priceText = `${price[1]} ${price[2] ?? ''}`.trimEnd();
    if (price[3]) priceText += `/${price[3]}`;
  }
  const imageTags = event.tags
    .filter((t) => t[0] === 'image' && typeof t[1] === 'string' && t[1] !== '')
    .map((t, i) => ({ url: t[1] as string, order: Number.isFinite(Number(t[2])) && t[2] !== undefined && t[2] !== '' ? Number(t[2]) : 0, i }))
    .sort((a, b) => a.order - b.order || a.i - b.i)
    .map((x) => x.url);
  const images = imageTags.length
    ? imageTags
    : event.tags
        .filter((t) => t[0] === 'imeta')
        .map((t) => t.slice(1).find((e) => typeof e === 'string' && e.startsWith('url '))?.slice(4).trim())
        .filter((u): u is string => !!u);
  const stockText = tagValue(event, 'stock');
  return {
    title: tagValue(event, 'title') || 'Listing',
    summary: tagValue(event, 'summary'),
    location: tagValue(event, 'location'),
    status: tagValue(event, 'status'),
    visibility: tagValue(event, 'visibility'),
    stock: stockText !== undefined && /^\d+$/.test(stockText) ? Number(stockText) : undefined,
    price: priceText,
    images,
    specs: event.tags
      .filter((t) => t[0] === 'spec' && typeof t[1] === 'string' && typeof t[2] === 'string')
      .map((t) => [t[1] as string, t[2] as string]),
  };
}

// ---- calendar (31922–31925) ----

export function calendarLabel(kind: number): string {
  return kind === 31925 ? 'Calendar RSVP' : kind === 31924 ? 'Calendar' : 'Calendar event';
}

/** One calendar time: as written for date-based events; else Unix seconds in the local medium date and short time. */
export function calendarTime(kind: number, value: string | undefined, locale?: string): string | undefined {
  if (value === undefined || value === '') return undefined;
  if (kind === 31922) return value;
  if (!/^-?\d+$/.test(value.trim())) return value;
  const d = new Date(Number(value) * 1000);
  if (Number.isNaN(d.getTime())) return value;
  return d.toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
}

/** "<start> – <end> · <location>", each part when present. */
export function calendarLine(event: NostrEvent, locale?: string): string {
  const start = calendarTime(event.kind, tagValue(event, 'start'), locale);
  const end = calendarTime(event.kind, tagValue(event, 'end'), locale);
  let line = start ?? '';
  if (end) line += line ? ` – ${end}` : end;
  const location = tagValue(event, 'location');
  if (location) line += line ? ` · ${location}` : location;
  return line;
}

// ---- sites (35128, 15128) ----

/** The author's key read as one base-36 number, padded to 50 digits. */
export function base36Key(hex: string): string {
  if (!/^[0-9a-fA-F]{64}$/.test(hex)) return '';
  return BigInt(`0x${hex}`).toString(36).padStart(50, '0');
}

export interface SiteInfo {
  label: string;
  heading: string;
  slug?: string;
  description?: string;
  paths: string[];
  morePaths: number;
  source?: string;
}

export function readSite(event: NostrEvent): SiteInfo {
  const label = event.kind === 15128 ? 'Root site' : 'Site';
  const title = tagValue(event, 'title');
  const d = tagValue(event, 'd');
  const paths = tagValues(event, 'path');
  return {
    label,
    heading: title || d || label,
    slug: title && d ? d : undefined,
    description: tagValue(event, 'description'),
    paths: paths.slice(0, 8),
    morePaths: Math.max(0, paths.length - 8),
    source: safeHref(tagValue(event, 'source')),
  };
}

// ---- emoji pack (30030) ----

export function readEmojiPack(event: NostrEvent): { name: string; d: string; emoji: Array<[string, string]> } {
  const d = tagValue(event, 'd') ?? '';
  return {
    name: tagValue(event, 'title') || d || 'Emoji pack',
    d,
    emoji: event.tags
      .filter((t) => t[0] === 'emoji' && typeof t[1] === 'string' && t[1] !== '' && typeof t[2] === 'string' && t[2] !== '')
      .map((t) => [t[1] as string, t[2] as string]),
  };
}

// ---- bookmark, live, highlight ----

/** A web bookmark's address: the "d" value, given "https://" when it has no http(s) scheme. */
export function bookmarkHref(d: string | undefined): string | undefined {
  if (!d) return undefined;
  const t = d.trim();
  return safeHref(/^https?:\/\//i.test(t) ? t : `https://${t}`);
}

export function liveHeading(status: string | undefined): string {
  return status === 'live' ? 'Live now' : status === 'ended' ? 'Stream ended' : 'Live event';
}

export interface MarkedPart {
  text: string;
  mark: boolean;
}

/** The context split around every occurrence of the highlighted text. */
export function markOccurrences(context: string, needle: string): MarkedPart[] {
  if (needle === '') return [{ text: context, mark: false }];
  const out: MarkedPart[] = [];
  let at = 0;
  for (;;) {
    const i = context.indexOf(needle, at);
    if (i < 0) break;
    if (i > at) out.push({ text: context.slice(at, i), mark: false });
    out.push({ text: needle, mark: true });
    at = i + needle.length;
  }
  if (at < context.length) out.push({ text: context.slice(at), mark: false });
  return out;
}

/** The fallback line of an event without visible text: its "alt", else "kind <n> · <id12>…" and the raw start. */
export function fallbackLine(event: NostrEvent): string {
  const alt = tagValue(event, 'alt');
  if (alt) return alt;
  const head = `kind ${event.kind} · ${event.id.slice(0, 12)}…`;
  return event.content ? `${head} ${event.content.slice(0, 200)}` : head;
}

