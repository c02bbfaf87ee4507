// Benchmarks of the board's hot paths on the seeded corpus (1,000 authors,
// 20,000 notes, 20,000 dismissed ids). Each prints its time against its
// target as a ratio (below 1 meets it). Run: npx vitest bench --run bench/
import type { NostrEvent } from '@nostrify/types';
import { PerformanceObserver } from 'node:perf_hooks';
import { bench, describe } from 'vitest';
import { assembleBoard, assembleTab, clearAssemblyMemo, NO_DISMISSALS } from '../src/boards';
import { capNotes, mergeNotes } from '../src/feed';

const hex = (n: number, salt = 0) => (n * 2654435761 + salt).toString(16).padStart(64, '0').slice(-64);
const authors = Array.from({ length: 1000 }, (_, i) => hex(i + 1, 7));
const END = 1_750_000_000;
// `batch` gives the same shape of corpus under other ids (notes never seen before).
function note(i: number, batch = 0): NostrEvent {
  const id = (n: number) => hex(n, batch * 7919);
  const kind = i % 17 === 0 ? 7 : i % 23 === 0 ? 6 : 1;
  const tags: string[][] = [];
  if (kind !== 1) tags.push(['e', id(i - 1)]);
  else if (i % 5 === 0) tags.push(['e', id(i - 3)], ['p', authors[(i + 1) % 1000]!]);
  if (i % 9 === 0) tags.push(['t', `tag${i % 40}`]);
  return { id: id(i), pubkey: authors[(i * 7) % 1000]!, kind, created_at: END - i * 3, tags, content: `note ${i} https://example.com/${i}`, sig: '' };
}
const corpus = Array.from({ length: 20_000 }, (_, i) => note(i));
const dismissed = new Set(Array.from({ length: 20_000 }, (_, i) => hex(i * 3 + 1, 99)));
for (let i = 0; i < 20_000; i += 50) dismissed.add(hex(i));
const base5000 = mergeNotes([], corpus.slice(20, 5020));
const twenty = corpus.slice(0, 20);

/**
 * The median time of one call (ms); the machine may be shared, so not the
 * mean. `prepare` runs before each call, untimed, and hands it its input.
 */
function measure<T>(fn: (input: T) => void, rounds: number, prepare: () => T = () => undefined as T): number {
  for (let i = 0; i < 5; i++) fn(prepare());
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const input = prepare();
    const t = performance.now();
    fn(input);
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

const lines: string[] = [];
function report(name: string, ms: number, targetMs: number) {
  lines.push(`${name}: ${ms.toFixed(3)} ms (median), target ${targetMs} ms, ratio ${(ms / targetMs).toFixed(3)}`);
}

/** The garbage collector's pauses (start and end, ms on the performance clock) seen while the observer runs. */
function watchCollector(): { pauses: Array<[number, number]>; stop(): Promise<void> } {
  const pauses: Array<[number, number]> = [];
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) pauses.push([e.startTime, e.startTime + e.duration]);
  });
  observer.observe({ entryTypes: ['gc'] });
  return {
    pauses,
    // Entries are handed over after the task that saw them.
    stop: () =>
      new Promise((resolve) =>
        setTimeout(() => {
          observer.disconnect();
          resolve();
        }, 0),
      ),
  };
}

/**
 * Like `measure`, and splits each call's time into the collector's pauses
 * inside it and the rest (the script's own work): the medians of both.
 */
async function measureWithCollector<T>(fn: (input: T) => void, rounds: number, prepare: () => T): Promise<{ total: number; collector: number; script: number }> {
  for (let i = 0; i < 5; i++) fn(prepare());
  const gc = watchCollector();
  const calls: Array<[number, number]> = [];
  for (let i = 0; i < rounds; i++) {
    const input = prepare();
    const t = performance.now();
    fn(input);
    calls.push([t, performance.now()]);
  }
  await gc.stop();
  const median = (xs: number[]) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const inside = calls.map(([a, b]) => gc.pauses.reduce((sum, [s, e]) => sum + Math.max(0, Math.min(b, e) - Math.max(a, s)), 0));
  return {
    total: median(calls.map(([a, b]) => b - a)),
    collector: median([...inside]),
    script: median(calls.map(([a, b], i) => b - a - inside[i]!)),
  };
}

const boardInput = (source: readonly NostrEvent[], dismissedIds: ReadonlySet<string>) => ({
  tab: 'board' as const,
  now: END + 10,
  source: assembleBoard({ hashtags: [] }, source, [], []),
  user: authors[0]!,
  muted: new Set<string>(),
  pinned: new Set<string>(),
  settings: { kindFilters: ['reactions'] },
  dismissals: { ...NO_DISMISSALS, dismissed: dismissedIds },
});

// The view's usual recomputation: the same held notes, new settings objects.
const assemble = () => assembleTab(boardInput(base5000, dismissed));

// A dismissal or filter change: the same notes, another display filter.
const dismissedMore = new Set([...dismissed, base5000[3]!.id]);
let flip = false;
const assembleDismissChange = () => {
  flip = !flip;
  assembleTab(boardInput(base5000, flip ? dismissedMore : dismissed));
};

// New notes arrived: a new list (the notes themselves were seen before).
const assembleNewList = () => {
  clearAssemblyMemo();
  assembleTab(boardInput([...base5000], dismissed));
};

// First sight: notes never seen before (other ids, nothing cached per note),
// parsed from text just before, as notes from a relay are: new objects and new strings.
const freshTexts = Array.from({ length: 40 }, (_, b) => JSON.stringify(mergeNotes([], Array.from({ length: 5000 }, (_, i) => note(i + 20, b + 1)))));
let freshAt = 0;
const parseFresh = () => JSON.parse(freshTexts[freshAt++ % freshTexts.length]!) as NostrEvent[];
const assembleFirstSight = (list: NostrEvent[]) => {
  clearAssemblyMemo();
  assembleTab(boardInput(list, dismissed));
};

// Load newer with 500 notes: the merge into the held list, the cap, and the assembly of the result.
const newer500 = corpus.slice(5020, 5520).map((e) => ({ ...e, created_at: e.created_at + 100_000 }));
const loadNewer500 = () => {
  clearAssemblyMemo();
  const held = capNotes(mergeNotes(base5000, newer500), 5_000);
  assembleTab({ ...boardInput(held, dismissed), newer: newer500, now: END + 100_010 });
};

// The ratios, measured once when the file loads.
report('merge 20 into 5,000', measure(() => mergeNotes(base5000, twenty), 500), 1);
report('assemble 5,000 (unchanged notes, view recomputed)', measure(assemble, 40), 16);
report('assemble 5,000 (dismissal changed)', measure(assembleDismissChange, 40), 16);
report('assemble 5,000 (new list of seen notes)', measure(assembleNewList, 40), 16);
// First sight, with the collector's share: the notes are new objects, so
// their per-note answers are new too and the young generation fills.
const firstSight = await measureWithCollector(assembleFirstSight, 35, parseFresh);
report('assemble 5,000 (first sight of every note)', firstSight.total, 16);
report('  of which the garbage collector (median of its pauses inside a call)', firstSight.collector, 16);
report('  of which the script (median of each call without those pauses)', firstSight.script, 16);
// At start-up a board first shows its stored note page (at most 1,000 notes), all seen for the first time.
const storedPages = freshTexts.slice(0, 20).map((t) => JSON.stringify((JSON.parse(t) as NostrEvent[]).slice(0, 1_000)));
let storedAt = 0;
const parseStored = () => JSON.parse(storedPages[storedAt++ % storedPages.length]!) as NostrEvent[];
const storedPage = await measureWithCollector(assembleFirstSight, 35, parseStored);
report("assemble a board's stored page at start-up (1,000 notes, first sight)", storedPage.total, 16);
report('  of which the garbage collector', storedPage.collector, 16);
report('load newer: merge 500 into 5,000 and assemble (script part of the task)', measure(loadNewer500, 20), 100);
process.stdout.write(`\n${lines.join('\n')}\n\n`);

describe('board', () => {
  bench('merge 20 notes into 5,000', () => {
    mergeNotes(base5000, twenty);
  });
  bench('assemble a board of 5,000 notes', () => {
    assemble();
  });
  bench('assemble 5,000 after a dismissal', assembleDismissChange);
  bench('assemble a new list of 5,000 seen notes', assembleNewList);
  bench('parse 5,000 notes never seen and assemble them', () => assembleFirstSight(parseFresh()));
  bench('load newer: 500 into 5,000, assembled', loadNewer500);
});
