// Benchmarks of the board's hot paths on the seeded corpus (1,000 authors,
// 20,000 notes, 20,000 dismissed ids). Each prints its time against its
// target as a ratio (below 1 meets it). Run: npx vitest bench --run bench/
import type { NostrEvent } from '@nostrify/types';
import { bench, describe } from 'vitest';
import { assembleBoard, assembleTab, NO_DISMISSALS } from '../src/boards';
import { mergeNotes } from '../src/feed';

const hex = (n: number, salt = 0) => (n * 2654435761 + salt).toString(16).padStart(64, '0').slice(-64);
const authors = Array.from({ length: 1000 }, (_, i) => hex(i + 1, 7));
const END = 1_750_000_000;
function note(i: number): NostrEvent {
  const kind = i % 17 === 0 ? 7 : i % 23 === 0 ? 6 : 1;
  const tags: string[][] = [];
  if (kind !== 1) tags.push(['e', hex(i - 1)]);
  else if (i % 5 === 0) tags.push(['e', hex(i - 3)], ['p', authors[(i + 1) % 1000]!]);
  if (i % 9 === 0) tags.push(['t', `tag${i % 40}`]);
  return { id: hex(i), pubkey: authors[(i * 7) % 1000]!, kind, created_at: END - i * 3, tags, content: `note ${i} https://example.com/${i}`, sig: '' };
}
const corpus = Array.from({ length: 20_000 }, (_, i) => note(i));
const dismissed = new Set(Array.from({ length: 20_000 }, (_, i) => hex(i * 3 + 1, 99)));
for (let i = 0; i < 20_000; i += 50) dismissed.add(hex(i));
const base5000 = mergeNotes([], corpus.slice(20, 5020));
const twenty = corpus.slice(0, 20);

function measure(fn: () => void, rounds: number): number {
  for (let i = 0; i < 5; i++) fn();
  const t = performance.now();
  for (let i = 0; i < rounds; i++) fn();
  return (performance.now() - t) / rounds;
}

const lines: string[] = [];
function report(name: string, ms: number, targetMs: number) {
  lines.push(`${name}: ${ms.toFixed(3)} ms, target ${targetMs} ms, ratio ${(ms / targetMs).toFixed(3)}`);
}

const assemble = () =>
  assembleTab({
    tab: 'board',
    now: END + 10,
    source: assembleBoard({ hashtags: [] }, base5000, [], []),
    user: authors[0]!,
    muted: new Set(),
    pinned: new Set(),
    settings: { kindFilters: ['reactions'] },
    dismissals: { ...NO_DISMISSALS, dismissed },
  });

// The ratios, measured once when the file loads.
report('merge 20 into 5,000', measure(() => mergeNotes(base5000, twenty), 500), 1);
report('assemble 5,000', measure(assemble, 20), 16);
process.stdout.write(`\n${lines.join('\n')}\n\n`);

describe('board', () => {
  bench('merge 20 notes into 5,000', () => {
    mergeNotes(base5000, twenty);
  });
  bench('assemble a board of 5,000 notes', () => {
    assemble();
  });
});
