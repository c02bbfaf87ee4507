// Checkpoints: the manifests this page has seen, kept as a short list the
// user can restore from, and the rules that pick a restore candidate.
import type { BackupStats } from './format';

export interface Checkpoint {
  eventId: string;
  dTag: string;
  timestamp: number;
  blossomUrl: string;
  blossomHash?: string;
  blossomServers?: string[];
  wrappedKey: string;
  signerMethod: string;
  stats?: BackupStats;
  sorvalineNames?: string[];
  name?: string;
}

export const CHECKPOINT_KEEP = 5;

const boards = (c: Checkpoint): number => c.stats?.sorvalines ?? 0;
const weight = (c: Checkpoint): number => (c.stats?.savedForLater ?? 0) + (c.stats?.dismissed ?? 0);
const byTimeDesc = (a: Checkpoint, b: Checkpoint): number => b.timestamp - a.timestamp;

/** The richest: most boards, then most saved + dismissed, then the latest. */
export function pickRichestManifest(list: readonly Checkpoint[]): Checkpoint {
  let best: Checkpoint | undefined;
  for (const c of list) {
    if (
      !best ||
      boards(c) > boards(best) ||
      (boards(c) === boards(best) &&
        (weight(c) > weight(best) || (weight(c) === weight(best) && c.timestamp > best.timestamp)))
    ) {
      best = c;
    }
  }
  if (!best) throw new Error('pickRichestManifest: no candidates');
  return best;
}

/** Newest first (equal times: smaller id first); the first with boards when any has boards. */
export function pickRestoreCandidate<T extends { timestamp: number; eventId: string; stats?: BackupStats }>(
  list: readonly T[],
): T {
  const sorted = [...list].sort(
    (a, b) => b.timestamp - a.timestamp || (a.eventId < b.eventId ? -1 : a.eventId > b.eventId ? 1 : 0),
  );
  if (sorted.length === 0) throw new Error('pickRestoreCandidate: no candidates');
  const withBoards = sorted.find((c) => (c.stats?.sorvalines ?? 0) > 0);
  return withBoards ?? (sorted[0] as T);
}

/** The list rules, applied on every write. */
export function normalizeCheckpoints(list: readonly Checkpoint[], keep: number = CHECKPOINT_KEEP): Checkpoint[] {
  const byId = new Map<string, Checkpoint>();
  for (const c of list) {
    const have = byId.get(c.eventId);
    if (!have) byId.set(c.eventId, c);
    else if (!have.name && c.name) byId.set(c.eventId, c);
  }
  const all = [...byId.values()].sort(byTimeDesc);
  const named = all.filter((c) => c.name);
  const unnamed = all.filter((c) => !c.name);
  const kept = unnamed.slice(0, keep);
  if (unnamed.length > 0) {
    const richest = pickRichestManifest(unnamed);
    if (!kept.includes(richest)) kept.push(richest);
  }
  return [...named, ...kept].sort(byTimeDesc);
}

const sameStats = (a?: BackupStats, b?: BackupStats): boolean =>
  (a?.sorvalines ?? 0) === (b?.sorvalines ?? 0) &&
  (a?.savedForLater ?? 0) === (b?.savedForLater ?? 0) &&
  (a?.dismissed ?? 0) === (b?.dismissed ?? 0);

/**
 * An automatic save updates the newest automatic checkpoint in place when its
 * stats are unchanged; otherwise the new one goes in front.
 */
export function withAutoCheckpoint(list: readonly Checkpoint[], next: Checkpoint): Checkpoint[] {
  const autos = list.filter((c) => c.dTag.includes(':auto')).sort(byTimeDesc);
  const newestAuto = autos[0];
  if (newestAuto && sameStats(newestAuto.stats, next.stats)) {
    return normalizeCheckpoints(
      list.map((c) =>
        c === newestAuto
          ? {
              ...c,
              timestamp: next.timestamp,
              eventId: next.eventId,
              blossomUrl: next.blossomUrl,
              wrappedKey: next.wrappedKey,
              ...(next.blossomHash ? { blossomHash: next.blossomHash } : {}),
            }
          : c,
      ),
    );
  }
  return normalizeCheckpoints([next, ...list]);
}

/** Whether a found manifest is thinner than the newest stored checkpoint; the reason, or null. */
export function thinnerThan(
  stored: readonly Checkpoint[],
  stats: BackupStats,
): 'dismissed-regressed' | 'sorvalines-regressed' | null {
  const newest = [...stored].sort(byTimeDesc)[0];
  if (!newest?.stats) return null;
  if (newest.stats.dismissed > 50 && stats.dismissed < newest.stats.dismissed - 50) return 'dismissed-regressed';
  if (newest.stats.sorvalines > 0 && stats.sorvalines < newest.stats.sorvalines) return 'sorvalines-regressed';
  return null;
}

/** Reads the stored list; anything unreadable is dropped. */
export function parseCheckpoints(text: string | null): Checkpoint[] {
  if (!text) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(
    (c): c is Checkpoint =>
      typeof c === 'object' &&
      c !== null &&
      typeof (c as Checkpoint).eventId === 'string' &&
      typeof (c as Checkpoint).timestamp === 'number' &&
      typeof (c as Checkpoint).blossomUrl === 'string' &&
      typeof (c as Checkpoint).dTag === 'string',
  );
}
