// The followed people's list in the board editor: pages of the follows'
// profiles (read by the relay layer), merged as the editor loads more.
import { FOLLOWS_PAGE_SIZE } from '../relay/followsProfiles';
import type { FollowProfile } from '../relay/followsProfiles';

export const FOLLOWS_STEP = 100;

export type FollowedPerson = FollowProfile;

/** More followed people exist past this page. */
export const hasMoreFollowed = (contacts: number, offset: number) => contacts > offset + FOLLOWS_PAGE_SIZE;

/** The editor's list with new entries merged in; an entry without a picture gives way to one with a picture. */
export function mergeFollowedPeople(list: readonly FollowedPerson[], incoming: readonly FollowedPerson[]): FollowedPerson[] {
  const out = [...list];
  const at = new Map(out.map((p, i) => [p.pubkey, i]));
  for (const p of incoming) {
    const i = at.get(p.pubkey);
    if (i === undefined) {
      at.set(p.pubkey, out.length);
      out.push(p);
    } else if (!out[i]?.picture && p.picture) {
      out[i] = p;
    }
  }
  return out;
}
