// The page's relay reads and its publish operation, as one script for
// injection into a page (the relay-read benchmark and the desktop e2e test): inside the desktop program the pool reads through the native relay
// commands (nativeRelayQuery); in a browser, over the page's own sockets.
import { NSecSigner } from '@nostrify/nostrify';
import type { NostrFilter } from '@nostrify/types';
import { hex } from '@scure/base';
import { isVessa } from '../../../src/bridge';
import { createRelayPool } from '../../../src/relay/pool';
import { publishAsUser } from '../../../src/relay/publish';

export interface BoardReadResult {
  path: 'native' | 'page sockets';
  events: number;
  /** The distinct event ids read, in arrival order. */
  ids: string[];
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
  return { path: isVessa ? 'native' : 'page sockets', events: seen.size, ids: [...seen], totalMs, first20Ms };
}

/** The page's one publish operation, as `secretHex`, to `urls`: the signed event's id or the error text. */
export async function publishNote(urls: string[], secretHex: string, content: string): Promise<{ id: string } | { error: string }> {
  const pool = createRelayPool();
  const signer = new NSecSigner(hex.decode(secretHex));
  try {
    const signed = await publishAsUser(pool.group(urls), { pubkey: await signer.getPublicKey(), signer }, { kind: 1, content });
    return { id: signed.id };
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  } finally {
    await pool.close().catch(() => {});
  }
}
