// Compiling parsed search branches into relay filters: identifiers decoded,
// people resolved (@me, @contacts, npub, hex, NIP-05, profile search), and
// the text match the results pass. Nothing that may hold a secret key is
// ever sent: a query carrying "nsec1" compiles to no filters.
import { nip19 } from 'nostr-tools';
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import { isValidRelayUrl } from '../relay';
import { containsNsec, NSEC_REFUSAL } from './searchQuery';
import type { Branch, ParsedQuery } from './searchQuery';

export const SEARCH_LIMIT = 250;
export const DEFAULT_SEARCH_KINDS = [1, 30023, 9802];
export const NIP05_TIMEOUT_MS = 6_000;

const HEX64 = /^[0-9a-f]{64}$/i;
const couldNotResolve = (v: string) => `Could not resolve “${v}”`;

export interface ProfileCandidate {
  pubkey: string;
  content: string;
}

export interface ResolveContext {
  user: string | null;
  contacts: readonly string[];
  /** The key a NIP-05 document gives, null when it names none; throws when the request fails. */
  nip05(name: string, domain: string): Promise<string | null>;
  /** Kind-0 events from the search relays, in order of arrival. */
  searchProfiles(text: string): Promise<ProfileCandidate[]>;
}

function stripNostr(v: string): string {
  return v.toLowerCase().startsWith('nostr:') ? v.slice(6) : v;
}

function decode(v: string): ReturnType<typeof nip19.decode> | null {
  try {
    return nip19.decode(stripNostr(v));
  } catch {
    return null;
  }
}

const NIP05 = /^(?:([^@\s]+)@)?([^@\s]*\.[^@\s]*)$/;

/** A NIP-05 address as name and bare host name, or null. */
export function parseNip05(value: string): { name: string; domain: string } | null {
  const m = NIP05.exec(value);
  if (!m) return null;
  const domain = (m[2] as string).toLowerCase();
  if (!/^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(domain)) return null;
  return { name: m[1] ?? '_', domain };
}

/** The best profile for a typed name by the scores of the search language; null when none matches. */
export function bestProfile(text: string, profiles: readonly ProfileCandidate[], contacts: readonly string[]): string | null {
  const q = text.toLowerCase().replace(/^@/, '');
  if (!q) return null;
  let best: { key: string; score: number } | null = null;
  for (const p of profiles) {
    let meta: Record<string, unknown>;
    try {
      const parsed: unknown = JSON.parse(p.content);
      if (!parsed || typeof parsed !== 'object') continue;
      meta = parsed as Record<string, unknown>;
    } catch {
      continue;
    }
    const field = (k: string) => (typeof meta[k] === 'string' ? (meta[k] as string).toLowerCase() : '');
    const name = field('name');
    const display = field('display_name');
    const nip05 = field('nip05');
    if (!name.includes(q) && !display.includes(q) && !nip05.includes(q)) continue;
    let score = contacts.includes(p.pubkey) ? 1_000 : 0;
    if (name === q || display === q) score += 100;
    else if (name.startsWith(q) || display.startsWith(q)) score += 50;
    if (nip05 === q || nip05.split('@')[0] === q) score += 80;
    if (!best || score > best.score) best = { key: p.pubkey, score };
  }
  return best?.key ?? null;
}

export type Resolution = { keys: string[] } | { error: string };

/** Resolves one author value by the first rule that applies. */
export async function resolveAuthor(value: string, ctx: ResolveContext): Promise<Resolution> {
  const v = value.trim();
  if (!v) return { error: 'Empty author value' };
  if (containsNsec(v)) return { error: NSEC_REFUSAL };
  const lower = v.toLowerCase();
  if (lower === '@me') return ctx.user ? { keys: [ctx.user] } : { error: 'Log in to use @me' };
  if (lower === '@contacts') return ctx.contacts.length ? { keys: [...ctx.contacts] } : { error: 'No contacts to search' };
  const stripped = stripNostr(lower);
  if (stripped.startsWith('npub1') || stripped.startsWith('nprofile1')) {
    const d = decode(v);
    if (d?.type === 'npub') return { keys: [d.data] };
    if (d?.type === 'nprofile') return { keys: [d.data.pubkey] };
    return { error: couldNotResolve(v) };
  }
  if (HEX64.test(v)) return { keys: [lower] };
  const nip05 = parseNip05(v);
  if (nip05) {
    let key: string | null;
    try {
      key = await ctx.nip05(nip05.name, nip05.domain);
    } catch {
      return { error: 'NIP-05 lookup failed' };
    }
    return key && HEX64.test(key) ? { keys: [key.toLowerCase()] } : { error: couldNotResolve(v) };
  }
  const found = bestProfile(v, await ctx.searchProfiles(v).catch(() => []), ctx.contacts);
  return found ? { keys: [found] } : { error: couldNotResolve(v) };
}

/** The NIP-05 look-up over HTTPS: no redirects, the name encoded, a bare host name. */
export async function nip05Lookup(name: string, domain: string, fetchImpl: typeof fetch = fetch): Promise<string | null> {
  if (!/^[a-z0-9-]+(\.[a-z0-9-]+)+$/i.test(domain)) throw new Error('bad host');
  const res = await fetchImpl(`https://${domain}/.well-known/nostr.json?name=${encodeURIComponent(name)}`, {
    redirect: 'error',
    headers: { Accept: 'application/json' },
    signal: AbortSignal.timeout(NIP05_TIMEOUT_MS),
  });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const doc: unknown = await res.json();
  const names = doc && typeof doc === 'object' ? (doc as { names?: unknown }).names : undefined;
  const key = names && typeof names === 'object' ? (names as Record<string, unknown>)[name] : undefined;
  return typeof key === 'string' ? key : null;
}

export interface CompiledSearch {
  filters: NostrFilter[];
  errors: string[];
  usesSearch: boolean;
  extraRelays: string[];
}

function branchValuesCarryNsec(b: Branch): boolean {
  return [b.text, ...b.by, ...b.mentions, ...b.ids, ...b.addrs, ...b.hashtags].some(containsNsec);
}

async function resolveAll(values: string[], ctx: ResolveContext, errors: string[]): Promise<string[]> {
  const keys: string[] = [];
  for (const v of values) {
    const r = await resolveAuthor(v, ctx);
    if ('error' in r) errors.push(r.error);
    else for (const k of r.keys) if (!keys.includes(k)) keys.push(k);
  }
  return keys;
}

/** Compiles parsed branches into filters (limit 250; default kinds 1, 30023, 9802). */
export async function compileSearch(parsed: ParsedQuery, ctx: ResolveContext): Promise<CompiledSearch> {
  const errors: string[] = [];
  const filters: NostrFilter[] = [];
  const extraRelays: string[] = [];
  if (parsed.errors.includes(NSEC_REFUSAL) || parsed.branches.some(branchValuesCarryNsec)) {
    return { filters: [], errors: [NSEC_REFUSAL], usesSearch: false, extraRelays: [] };
  }
  for (const b of parsed.branches) {
    if (b.addrs.length) {
      for (const a of b.addrs) {
        const d = decode(a);
        if (d?.type !== 'naddr') {
          errors.push(couldNotResolve(a));
          continue;
        }
        filters.push({ kinds: [d.data.kind], authors: [d.data.pubkey], '#d': [d.data.identifier], limit: SEARCH_LIMIT });
      }
      continue;
    }
    let filter: NostrFilter;
    if (b.ids.length) {
      const ids: string[] = [];
      for (const raw of b.ids) {
        if (HEX64.test(raw)) {
          ids.push(raw.toLowerCase());
          continue;
        }
        const d = decode(raw);
        if (d?.type === 'note') ids.push(d.data);
        else if (d?.type === 'nevent') {
          ids.push(d.data.id);
          for (const r of d.data.relays ?? []) if (isValidRelayUrl(r) && !extraRelays.includes(r)) extraRelays.push(r);
        } else errors.push(couldNotResolve(raw));
      }
      if (!ids.length) continue;
      filter = { ids: [...new Set(ids)], limit: SEARCH_LIMIT };
    } else {
      if (b.kinds && !b.kinds.length) continue;
      filter = { kinds: b.kinds ? [...b.kinds] : [...DEFAULT_SEARCH_KINDS], limit: SEARCH_LIMIT };
      if (b.text) filter.search = b.text;
      if (b.hashtags.length) filter['#t'] = [...b.hashtags];
      if (b.since !== undefined) filter.since = b.since;
      if (b.until !== undefined) filter.until = b.until;
    }
    if (b.by.length) {
      const keys = await resolveAll(b.by, ctx, errors);
      if (!keys.length && !filter.ids) continue;
      if (keys.length) filter.authors = keys;
    }
    if (b.mentions.length) {
      const keys = await resolveAll(b.mentions, ctx, errors);
      if (!keys.length && !filter.ids) continue;
      if (keys.length) filter['#p'] = keys;
    }
    filters.push(filter);
  }
  return { filters, errors, usesSearch: filters.some((f) => f.search !== undefined), extraRelays };
}

/** Scope "follows": authors kept to the allowed ones, filters without authors given the first 500. */
export function limitToFollows(filters: readonly NostrFilter[], allowed: readonly string[]): NostrFilter[] {
  const out: NostrFilter[] = [];
  for (const f of filters) {
    if (f.authors) {
      const authors = f.authors.filter((a) => allowed.includes(a));
      if (authors.length) out.push({ ...f, authors });
    } else {
      out.push({ ...f, authors: allowed.slice(0, 500) });
    }
  }
  return out;
}

/** Whether a note passes the text of some branch (every note does when a branch has no text). */
export function textMatches(note: Pick<NostrEvent, 'content' | 'tags'>, branches: readonly Branch[]): boolean {
  if (!branches.some((b) => b.text) || branches.some((b) => !b.text)) return true;
  const hay = `${note.content}\n${note.tags.map((t) => t.join(' ')).join('\n')}`.toLowerCase();
  return branches.some((b) =>
    b.text
      .toLowerCase()
      .split(' ')
      .filter(Boolean)
      .every((w) => hay.includes(w)),
  );
}
