// Parent notes of feed cards: one cached query per parent, and one batch
// query per column with background retries spaced by the miss tracker and
// the unresolved sweep.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { replyClassOf, replyTargetId, threadRefs } from '../notes';
import { createLimiter, useNostr, type RelayPool } from '../relay';
import { parentMisses, parentNotes, planSweep, sweepDecision, sweepSpacing, unresolved, SWEEP_INTERVAL_MS } from './caches';
import { lookupEvent } from './lookup';

export const BATCH_MS = 6_000;
export const BATCHES_AT_ONCE = 6;
export const DEEP_RETRY_COUNT = 12;
export const DEEP_RETRY_DELAY_MS = 800;

export interface ParentRequest {
  eventId: string;
  hints?: string[];
  authorPubkey?: string | null;
  candidateAuthors?: string[];
}

const HEX64 = /^[0-9a-f]{64}$/;

/** The parent's id, hint and author as the reply names them. */
export function missingParentRef(note: NostrEvent): { id: string; hint: string | null; author: string | null; others: string[] } | null {
  const id = replyTargetId(note);
  if (!id) return null;
  const tag = note.tags.find((t) => (t[0] === 'e' || t[0] === 'E') && t[1] === id);
  const hint = typeof tag?.[2] === 'string' && tag[2] ? tag[2] : (threadRefs(note).hints[0] ?? null);
  const pTags = note.tags.filter((t) => t[0] === 'p' && HEX64.test(t[1] ?? '')).map((t) => t[1]!);
  const author = tag && HEX64.test(tag[4] ?? '') ? tag[4]! : (pTags[0] ?? null);
  return { id, hint, author, others: pTags.filter((p) => p !== author) };
}

/** What the parent fetch asks for a reply (kinds 1 and 1111 that name a parent), else null. */
export function parentRequestOf(note: NostrEvent): ParentRequest | null {
  if (note.kind !== 1 && note.kind !== 1111) return null;
  if (!replyClassOf(note).isReply) return null;
  const ref = missingParentRef(note);
  if (!ref) return null;
  return { eventId: ref.id, hints: ref.hint ? [ref.hint] : [], authorPubkey: ref.author, candidateAuthors: ref.others };
}

// ---------------------------------------------------------------- one parent

/**
 * One parent by id. Without `fetch` it only follows the parent cache and the
 * query's answers: a card reads there a parent that "Retry now" or a sweep found.
 */
export function useParentNote(id: string | null | undefined, fetch = true) {
  const { pool } = useNostr();
  return useQuery({
    queryKey: ['parent-note', id ?? ''],
    queryFn: async () => {
      const cached = parentNotes.get(id!);
      if (cached) return cached;
      const found = await lookupEvent(id!, pool);
      if (found) parentNotes.set(found.id, found);
      return found;
    },
    enabled: !!id && fetch,
    staleTime: 5 * 60_000,
    gcTime: 10 * 60_000,
    retry: 2,
    retryDelay: (n) => Math.min(1_000 * 2 ** n, 5_000),
  });
}

// ---------------------------------------------------------------- batches

const batchSlot = createLimiter(BATCHES_AT_ONCE);

/** One batch request for the ids; marks misses only on a clean end (not on time-out). */
export async function fetchParentBatch(pool: RelayPool, ids: readonly string[]): Promise<Map<string, NostrEvent | null>> {
  const out = new Map<string, NostrEvent | null>();
  const ask: string[] = [];
  for (const id of ids) {
    const cached = parentNotes.get(id);
    if (cached) out.set(id, cached);
    else {
      out.set(id, null);
      if (parentMisses.shouldRetry(id)) ask.push(id);
    }
  }
  if (ask.length === 0) return out;
  const signal = AbortSignal.timeout(BATCH_MS);
  let events: NostrEvent[] | null = null;
  try {
    events = await batchSlot(() => pool.query([{ ids: ask, limit: ask.length }], { signal }));
  } catch {
    events = signal.aborted ? null : [];
  }
  if (events === null) return out;
  const wanted = new Set(ask);
  for (const e of events) {
    if (!wanted.has(e.id)) continue;
    parentNotes.set(e.id, e);
    parentMisses.reset(e.id);
    out.set(e.id, e);
  }
  for (const id of ask) if (!out.get(id)) parentMisses.markMiss(id);
  return out;
}

function noteRegistry(answer: ReadonlyMap<string, NostrEvent | null>): void {
  for (const [id, e] of answer) {
    if (e) unresolved.remove(id);
    else unresolved.add(id);
  }
}

/** Parents of a column, in one batch query; unresolved ids get deep lookups in the background. */
export function useParentNotes(requests: ReadonlyArray<string | ParentRequest>): ReadonlyMap<string, NostrEvent | null> {
  const { pool } = useNostr();
  const client = useQueryClient();
  const byId = useMemo(() => {
    const map = new Map<string, ParentRequest>();
    for (const r of requests) {
      const req = typeof r === 'string' ? { eventId: r } : r;
      if (!map.has(req.eventId)) map.set(req.eventId, req);
    }
    return map;
  }, [requests]);
  const ids = useMemo(() => [...byId.keys()].sort(), [byId]);
  const key = useMemo(() => ['parent-notes', ids.join(',')], [ids]);

  const query = useQuery({
    queryKey: key,
    queryFn: () => fetchParentBatch(pool, ids),
    enabled: ids.length > 0,
    staleTime: 5 * 60_000,
    gcTime: 10 * 60_000,
  });

  const data = query.data;
  const requestsRef = useRef(byId);
  requestsRef.current = byId;
  useEffect(() => {
    if (!data) return;
    noteRegistry(data);
    const retry = [...data.entries()]
      .filter(([id, e]) => !e && (!parentMisses.exhausted(id) || parentMisses.shouldRetry(id)))
      .slice(0, DEEP_RETRY_COUNT)
      .map(([id]) => id);
    if (retry.length === 0) return;
    const timer = setTimeout(() => {
      for (const id of retry) {
        const req = requestsRef.current.get(id);
        void lookupEvent(id, pool, {
          hints: req?.hints ?? [],
          author: req?.authorPubkey ?? null,
          candidateAuthors: req?.candidateAuthors ?? [],
        }).then((found) => {
          if (!found) return;
          parentNotes.set(found.id, found);
          parentMisses.reset(found.id);
          unresolved.remove(found.id);
          void client.invalidateQueries({ queryKey: key });
        });
      }
    }, DEEP_RETRY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [data, pool, client, key]);

  return useMemo(() => {
    const out = new Map<string, NostrEvent | null>();
    for (const id of ids) out.set(id, data?.get(id) ?? parentNotes.get(id) ?? null);
    return out;
  }, [ids, data]);
}

/** The loaded parents of the replies among `notes` (one batch for the list), by the reply's id. */
export function useReplyParents(notes: readonly NostrEvent[]): ReadonlyMap<string, NostrEvent> {
  const asked = useMemo(() => {
    const parentOf = new Map<string, string>();
    const requests: ParentRequest[] = [];
    for (const n of notes) {
      const r = parentRequestOf(n);
      if (!r) continue;
      parentOf.set(n.id, r.eventId);
      requests.push(r);
    }
    return { parentOf, requests };
  }, [notes]);
  const found = useParentNotes(asked.requests);
  return useMemo(() => {
    const out = new Map<string, NostrEvent>();
    for (const [note, parent] of asked.parentOf) {
      const e = found.get(parent);
      if (e) out.set(note, e);
    }
    return out;
  }, [asked, found]);
}

// ---------------------------------------------------------------- the unresolved sweep

const sweepState = { inFlight: false, last: 0 };
let kick: ((force: boolean) => void) | null = null;

/** Asks the mounted sweep to run now (forced: past the spacing and the batch cap). */
export function kickUnresolvedSweep(force = false): void {
  kick?.(force);
}

async function runSweep(client: QueryClient, force: boolean, now: () => number): Promise<void> {
  const decision = sweepDecision({
    inFlight: sweepState.inFlight,
    hidden: typeof document !== 'undefined' && document.visibilityState === 'hidden',
    force,
    live: unresolved.live().length,
    sinceLastMs: now() - sweepState.last,
  });
  if (decision !== 'sweep') return;
  parentMisses.prune();
  sweepState.inFlight = true;
  sweepState.last = now();
  try {
    const { ids, log } = planSweep(unresolved, force);
    if (ids.length === 0) return;
    console.log(log);
    for (const id of ids) {
      unresolved.bump(id);
      parentMisses.reset(id);
    }
    void client.invalidateQueries({ queryKey: ['parent-notes'] });
    const gap = sweepSpacing(ids.length);
    for (const id of ids) {
      for (const name of ['note', 'parent-note', 'notification-target']) void client.invalidateQueries({ queryKey: [name, id] });
      await new Promise((r) => setTimeout(r, gap));
    }
  } finally {
    sweepState.inFlight = false;
  }
}

/** Mounted once on the board page: sweeps every 30 s, when the page shows again, and on demand. */
export function useUnresolvedSweep(): (force?: boolean) => void {
  const client = useQueryClient();
  const sweep = useCallback((force = false) => void runSweep(client, force, Date.now), [client]);
  useEffect(() => {
    kick = sweep;
    const timer = setInterval(() => sweep(false), SWEEP_INTERVAL_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') sweep(false);
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      if (kick === sweep) kick = null;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [sweep]);
  return sweep;
}
