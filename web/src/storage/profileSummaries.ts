// Short profile summaries in the key-value store ("profile-cache:" + key):
// the names and pictures of followed people, refreshed after 30 days.
import type { NostrEvent } from '@nostrify/types';
import { pseudonym } from '../notes/names';
import { PROFILE_CACHE_PREFIX } from './keys';
import { idbGet, idbKeys, idbRemove, idbSetSync } from './kv';

export const SUMMARY_REFRESH_MS = 2_592_000_000;

export interface ProfileSummary {
  pubkey: string;
  name: string;
  picture?: string;
  about?: string;
  nip05?: string;
  display_name?: string;
  cached_at: number;
  refreshed_at: number;
}

const keyOf = (pubkey: string) => `${PROFILE_CACHE_PREFIX}${pubkey}`;

function text(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

export async function getProfileSummary(pubkey: string): Promise<ProfileSummary | null> {
  const raw = await idbGet(keyOf(pubkey));
  if (raw === null) return null;
  try {
    const parsed = JSON.parse(raw) as ProfileSummary;
    if (!parsed || typeof parsed !== 'object') throw new Error('not an object');
    return parsed;
  } catch {
    await removeProfileSummary(pubkey).catch(() => {});
    return null;
  }
}

/** A summary of a kind-0 event (both times now); null when the content is not a JSON object. */
export function summaryFromEvent(event: NostrEvent, now = Date.now()): ProfileSummary | null {
  let meta: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(event.content);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
    meta = parsed as Record<string, unknown>;
  } catch {
    return null;
  }
  return {
    pubkey: event.pubkey,
    name: text(meta.name) ?? text(meta.display_name) ?? pseudonym(event.pubkey),
    picture: text(meta.picture),
    about: text(meta.about),
    nip05: text(meta.nip05),
    display_name: text(meta.display_name),
    cached_at: now,
    refreshed_at: now,
  };
}

export function putProfileSummary(event: NostrEvent): ProfileSummary | null {
  const summary = summaryFromEvent(event);
  if (summary) idbSetSync(keyOf(summary.pubkey), JSON.stringify(summary));
  return summary;
}

export async function removeProfileSummary(pubkey: string): Promise<void> {
  await idbRemove(keyOf(pubkey));
}

export function summaryNeedsRefresh(summary: ProfileSummary | null, now = Date.now()): boolean {
  return !summary || now - summary.refreshed_at > SUMMARY_REFRESH_MS;
}

/** Marks a summary as refreshed now; false when there is none. */
export async function touchProfileSummary(pubkey: string): Promise<boolean> {
  const s = await getProfileSummary(pubkey);
  if (s) idbSetSync(keyOf(pubkey), JSON.stringify({ ...s, refreshed_at: Date.now() }));
  return !!s;
}

export async function getProfileSummaries(pubkeys: readonly string[]): Promise<Map<string, ProfileSummary>> {
  const out = new Map<string, ProfileSummary>();
  const found = await Promise.all(pubkeys.map((pk) => getProfileSummary(pk)));
  found.forEach((s, i) => {
    if (s) out.set(pubkeys[i] as string, s);
  });
  return out;
}

export async function pubkeysNeedingRefresh(pubkeys: readonly string[]): Promise<string[]> {
  const summaries = await getProfileSummaries(pubkeys);
  return pubkeys.filter((pk) => summaryNeedsRefresh(summaries.get(pk) ?? null));
}

export async function allSummaryPubkeys(): Promise<string[]> {
  return (await idbKeys()).filter((k) => k.startsWith(PROFILE_CACHE_PREFIX)).map((k) => k.slice(PROFILE_CACHE_PREFIX.length));
}

export async function removeAllProfileSummaries(): Promise<void> {
  for (const pk of await allSummaryPubkeys()) await removeProfileSummary(pk);
}

export interface ProfileSummaryStats {
  totalProfiles: number;
  profilesNeedingRefresh: number;
  oldestCache: number | null;
  newestCache: number | null;
}

export async function profileSummaryStats(now = Date.now()): Promise<ProfileSummaryStats> {
  const summaries = [...(await getProfileSummaries(await allSummaryPubkeys())).values()];
  const times = summaries.map((s) => s.cached_at).filter((t) => typeof t === 'number');
  return {
    totalProfiles: summaries.length,
    profilesNeedingRefresh: summaries.filter((s) => summaryNeedsRefresh(s, now)).length,
    oldestCache: times.length ? Math.min(...times) : null,
    newestCache: times.length ? Math.max(...times) : null,
  };
}
