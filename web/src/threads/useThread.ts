// The thread of one target: four named queries (target, ancestors, tree,
// outbox) assembled into a tree and its rows.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { dedupeById, type FlatThreadEntry, type ThreadNode } from '../notes';
import { useNostr } from '../relay';
import { foundEvents } from '../lookups/caches';
import {
  assembleThread,
  chooseRoot,
  fetchAncestors,
  fetchOutboxEvents,
  fetchTarget,
  fetchTreeEvents,
  threadAuthors,
  threadRootId,
} from './gather';
import { eventAddress } from '../lookups/lookup';

const FRESH = 2 * 60_000;
const KEPT = 10 * 60_000;

export interface ThreadState {
  tree: ThreadNode | null;
  rows: FlatThreadEntry[];
  target: NostrEvent | undefined;
  rootId: string | null;
  events: NostrEvent[];
  isLoading: boolean;
  isFetching: boolean;
  error: string | null;
  refetch(): void;
  injectReply(event: NostrEvent): void;
  collapsed: ReadonlySet<string>;
  toggleCollapse(id: string): void;
}

export function useThread(targetId: string): ThreadState {
  const { pool } = useNostr();
  const client = useQueryClient();
  const [injected, setInjected] = useState<NostrEvent | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    setInjected(null);
    setCollapsed(new Set());
  }, [targetId]);

  const targetQuery = useQuery({
    queryKey: ['thread-target', targetId],
    queryFn: () => fetchTarget(pool, targetId),
    staleTime: FRESH,
    gcTime: KEPT,
    retry: 3,
    retryDelay: (n) => Math.min(800 * 2 ** n, 4_000),
  });
  const target = targetQuery.data;
  const rootId = target ? threadRootId(target) : null;
  const rootAddress = target && rootId === target.id && target.kind >= 30_000 && target.kind < 40_000 ? eventAddress(target) : null;

  const ancestorsQuery = useQuery({
    queryKey: ['thread-ancestors', targetId],
    queryFn: () => fetchAncestors(pool, target!),
    enabled: !!target,
    staleTime: FRESH,
    gcTime: KEPT,
  });

  const treeKey = ['thread-tree', rootId ?? '', rootAddress ?? ''] as const;
  const treeQuery = useQuery({
    queryKey: treeKey,
    queryFn: () => fetchTreeEvents(pool, rootId!, rootAddress, target!, client.getQueryData<NostrEvent[]>(treeKey) ?? []),
    enabled: !!target && !!rootId,
    staleTime: FRESH,
    gcTime: KEPT,
    retry: 2,
  });

  const authors = useMemo(
    () => threadAuthors([...(treeQuery.data ?? []), ...(target ? [target] : [])]),
    [treeQuery.data, target],
  );
  const outboxKey = ['thread-outbox', rootId ?? '', rootAddress ?? '', authors.join(',')] as const;
  const outboxQuery = useQuery({
    queryKey: outboxKey,
    queryFn: () =>
      fetchOutboxEvents(pool, rootId!, rootAddress, [...(treeQuery.data ?? []), target!], client.getQueryData<NostrEvent[]>(outboxKey) ?? []),
    enabled: !!target && !!rootId && treeQuery.isSuccess,
    staleTime: FRESH,
    gcTime: KEPT,
    retry: 2,
  });

  const events = useMemo(
    () => dedupeById([...(treeQuery.data ?? []), ...(outboxQuery.data ?? []), ...(ancestorsQuery.data ?? []), ...(target ? [target] : [])]),
    [treeQuery.data, outboxQuery.data, ancestorsQuery.data, target],
  );

  const { tree, rows } = useMemo(() => {
    if (!target || !rootId) return { tree: null, rows: [] as FlatThreadEntry[] };
    const root = chooseRoot(events, { rootAddress, ancestors: ancestorsQuery.data ?? [], rootId, targetId: target.id });
    return assembleThread(events, root, target.id, injected, collapsed);
  }, [events, target, rootId, rootAddress, ancestorsQuery.data, injected, collapsed]);

  const refetch = useCallback(() => {
    void targetQuery.refetch();
    void ancestorsQuery.refetch();
    void treeQuery.refetch();
    void outboxQuery.refetch();
  }, [targetQuery, ancestorsQuery, treeQuery, outboxQuery]);

  const injectReply = useCallback((event: NostrEvent) => {
    if (event.kind === 7) return;
    foundEvents.set(event.id, event);
    setInjected(event);
  }, []);

  const toggleCollapse = useCallback((id: string) => {
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);

  const error = targetQuery.isError ? 'Failed to load event' : treeQuery.isError ? 'Failed to load thread' : null;
  return {
    tree,
    rows,
    target,
    rootId,
    events,
    isLoading: targetQuery.isPending || (!!target && treeQuery.isPending),
    isFetching: targetQuery.isFetching || ancestorsQuery.isFetching || treeQuery.isFetching || outboxQuery.isFetching,
    error,
    refetch,
    injectReply,
    collapsed,
    toggleCollapse,
  };
}
