// Hands the content renderer the thread lookups, so embedded notes and
// quotes are found the same way as parents (hints, outbox, bounded retries).
import { useMemo, type ReactNode } from 'react';
import { ContentHandlersContext, useContentHandlers, type ContentHandlers } from '../cards';
import { useNostr } from '../relay';
import { unresolved } from '../lookups/caches';
import { lookupAddressable, lookupEvent } from '../lookups/lookup';

export function ThreadLookupProvider({ children }: { children: ReactNode }) {
  const { pool } = useNostr();
  const outer = useContentHandlers();
  const value = useMemo<ContentHandlers>(
    () => ({
      ...outer,
      lookup: {
        byId: (id, hints, author) => lookupEvent(id, pool, { hints, author: author ?? null }),
        byAddress: (ref, hints) => lookupAddressable(ref.kind, ref.pubkey, ref.identifier, pool, hints),
        unresolved: (id) => unresolved.add(id),
        resolved: (id) => unresolved.remove(id),
      },
    }),
    [outer, pool],
  );
  return <ContentHandlersContext.Provider value={value}>{children}</ContentHandlersContext.Provider>;
}
