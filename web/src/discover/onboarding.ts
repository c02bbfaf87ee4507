// Onboarding rules and the lists Discover shows: who is in onboarding, who
// is established, which suggestions are kept, the "Find more" answers and
// the loading lines.
import type { NostrEvent } from '@nostrify/types';
import { nip19 } from 'nostr-tools';
import { ONBOARDING_SHOWN, PICTURE_LIMIT_BYTES, ROTATE_MS, SHOWN_LIST_MAX, SHOWN_STEP } from './constants';

export const ONBOARDED_PREFIX = 'sorvaline:onboarded:';
export const onboardedKey = (pubkey: string) => `${ONBOARDED_PREFIX}${pubkey}`;

export interface EstablishedInput {
  /** Contacts held by a restored backup (null: none restored). */
  restoredContacts: number | null;
  target: number;
  boards: number;
  dismissed: number;
  pinned: number;
  bookmarks: number;
}

/** A user with a restored follow list at the target, or with boards, dismissed, pinned or bookmarked notes. */
export function isEstablished(i: EstablishedInput): boolean {
  if (i.restoredContacts !== null && i.restoredContacts >= i.target) return true;
  return i.boards > 0 || i.dismissed > 0 || i.pinned > 0 || i.bookmarks > 0;
}

export interface OnboardingInput {
  /** The onboarded flag has been read from storage. */
  flagRead: boolean;
  onboarded: boolean;
  /** Undefined while the contacts are unknown. */
  contacts: number | undefined;
  target: number;
  skipped: boolean;
  established: boolean;
}

export function isOnboardingActive(i: OnboardingInput): boolean {
  return i.flagRead && !i.onboarded && i.contacts !== undefined && i.contacts < i.target && !i.skipped && !i.established;
}

/** The profile picture's size when a probe cache already holds it; null when unknown. */
export type PictureSize = (url: string) => number | null;

/** Whether a profile rules its author out: only a known size above 1 MiB does. */
export function pictureTooLarge(metadata: Record<string, unknown> | null, size: PictureSize): boolean {
  const pic = metadata?.picture;
  if (typeof pic !== 'string' || pic === '') return false;
  const known = size(pic);
  return known !== null && known > PICTURE_LIMIT_BYTES;
}

export const hasETag = (e: NostrEvent) => e.tags.some((t) => t[0] === 'e');

/** The Discover list during onboarding: discovered notes, then suggestions; unique by id and author, not followed, no replies, at most 100. */
export function onboardingList(
  discovered: readonly NostrEvent[],
  suggestions: readonly NostrEvent[],
  follows: ReadonlySet<string>,
  user: string | null,
): NostrEvent[] {
  const ids = new Set<string>();
  const authors = new Set<string>();
  const out: NostrEvent[] = [];
  for (const e of [...discovered, ...suggestions]) {
    if (out.length >= ONBOARDING_SHOWN) break;
    if (ids.has(e.id) || authors.has(e.pubkey) || follows.has(e.pubkey) || e.pubkey === user) continue;
    if (e.kind === 1 && hasETag(e)) continue;
    ids.add(e.id);
    authors.add(e.pubkey);
    out.push(e);
  }
  return out;
}

const HEX64 = /^[0-9a-f]{64}$/;
const firstP = (e: NostrEvent) => e.tags.find((t) => t[0] === 'p' && HEX64.test(t[1] ?? ''))?.[1] ?? null;

/**
 * Adds newly discovered notes to the shown list (outside onboarding): ids
 * once, no self-reposts; a repost, reaction or zap by a follow counts for
 * the author it names; one note per author not followed; the last 500 kept.
 */
export function addToShownList(
  shown: readonly NostrEvent[],
  discovered: readonly NostrEvent[],
  follows: ReadonlySet<string>,
): NostrEvent[] {
  const ids = new Set(shown.map((e) => e.id));
  const authorOf = (e: NostrEvent) => {
    if ((e.kind === 6 || e.kind === 16 || e.kind === 7 || e.kind === 9735) && follows.has(e.pubkey)) return firstP(e) ?? e.pubkey;
    return e.pubkey;
  };
  const authors = new Set(shown.map(authorOf));
  const out = [...shown];
  for (const e of discovered) {
    if (ids.has(e.id)) continue;
    if ((e.kind === 6 || e.kind === 16) && firstP(e) === e.pubkey) continue;
    ids.add(e.id);
    const author = authorOf(e);
    if (authors.has(author) || follows.has(author)) continue;
    authors.add(author);
    out.push(e);
  }
  return out.slice(-SHOWN_LIST_MAX).filter((e) => !follows.has(authorOf(e)));
}

export interface Notice {
  title: string;
  description: string;
}

export type FindMoreStep = { kind: 'show-more'; count: number; notice: Notice } | { kind: 'run' };

/** With ranked suggestions not shown yet, 100 more are shown; otherwise a new run is needed. */
export function findMoreStep(ranked: number, shown: number): FindMoreStep {
  const more = Math.min(SHOWN_STEP, ranked - shown);
  if (more <= 0) return { kind: 'run' };
  return {
    kind: 'show-more',
    count: more,
    notice: { title: `+${more} more suggestion${more === 1 ? '' : 's'}`, description: 'Added below — keep scrolling.' },
  };
}

/** The notice after a "Find more" run. */
export function findMoreNotice(newAuthors: number, onboarding: boolean, follows: number): Notice {
  if (newAuthors > 0) {
    return {
      title: 'Adding in newly found',
      description: `Found ${newAuthors} new ${onboarding ? 'accounts' : 'discoveries'} — added to the ${onboarding ? 'top' : 'grid'}.`,
    };
  }
  return {
    title: 'Discovery complete',
    description:
      follows < 10
        ? 'We’ve scanned all available content. Follow more people to unlock more suggestions.'
        : 'We’ve scanned everything available. Try following more people or check back later for new content.',
  };
}

export const findMoreLabel = (onboarding: boolean, running: boolean) =>
  running ? 'Finding more…' : onboarding ? 'Find more based on your follows' : 'Find more';

export const loadMoreLabel = (ranked: number, shown: number) =>
  `Didn't find anyone interesting? Load ${Math.min(SHOWN_STEP, ranked - shown)} more`;

export const LOADING_LINES: readonly string[] = [
  'Finding interesting notes for you…',
  'Finding notes your follows replied to or reposted…',
  'Discovering people outside your network…',
  'Assembling your discover feed…',
];

/** The loading line after `elapsedMs`, stopping at the last. */
export function loadingLine(elapsedMs: number): string {
  const i = Math.min(LOADING_LINES.length - 1, Math.max(0, Math.floor(elapsedMs / ROTATE_MS)));
  return LOADING_LINES[i] as string;
}

export const recalculatingLine = (follows: number) =>
  follows === 1
    ? 'Recalculating interesting notes based on the first person you found interesting…'
    : 'Recalculating interesting notes based on the folks you follow…';

export type PeopleInput = { kind: 'open'; pubkey: string } | { kind: 'search'; text: string } | { kind: 'refused' } | { kind: 'none' };

export const NSEC_TEXT = 'Refusing to search a private key (nsec)';

/** What the onboarding people search does with its text: refuse an nsec, open a key at once, search two or more characters. */
export function peopleInput(raw: string): PeopleInput {
  const text = raw.trim();
  if (/nsec1/i.test(raw)) return { kind: 'refused' };
  if (/^[0-9a-f]{64}$/i.test(text)) return { kind: 'open', pubkey: text.toLowerCase() };
  const code = text.replace(/^nostr:/i, '');
  if (/^(npub1|nprofile1)/i.test(code)) {
    try {
      const d = nip19.decode(code.toLowerCase());
      if (d.type === 'npub') return { kind: 'open', pubkey: d.data };
      if (d.type === 'nprofile') return { kind: 'open', pubkey: d.data.pubkey };
    } catch {
      // not a valid code: searched as text
    }
  }
  return text.length >= 2 ? { kind: 'search', text } : { kind: 'none' };
}

/** After a reset the target is the present contacts plus ten. */
export const resetTarget = (contacts: number) => contacts + 10;

export const completionText = (n: number) =>
  `You're following ${n} people, and the rest of the app is open. Now the finishing touch: give yourself a name, picture, and a short bio so people know who's behind your sorvalines.`;
