// The notes a tab's assembly keeps around its list, looked up by id.
import type { NostrEvent } from '@nostrify/types';

/**
 * The notes known after the collapse step, by id: the gathered notes without
 * those left out, then the notes known beyond the list. Read without building
 * a second map of thousands of entries.
 */
export class KeptLookup implements ReadonlyMap<string, NostrEvent> {
  private whole: Map<string, NostrEvent> | null = null;
  constructor(
    private readonly all: ReadonlyMap<string, NostrEvent>,
    private readonly dropped: ReadonlySet<string>,
    private readonly known: ReadonlyMap<string, NostrEvent> | undefined,
  ) {}
  get(id: string): NostrEvent | undefined {
    if (!this.dropped.has(id)) {
      const e = this.all.get(id);
      if (e) return e;
    }
    return this.known?.get(id);
  }
  has(id: string): boolean {
    return this.get(id) !== undefined;
  }
  private materialise(): Map<string, NostrEvent> {
    if (!this.whole) {
      this.whole = new Map(this.known ?? []);
      for (const [id, e] of this.all) if (!this.dropped.has(id)) this.whole.set(id, e);
    }
    return this.whole;
  }
  get size(): number {
    return this.materialise().size;
  }
  forEach(fn: (value: NostrEvent, key: string, map: ReadonlyMap<string, NostrEvent>) => void): void {
    this.materialise().forEach((v, k) => fn(v, k, this));
  }
  entries(): MapIterator<[string, NostrEvent]> {
    return this.materialise().entries();
  }
  keys(): MapIterator<string> {
    return this.materialise().keys();
  }
  values(): MapIterator<NostrEvent> {
    return this.materialise().values();
  }
  [Symbol.iterator](): MapIterator<[string, NostrEvent]> {
    return this.materialise()[Symbol.iterator]();
  }
}
