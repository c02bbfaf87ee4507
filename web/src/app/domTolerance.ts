// Browser extensions (translators above all) move and replace the page's
// nodes behind the view library's back; its later removals and insertions
// then name nodes that are no longer where it left them. These two patches
// make such calls harmless instead of fatal.

const MARK = '__sorvalineTolerantDom';

export function tolerateForeignDomChanges(proto: Node = Node.prototype): void {
  const marked = proto as Node & { [MARK]?: true };
  if (marked[MARK]) return;
  marked[MARK] = true;

  const removeChild = proto.removeChild;
  proto.removeChild = function <T extends Node>(this: Node, child: T): T {
    if (child.parentNode !== this) return child;
    return removeChild.call(this, child) as T;
  };

  const insertBefore = proto.insertBefore;
  proto.insertBefore = function <T extends Node>(this: Node, node: T, reference: Node | null): T {
    if (reference && reference.parentNode !== this) return insertBefore.call(this, node, null) as T;
    return insertBefore.call(this, node, reference) as T;
  };
}
