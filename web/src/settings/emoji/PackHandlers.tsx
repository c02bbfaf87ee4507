// The user's emoji packs as note cards see them: whether a pack is among the
// user's, adding one to the user's list (over a confirmed read of its newest
// version) and the collection's pack grid.
import { useMemo, type ReactNode } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { KindHandlersContext, useKindHandlers, type EmojiPackStore } from '../../cards';
import { useNostr } from '../../relay';
import { useEmojiSets } from '../useEmojiCollection';
import { LIST_UNCONFIRMED, readNewestList } from './confirmedRead';
import { PackGrid } from './PackGrid';
import { listWithAddress, packFromEvent } from './sets';

export function EmojiPackHandlers({ children }: { children?: ReactNode }) {
  const outer = useKindHandlers();
  const { pool, user, publish } = useNostr();
  const { followedAddressSet, refresh } = useEmojiSets();
  const pubkey = user?.pubkey ?? null;
  const emojiPacks = useMemo<EmojiPackStore>(
    () => ({
      // The user's own sets are in the picker without being listed.
      has: (address) => followedAddressSet.has(address) || (pubkey !== null && address.startsWith(`30030:${pubkey}:`)),
      add: async (address) => {
        if (!pubkey) throw new Error('Not logged in');
        const newest = await readNewestList(pool, pubkey);
        if (newest.status === 'unconfirmed') throw new Error(LIST_UNCONFIRMED);
        await publish(listWithAddress(newest.status === 'found' ? newest.event : null, address));
        refresh();
      },
      renderPack: (event: NostrEvent) => <PackGrid pack={packFromEvent(event, 'Emoji pack')} />,
    }),
    [followedAddressSet, refresh, pool, pubkey, publish],
  );
  const handlers = useMemo(() => ({ ...outer, emojiPacks }), [outer, emojiPacks]);
  return <KindHandlersContext.Provider value={handlers}>{children}</KindHandlersContext.Provider>;
}
