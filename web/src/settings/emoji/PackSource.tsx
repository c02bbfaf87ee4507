// The user's emoji packs as note cards see them: whether a pack is among the
// user's, adding one to the user's list (over a confirmed read of its newest
// version) and the collection's pack grid. Loaded with the emoji collection's
// script; it hands the store up to the handlers provider in the entry script.
import { useEffect, useMemo } from 'react';
import type { NostrEvent } from 'nostr-tools';
import type { EmojiPackStore } from '../../cards';
import { useNostr } from '../../relay';
import { useEmojiSets } from '../../social/useEmojiCollection';
import { LIST_UNCONFIRMED, readNewestList } from '../../social/emoji/confirmedRead';
import { PackGrid } from './PackGrid';
import { listWithAddress, packFromEvent } from '../../social/emoji/sets';

export default function EmojiPackSource({ onStore }: { onStore: (store: EmojiPackStore) => void }) {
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
  useEffect(() => onStore(emojiPacks), [onStore, emojiPacks]);
  return null;
}
