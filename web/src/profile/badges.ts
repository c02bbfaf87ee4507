// NIP-58 badges: the profile's badge list (kind 30008, "d" = "profile"),
// awards (kind 8) and definitions (kind 30009), and the list edits.
import type { NostrEvent } from '@nostrify/types';

export interface BadgeRef {
  coordinate: string;
  awardId?: string;
}

export interface Badge {
  coordinate: string;
  name: string;
  description: string;
  image: string;
  definitionId: string | undefined;
  issuer: string;
  awardId: string | undefined;
}

const HEX64 = /^[0-9a-f]{64}$/;
export const REJECTED_AWARDS_LIMIT = 1_000;

/** Issuer and "d" of a "30009:<issuer>:<d>" coordinate ("d" may hold ":"). */
export function parseCoordinate(coordinate: string): { issuer: string; d: string } | null {
  if (!coordinate.startsWith('30009:')) return null;
  const rest = coordinate.slice(6);
  const colon = rest.indexOf(':');
  if (colon < 0) return null;
  const issuer = rest.slice(0, colon);
  return HEX64.test(issuer) ? { issuer, d: rest.slice(colon + 1) } : null;
}

/** The ordered list of a profile-badges event: each "30009:" "a" tag, with the "e" tag right after it. */
export function parseProfileBadges(event: Pick<NostrEvent, 'tags'> | null | undefined): BadgeRef[] {
  if (!event) return [];
  const out: BadgeRef[] = [];
  const tags = event.tags;
  for (let i = 0; i < tags.length; i++) {
    const t = tags[i]!;
    if (t[0] !== 'a' || typeof t[1] !== 'string' || !parseCoordinate(t[1])) continue;
    const next = tags[i + 1];
    const awardId = next?.[0] === 'e' && typeof next[1] === 'string' ? next[1] : undefined;
    if (!out.some((r) => r.coordinate === t[1])) out.push(awardId ? { coordinate: t[1], awardId } : { coordinate: t[1] });
  }
  return out;
}

/**
 * The badge an award really gives `person`: its first "30009:" "a" tag, when
 * the award is a kind 8 signed by that coordinate's issuer and names the
 * person in a "p" tag; otherwise null (anyone can sign an award "from" a
 * famous issuer, or list one on their own profile).
 */
export function awardCoordinate(award: Pick<NostrEvent, 'kind' | 'pubkey' | 'tags'>, person: string): string | null {
  if (award.kind !== 8) return null;
  const a = award.tags.find((t) => t[0] === 'a' && typeof t[1] === 'string' && t[1].startsWith('30009:'))?.[1];
  const c = a ? parseCoordinate(a) : null;
  if (!a || !c || c.issuer !== award.pubkey) return null;
  return award.tags.some((t) => t[0] === 'p' && t[1] === person) ? a : null;
}

/** The award ids of the list that are not among `awards`: they are fetched by id. */
export function missingAwardIds(list: readonly BadgeRef[], awards: readonly Pick<NostrEvent, 'id'>[]): string[] {
  const have = new Set(awards.map((a) => a.id));
  return [...new Set(list.flatMap((r) => (r.awardId && HEX64.test(r.awardId) && !have.has(r.awardId) ? [r.awardId] : [])))];
}

/**
 * The badges `person` shows: the listed entries whose "e" award is a real
 * award of that badge to the person (in list order), then the badges of the
 * other real awards not listed yet. Hidden awards are left out.
 */
export function mergeAwards(
  list: readonly BadgeRef[],
  awards: readonly NostrEvent[],
  person: string,
  hidden: ReadonlySet<string> = new Set(),
): BadgeRef[] {
  const real = new Map<string, string>();
  for (const award of awards) {
    const coordinate = awardCoordinate(award, person);
    if (coordinate && !hidden.has(award.id)) real.set(award.id, coordinate);
  }
  const out = list.filter((r) => r.awardId !== undefined && real.get(r.awardId) === r.coordinate);
  for (const [id, coordinate] of real) {
    if (!out.some((r) => r.coordinate === coordinate)) out.push({ coordinate, awardId: id });
  }
  return out;
}

/** One definition request per issuer: the "d" values it must answer. */
export function definitionRequests(refs: readonly BadgeRef[]): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const r of refs) {
    const c = parseCoordinate(r.coordinate);
    if (!c) continue;
    const list = out.get(c.issuer) ?? [];
    if (!list.includes(c.d)) list.push(c.d);
    out.set(c.issuer, list);
  }
  return out;
}

/** The badges with their definitions' names, descriptions and images. */
export function buildBadges(refs: readonly BadgeRef[], definitions: readonly NostrEvent[]): Badge[] {
  return refs.flatMap((r) => {
    const c = parseCoordinate(r.coordinate);
    if (!c) return [];
    const def = definitions
      .filter((d) => d.kind === 30009 && d.pubkey === c.issuer && d.tags.some((t) => t[0] === 'd' && t[1] === c.d))
      .sort((a, b) => b.created_at - a.created_at)[0];
    const tag = (name: string) => def?.tags.find((t) => t[0] === name)?.[1] ?? '';
    return [
      {
        coordinate: r.coordinate,
        name: def ? tag('name') || c.d || 'Badge' : 'Badge',
        description: tag('description'),
        image: tag('image'),
        definitionId: def?.id,
        issuer: c.issuer,
        awardId: r.awardId,
      },
    ];
  });
}

/** The profile-badges tags without one badge (its "a" tag and the "e" tag right after it); "d" = "profile" first when missing. */
export function removeBadgeTags(tags: readonly string[][], coordinate: string): string[][] {
  const out: string[][] = [];
  for (let i = 0; i < tags.length; i++) {
    const t = tags[i]!;
    if (t[0] === 'a' && t[1] === coordinate) {
      if (tags[i + 1]?.[0] === 'e') i++;
      continue;
    }
    out.push([...t]);
  }
  if (!out.some((t) => t[0] === 'd' && t[1] === 'profile')) out.unshift(['d', 'profile']);
  return out;
}

/** Adds an award id to the hidden list (newest last, the last 1,000 kept). */
export function addRejectedAward(list: readonly string[], awardId: string): string[] {
  return [...list.filter((id) => id !== awardId), awardId].slice(-REJECTED_AWARDS_LIMIT);
}

export const BADGE_TEXTS = {
  unconfirmed: 'Could not confirm your current badge list — nothing was changed. Try again when your relays answer.',
  removed: 'Removed from your profile',
  removeFailed: 'Could not update badges',
  hidden: 'Award hidden',
  hiddenDetail: 'Hidden on this device. Only its issuer can delete a badge award.',
  deleted: 'Badge deleted from Nostr',
  deleteFailed: 'Could not delete badge',
} as const;

export type BadgeListProbe = { status: 'found'; event: Pick<NostrEvent, 'tags' | 'content'> } | { status: 'confirmed-empty' } | { status: 'unconfirmed' };

/**
 * What removing a badge from the user's list means, given the read of the
 * newest list: a republish without it, nothing (not listed, or no list), or
 * a refusal when the read was not confirmed.
 */
export function badgeRemoval(probe: BadgeListProbe, coordinate: string): { publish: { kind: 30008; content: string; tags: string[][] } } | { publish: null } {
  if (probe.status === 'unconfirmed') throw new Error(BADGE_TEXTS.unconfirmed);
  if (probe.status === 'confirmed-empty' || !probe.event.tags.some((t) => t[0] === 'a' && t[1] === coordinate)) return { publish: null };
  return { publish: { kind: 30008, content: probe.event.content, tags: removeBadgeTags(probe.event.tags, coordinate) } };
}
