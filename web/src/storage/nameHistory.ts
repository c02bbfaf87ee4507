// The names seen for each public key, kept so that a mention of someone who
// renamed themselves can still be found by an earlier name.

export interface NameEntry {
  name: string;
  /** Unix seconds, 0 when unknown. */
  firstSeen: number;
  /** Unix seconds, 0 when unknown. */
  lastSeen: number;
}

export type NameHistory = Record<string, NameEntry[]>;

export const NAME_MAX_LENGTH = 120;
export const NAMES_PER_KEY = 10;
export const NAME_HISTORY_MAX_KEYS = 2_000;
/** A name seen again counts as newly seen only after a day. */
export const NAME_RESEEN_SECS = 86_400;

const PUBKEY = /^[0-9a-fA-F]{64}$/;

function cleanName(name: unknown): string {
  return typeof name === 'string' ? name.trim().slice(0, NAME_MAX_LENGTH) : '';
}

function seconds(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function byRecency(a: NameEntry, b: NameEntry): number {
  return b.lastSeen - a.lastSeen || b.firstSeen - a.firstSeen;
}

function normaliseList(value: unknown): NameEntry[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: NameEntry[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const entry = item as Record<string, unknown>;
    const name = cleanName(entry.name);
    if (!name || seen.has(name)) continue;
    seen.add(name);
    out.push({ name, firstSeen: seconds(entry.firstSeen), lastSeen: seconds(entry.lastSeen) });
  }
  return out.sort(byRecency).slice(0, NAMES_PER_KEY);
}

/** Reads a stored history; members that are not public keys and empty lists are dropped. */
export function parseNameHistory(text: string | null | undefined): NameHistory {
  let value: unknown;
  try {
    value = text ? (JSON.parse(text) as unknown) : undefined;
  } catch {
    value = undefined;
  }
  const out: NameHistory = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  for (const [pubkey, list] of Object.entries(value as Record<string, unknown>)) {
    if (!PUBKEY.test(pubkey)) continue;
    const entries = normaliseList(list);
    if (entries.length > 0) out[pubkey] = entries;
  }
  return out;
}

function newestSeen(list: readonly NameEntry[]): number {
  return list.reduce((max, entry) => Math.max(max, entry.lastSeen), 0);
}

/**
 * Records the names seen for a public key at time `t` (Unix seconds). Returns
 * whether the history changed.
 */
export function recordProfileNames(
  history: NameHistory,
  pubkey: string,
  names: string | readonly string[],
  t: number = Math.floor(Date.now() / 1000),
): boolean {
  if (!PUBKEY.test(pubkey)) return false;
  const list = history[pubkey] ? [...history[pubkey]] : [];
  let changed = false;
  for (const raw of typeof names === 'string' ? [names] : names) {
    const name = cleanName(raw);
    if (!name) continue;
    const index = list.findIndex((entry) => entry.name === name);
    const existing = index >= 0 ? list[index] : undefined;
    if (!existing) {
      list.push({ name, firstSeen: t, lastSeen: t });
      changed = true;
      continue;
    }
    const next = { ...existing };
    if (t - next.lastSeen > NAME_RESEEN_SECS) next.lastSeen = t;
    if (next.firstSeen === 0 && t !== 0) next.firstSeen = t;
    if (next.lastSeen !== existing.lastSeen || next.firstSeen !== existing.firstSeen) {
      list[index] = next;
      changed = true;
    }
  }
  if (!changed) return false;
  history[pubkey] = list.sort(byRecency).slice(0, NAMES_PER_KEY);
  const keys = Object.keys(history);
  if (keys.length > NAME_HISTORY_MAX_KEYS) {
    keys
      .map((key) => [key, newestSeen(history[key] ?? [])] as const)
      .sort((a, b) => a[1] - b[1])
      .slice(0, keys.length - NAME_HISTORY_MAX_KEYS)
      .forEach(([key]) => delete history[key]);
  }
  return true;
}

/** Merges two stored histories (invalid text counts as empty) into one stored text. */
export function mergeNameHistories(a: string | null, b: string | null): string {
  const merged: NameHistory = {};
  for (const source of [parseNameHistory(a), parseNameHistory(b)]) {
    for (const [pubkey, entries] of Object.entries(source)) {
      for (const entry of entries) {
        recordProfileNames(merged, pubkey, entry.name, entry.lastSeen || entry.firstSeen || 0);
        const held = merged[pubkey]?.find((e) => e.name === entry.name);
        if (!held) continue;
        const firsts = [held.firstSeen, entry.firstSeen].filter((s) => s !== 0);
        held.firstSeen = firsts.length > 0 ? Math.min(...firsts) : 0;
        held.lastSeen = Math.max(held.lastSeen, entry.lastSeen);
      }
    }
  }
  for (const pubkey of Object.keys(merged)) merged[pubkey]?.sort(byRecency);
  return JSON.stringify(merged);
}
