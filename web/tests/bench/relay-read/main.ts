// The board read of the relay-read benchmark, as one script for injection into
// a page: inside the desktop program the pool reads through the native relay
// commands (nativeRelayQuery); in a browser, over the page's own sockets.
import type { NostrFilter } from '@nostrify/types';
import { isVessa } from '../../../src/bridge';
import { createRelayPool } from '../../../src/relay/pool';

export interface BoardReadResult {
  path: 'native' | 'page sockets';
  events: number;
  totalMs: number;
  first20Ms: number | null;
}

/** Reads every filter of a board at once on `urls`; notes when 20 distinct events have arrived. */
export async function readBoard(urls: string[], filters: NostrFilter[]): Promise<BoardReadResult> {
  const pool = createRelayPool();
  const group = pool.group(urls);
  const seen = new Set<string>();
  const started = performance.now();
  let first20Ms: number | null = null;
  await Promise.all(
    filters.map(async (f) => {
      const events = await group.query([f], { signal: AbortSignal.timeout(30_000) });
      for (const e of events) seen.add(e.id);
      if (first20Ms === null && seen.size >= 20) first20Ms = performance.now() - started;
    }),
  );
  const totalMs = performance.now() - started;
  await pool.close().catch(() => {});
  return { path: isVessa ? 'native' : 'page sockets', events: seen.size, totalMs, first20Ms };
}
