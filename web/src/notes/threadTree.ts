// Thread trees: a thread's notes as a tree, and the tree as a flat list.
import type { NostrEvent } from 'nostr-tools';
import { addressKey, isRepostKind } from './events';
import { reactionTargetId, referenceKey, repostInnerId } from './replies';

export interface ThreadNode {
  event: NostrEvent;
  children: ThreadNode[];
  /** Kind-7 reactions to this event. */
  reactions: NostrEvent[];
}

export interface FlatThreadEntry {
  node: ThreadNode;
  depth: number;
  isTarget: boolean;
}

/** The first event of each id, order kept. */
export function dedupeById<T extends { id: string }>(events: readonly T[]): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const e of events) {
    if (seen.has(e.id)) continue;
    seen.add(e.id);
    out.push(e);
  }
  return out;
}

function pushTo<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

/**
 * The thread node of `rootId` over `events`, with `extra` (a note just
 * written, say) placed under its parent too; null when the root is missing.
 */
export function buildThreadTree(
  events: readonly NostrEvent[],
  rootId: string,
  extra?: NostrEvent | null,
): ThreadNode | null {
  const byId = new Map<string, NostrEvent>();
  for (const e of events) if (!byId.has(e.id)) byId.set(e.id, e);
  const root = byId.get(rootId);
  if (!root) return null;

  const byAddress = new Map<string, string>();
  const repostInner = new Map<string, string>();
  for (const e of byId.values()) {
    const key = addressKey(e);
    if (key !== null && !byAddress.has(key)) byAddress.set(key, e.id);
    if (isRepostKind(e.kind)) {
      const inner = repostInnerId(e);
      if (inner !== null && inner !== e.id) repostInner.set(e.id, inner);
    }
  }

  const parentOf = (e: NostrEvent): string | null => {
    let parent = referenceKey(e);
    if (parent === null) return null;
    if (parent.includes(':')) {
      parent = byAddress.get(parent) ?? byAddress.get(parent.replace(/:$/, '')) ?? parent;
    }
    const inner = repostInner.get(parent);
    if (inner !== undefined && (inner === rootId || byId.has(inner))) parent = inner;
    return parent;
  };

  const children = new Map<string, NostrEvent[]>();
  const reactions = new Map<string, NostrEvent[]>();
  for (const e of byId.values()) {
    if (e.id === rootId) continue;
    if (e.kind === 7) {
      const target = reactionTargetId(e);
      if (target !== null) pushTo(reactions, target, e);
      continue;
    }
    if (isRepostKind(e.kind) || e.kind === 9735) continue;
    const parent = parentOf(e);
    if (parent !== null) pushTo(children, parent, e);
  }
  if (extra && extra.kind !== 7 && extra.id !== rootId) {
    const parent = parentOf(extra);
    if (parent !== null) {
      const list = children.get(parent) ?? [];
      if (!list.some((c) => c.id === extra.id)) pushTo(children, parent, extra);
    }
  }

  const placed = new Set<string>([rootId]);
  const makeNode = (event: NostrEvent): ThreadNode => ({
    event,
    children: [],
    reactions: reactions.get(event.id) ?? [],
  });
  const top = makeNode(root);
  const stack: ThreadNode[] = [top];
  while (stack.length > 0) {
    const node = stack.pop()!;
    const kids = [...(children.get(node.event.id) ?? [])].sort((a, b) => a.created_at - b.created_at);
    for (const kid of kids) {
      if (placed.has(kid.id)) continue;
      placed.add(kid.id);
      node.children.push(makeNode(kid));
    }
    for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]!);
  }
  return top;
}

/** The nodes in pre-order with their depth; a collapsed node's children are left out. */
export function flattenThreadTree(
  node: ThreadNode,
  targetId: string | null | undefined,
  collapsed: ReadonlySet<string> = new Set(),
): FlatThreadEntry[] {
  const out: FlatThreadEntry[] = [];
  const stack: Array<{ node: ThreadNode; depth: number }> = [{ node, depth: 0 }];
  while (stack.length > 0) {
    const { node: n, depth } = stack.pop()!;
    out.push({ node: n, depth, isTarget: n.event.id === targetId });
    if (collapsed.has(n.event.id)) continue;
    for (let i = n.children.length - 1; i >= 0; i--) stack.push({ node: n.children[i]!, depth: depth + 1 });
  }
  return out;
}
