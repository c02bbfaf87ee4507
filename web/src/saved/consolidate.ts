// Consolidation: the blanks left by this session's dismissals and saves close,
// the reader lands on the first note after the last blank, and a short sound
// counts what was cleared.
import type { NostrEvent } from '@nostrify/types';

export const CONSOLIDATE_SCROLL_RETRIES_MS = [50, 100, 200, 400, 800] as const;
export const AUTO_CONSOLIDATE_DELAY_MS = 150;

export interface ConsolidateTarget {
  /** The first note that is not blank after the last blank (null when none). */
  targetId: string | null;
  /** Blanks up to the target (all of them when there is no target). */
  blanksBefore: number;
}

/** Where the reader goes after consolidating a list in display order. */
export function consolidateTarget(ids: readonly string[], blanks: ReadonlySet<string>): ConsolidateTarget {
  let last = -1;
  for (let i = ids.length - 1; i >= 0; i--) {
    if (blanks.has(ids[i]!)) {
      last = i;
      break;
    }
  }
  if (last < 0) return { targetId: null, blanksBefore: 0 };
  let target: string | null = null;
  for (let i = last + 1; i < ids.length; i++) {
    if (!blanks.has(ids[i]!)) {
      target = ids[i]!;
      break;
    }
  }
  let count = 0;
  for (let i = 0; i <= last; i++) if (blanks.has(ids[i]!)) count++;
  return { targetId: target, blanksBefore: count };
}

// ---------------------------------------------------------------- sounds

export type ConsolidateSound = 'off' | 'chimes' | 'solitaire';
export const DEFAULT_CONSOLIDATE_SOUND: ConsolidateSound = 'solitaire';
export const CHIME_SCALE_HZ = [523, 587, 659, 784, 880, 1047, 1175, 1319, 1568, 1760] as const;
export const MAX_SOUNDS = 96;
export const SOUND_GAP_S = 0.04;
export const ACCEL_START_GAP_S = 0.25;
export const MAX_SEQUENCE_S = 1.5;
export const DETUNE_HZ = 5;
export const PREPARE_LIMIT_MS = 3_000;

export function readConsolidateSound(value: unknown): ConsolidateSound {
  return value === 'off' || value === 'chimes' || value === 'solitaire' ? value : DEFAULT_CONSOLIDATE_SOUND;
}

export interface PlannedSound {
  /** Seconds after the start. */
  at: number;
  /** The tone's pitch (chimes only). */
  hz?: number;
}

/** How many sounds a consolidation of `blanks` plays. */
export function soundCount(choice: ConsolidateSound, blanks: number): number {
  if (choice === 'off' || blanks <= 0) return 0;
  const n = choice === 'chimes' ? blanks : Math.max(1, Math.floor(blanks / 3));
  return Math.min(n, MAX_SOUNDS);
}

/** The gaps between `n` sounds, in seconds, before compression. */
export function soundGaps(n: number, accelerate: boolean): number[] {
  if (n < 2) return [];
  if (!accelerate) return Array.from({ length: n - 1 }, () => SOUND_GAP_S);
  const end = Math.max(0.005, 10 / (n * n));
  const steps = n - 1;
  return Array.from({ length: steps }, (_, i) => {
    const t = steps === 1 ? 1 : i / (steps - 1);
    return ACCEL_START_GAP_S + (end - ACCEL_START_GAP_S) * (1 - (1 - t) * (1 - t));
  });
}

/** The sounds of a consolidation: their start times (at most 1.5 s overall) and, for chimes, their pitches. */
export function planSounds(choice: ConsolidateSound, blanks: number, accelerate: boolean, random: () => number = Math.random): PlannedSound[] {
  const n = soundCount(choice, blanks);
  if (n === 0) return [];
  const gaps = soundGaps(n, accelerate);
  const total = gaps.reduce((a, b) => a + b, 0);
  const scale = total > MAX_SEQUENCE_S ? MAX_SEQUENCE_S / total : 1;
  const out: PlannedSound[] = [];
  let at = 0;
  for (let i = 0; i < n; i++) {
    if (i > 0) at += gaps[i - 1]! * scale;
    const sound: PlannedSound = { at };
    if (choice === 'chimes') {
      const step = n === 1 ? 0 : Math.round((i * (CHIME_SCALE_HZ.length - 1)) / (n - 1));
      sound.hz = CHIME_SCALE_HZ[step]! + (random() * 2 - 1) * DETUNE_HZ;
    }
    out.push(sound);
  }
  return out;
}

/** The three sounds a settings preview plays. */
export function previewSounds(choice: ConsolidateSound): PlannedSound[] {
  if (choice === 'off') return [];
  const times = [0, 0.25, 0.4];
  const hz = [523, 659, 880];
  return times.map((at, i) => (choice === 'chimes' ? { at, hz: hz[i]! } : { at }));
}

// ---------------------------------------------------------------- thread dismissal

/** The ids a note names by its non-mention "e"/"E" tags. */
export function referencedIds(e: Pick<NostrEvent, 'tags'>): string[] {
  const out: string[] = [];
  for (const t of e.tags) {
    if ((t[0] === 'e' || t[0] === 'E') && typeof t[1] === 'string' && t[3] !== 'mention') out.push(t[1]);
  }
  return out;
}

/** The note a repost carries (its embedded note's id, else its first "e" tag). */
function repostTarget(e: NostrEvent): string | undefined {
  if (e.content) {
    try {
      const inner = JSON.parse(e.content) as { id?: unknown };
      if (typeof inner.id === 'string') return inner.id;
    } catch {
      // not an embedded note
    }
  }
  return e.tags.find((t) => t[0] === 'e')?.[1];
}

export interface ThreadDismissal {
  /** Every note dismissed together, the starting note first. */
  ids: string[];
  /** The starting set, recorded as dismissed thread roots. */
  roots: string[];
}

/**
 * A thread dismissal: the note and the notes it names, then every assembled
 * note that replies to, reacts to, zaps or reposts one in the set (until
 * nothing changes), with the recorded engagement of every note in the set.
 */
export function threadDismissal(
  start: NostrEvent,
  assembled: readonly NostrEvent[],
  engagementOf: (id: string) => readonly NostrEvent[] = () => [],
): ThreadDismissal {
  const roots = [start.id, ...referencedIds(start).filter((id) => id !== start.id)];
  const set = new Set(roots);
  const order = [...roots];
  const add = (id: string) => {
    if (set.has(id)) return false;
    set.add(id);
    order.push(id);
    return true;
  };
  const links = (e: NostrEvent): string[] => {
    if (e.kind === 6 || e.kind === 16) {
      const t = repostTarget(e);
      return t ? [t, ...referencedIds(e)] : referencedIds(e);
    }
    return referencedIds(e);
  };
  let changed = true;
  while (changed) {
    changed = false;
    for (const e of assembled) {
      if (set.has(e.id)) continue;
      if (links(e).some((id) => set.has(id))) changed = add(e.id) || changed;
    }
    for (const id of [...set]) for (const e of engagementOf(id)) changed = add(e.id) || changed;
  }
  return { ids: order, roots };
}
