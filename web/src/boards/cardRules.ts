// What a note card on the board offers, by tab and note: RSS items have no
// author to zap, repost or pin for; the Me tab pins; own notes elsewhere can
// be deleted; a thread can be dismissed except on Me and for own notes.
import type { NostrEvent } from '@nostrify/types';
import { hashtagRelation, isFeedNote } from '../notes';
import type { TabKind } from './visibility';

export interface CardRules {
  zap: boolean;
  repost: boolean;
  pinToBoard: boolean;
  pinButton: boolean;
  deleteOwn: boolean;
  dismissThread: boolean;
  blurMedia: boolean;
  own: boolean;
}

export interface CardRuleInput {
  tab: TabKind;
  note: Pick<NostrEvent, 'id' | 'pubkey' | 'sig'>;
  user: string | null;
  /** Loading all media, or the note is in the top row (its media always load). */
  mediaLoads: boolean;
}

export function cardRules({ tab, note, user, mediaLoads }: CardRuleInput): CardRules {
  const rss = isFeedNote(note);
  const own = !!user && note.pubkey === user;
  const me = tab === 'me';
  return {
    zap: !rss,
    repost: !rss,
    pinToBoard: !rss,
    pinButton: me,
    deleteOwn: own && !me,
    dismissThread: !me && !own,
    blurMedia: !mediaLoads,
    own,
  };
}

/**
 * The tag a board card is marked with: no active hashtag is used in the
 * text ("match"), and one of them is carried only as a "t" tag.
 */
export function taggedOnlyMark(note: NostrEvent, hashtags: readonly string[]): string | null {
  if (!hashtags.length) return null;
  let mark: string | null = null;
  for (const tag of hashtags) {
    const rel = hashtagRelation(note, tag);
    if (rel === 'match') return null;
    if (rel === 'tagged-only' && mark === null) mark = tag.replace(/^#/, '').toLowerCase();
  }
  return mark;
}
